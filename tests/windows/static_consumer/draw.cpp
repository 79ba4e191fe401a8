// draw.c as a C++ program.
#include "draw.c"
