// The header's helpers once more, compiled as C++ (where holvane_char16 is
// char16_t and the helpers' casts are C++ casts).
#include "header_helpers_test.c"
