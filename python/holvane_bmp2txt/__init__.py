"""Windows bitmaps (BMP) drawn as character art.

>>> import holvane_bmp2txt
>>> holvane_bmp2txt.convert("photo.bmp", "photo.txt")         # writes the file, as bmp2txt -o does
>>> art = holvane_bmp2txt.to_text("photo.bmp", width=80)      # or returns the text
>>> art = holvane_bmp2txt.bytes_to_text(data, color=8)        # from bytes in memory, in ANSI colour
>>> art = holvane_bmp2txt.pixels_to_text(array, width=80)      # from a numpy array of uint8
>>> art = holvane_bmp2txt.image_to_text(image, html=True)      # from a Pillow image, as HTML
>>> results = holvane_bmp2txt.convert_tree("photos", "art", client)   # a tree, on a Dask cluster

The package carries HolvaneBMP2TXT's drawing library, which to_text,
bytes_to_text, pixels_to_text and image_to_text call (releasing the GIL
while they draw), and the bmp2txt program, which
convert runs and which ``python -m holvane_bmp2txt`` and the ``bmp2txt``
command it installs become. Every failure raises a :class:`Bmp2TxtError`
subclass carrying the result value and a message: the library's words for
what it found ("a PNG image, not a BMP file"), or bmp2txt's for convert.
"""
try:
    from ._build import VERSION as __version__
except ImportError as error:  # written by the build, with the library beside it
    raise ImportError("this is the source folder of holvane_bmp2txt, which holds no library: install the package "
                      "(pip install --no-build-isolation --no-index ./python) and import it from another folder"
                      ) from error
from ._draw import bytes_to_text, to_text
from ._pixels import image_to_text, pixels_to_text
from ._program import convert
from ._tree import convert_tree
from .errors import (BadBitCountError, BitmapNotOpenedError, Bmp2TxtError, InvalidArgumentError,
                     MalformedBitmapError, ModuleRefusedError, NotABitmapError, NotDrawnError, OutOfMemoryError,
                     TextNotWrittenError, TextTooLargeError, result_message)

__all__ = [
    "__version__", "bytes_to_text", "convert", "convert_tree", "image_to_text", "pixels_to_text", "to_text",
    "result_message",
    "Bmp2TxtError", "NotDrawnError", "BitmapNotOpenedError", "MalformedBitmapError", "TextNotWrittenError",
    "NotABitmapError",
    "BadBitCountError", "OutOfMemoryError", "ModuleRefusedError", "InvalidArgumentError", "TextTooLargeError",
]
