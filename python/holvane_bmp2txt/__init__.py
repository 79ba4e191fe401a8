"""Windows bitmaps (BMP) drawn as character art, one character per pixel.

>>> import holvane_bmp2txt
>>> holvane_bmp2txt.convert("photo.bmp", "photo.txt")   # writes the file
>>> art = holvane_bmp2txt.to_text("photo.bmp")          # or returns the text

The package carries the HolvaneBMP2TXT library and loads that copy. Every
failure raises a :class:`Bmp2TxtError` subclass carrying the library's result
value and its message. Conversions release the GIL, so threads convert in
parallel. ``python -m holvane_bmp2txt`` is the command-line host.
"""
try:
    from ._build import VERSION as __version__
except ImportError as error:  # written by the build, with the library beside it
    raise ImportError("this is the source folder of holvane_bmp2txt, which holds no library: install the package "
                      "(pip install --no-build-isolation --no-index ./python) and import it from another folder"
                      ) from error
from ._convert import convert, to_text
from .errors import (BadBitCountError, BitmapNotOpenedError, Bmp2TxtError, MalformedBitmapError,
                     ModuleRefusedError, NotABitmapError, NotDrawnError, OutOfMemoryError,
                     TextNotWrittenError, result_message)

__all__ = [
    "__version__", "convert", "to_text", "result_message", "Bmp2TxtError", "NotDrawnError",
    "BitmapNotOpenedError", "MalformedBitmapError", "TextNotWrittenError", "NotABitmapError",
    "BadBitCountError", "OutOfMemoryError", "ModuleRefusedError",
]
