# Warnings for the project's own targets.
add_library(holvane_warnings INTERFACE)
if(MSVC)
  target_compile_options(holvane_warnings INTERFACE /W4 $<$<BOOL:${HOLVANE_WERROR}>:/WX>)
else()
  target_compile_options(holvane_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    $<$<BOOL:${HOLVANE_WERROR}>:-Werror>)
endif()
