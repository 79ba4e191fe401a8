"""A folder tree of bitmaps drawn into a matching tree of texts by the
workers of a Dask cluster, one :func:`convert` a task."""
import os
from pathlib import Path
from typing import Any, Dict, Optional

from ._program import convert
from .errors import Bmp2TxtError
from ._paths import PathArg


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
    The keywords are those of :func:`convert`."""
    root, target = Path(os.fsdecode(bitmaps)), Path(os.fsdecode(texts))
    names = sorted(path.relative_to(root) for path in root.rglob("*")
                   if path.suffix.lower() == ".bmp" and path.is_file())
    options = {"width": width, "height": height, "invert": invert, "strict": strict}
    futures = client.map(_draw_one, [str(root / name) for name in names],
                         [str(target / name.with_suffix(".txt")) for name in names], options=options, pure=False)
    return dict(zip((str(name) for name in names), client.gather(futures)))
