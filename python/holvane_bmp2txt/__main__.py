"""python -m holvane_bmp2txt: the command-line host."""
from .cli import main

raise SystemExit(main())
