"""A folder tree of bitmaps drawn into a matching tree of texts by the
workers of a Dask cluster, one :func:`convert` a task."""
import os
from pathlib import Path
from typing import Any, Dict, Optional

from ._program import convert
from .errors import Bmp2TxtError, error_for
from ._paths import PathArg, quoted

# bmp2txt's exit status for a usage error: two inputs that would write one text.
_USAGE = 64


def _draw_one(bitmap: str, text: str, options: Dict[str, Any]) -> Optional[Bmp2TxtError]:
    """On a worker: one bitmap into its text; the failure is returned, not raised."""
    try:
        os.makedirs(os.path.dirname(text), exist_ok=True)
    except OSError:
        pass  # convert says why the text cannot be written
    try:
        convert(bitmap, text, **options)
    except Bmp2TxtError as error:
        return error
    return None


def convert_tree(bitmaps: PathArg, texts: PathArg, client: Any, width: Optional[int] = None,
                 height: Optional[int] = None, invert: bool = False,
                 strict: bool = False) -> Dict[str, Optional[Bmp2TxtError]]:
    """Draws every ``*.bmp`` file under the folder ``bitmaps`` into the same
    place under ``texts`` (``a/b.bmp`` gives ``a/b.txt``; folders are made
    as needed), one :func:`convert` a task on the workers of ``client``, a
    ``dask.distributed.Client``. Each text is replaced only by a whole one,
    and a failure stops nothing else: the result maps each bitmap's path
    under ``bitmaps`` to None, or to the :class:`Bmp2TxtError` it gave.
    The keywords are those of :func:`convert`. Bitmaps whose texts would be
    one file (``a.bmp`` and ``a.BMP``) are none of them drawn, each refused
    as ``bmp2txt -O`` refuses them; a ``bitmaps`` that is no folder raises
    OSError."""
    root, target = Path(os.fsdecode(bitmaps)), Path(os.fsdecode(texts))
    os.scandir(root).close()  # a missing folder, or a file, raises here
    names = sorted(path.relative_to(root) for path in root.rglob("*")
                   if path.suffix.lower() == ".bmp" and path.is_file())
    text_of = {name: str(target / name.with_suffix(".txt")) for name in names}
    writers: Dict[str, int] = {}
    for text in text_of.values():
        writers[text] = writers.get(text, 0) + 1
    results: Dict[str, Optional[Bmp2TxtError]] = {
        str(name): error_for(_USAGE, str(root / name), text, message=f"two inputs would both write {quoted(text)}")
        for name, text in text_of.items() if writers[text] > 1}
    drawn = [name for name in names if str(name) not in results]
    options = {"width": width, "height": height, "invert": invert, "strict": strict}
    futures = client.map(_draw_one, [str(root / name) for name in drawn], [text_of[name] for name in drawn],
                         options=options, pure=False)
    results.update(zip((str(name) for name in drawn), client.gather(futures)))
    return {str(name): results[str(name)] for name in names}
