"""What the Python tests share: a BMP writer (bmp), the README's formulas
written out on their own (oracle), and the command-line table of both
hosts (command_line). The tests import it from the checkout's tests/
folder; nothing installs it."""
