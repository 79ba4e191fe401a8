"""python -m holvane_bmp2txt: the bmp2txt this package ships, run in place of this process."""
from ._program import main

main()
