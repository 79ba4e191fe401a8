# The C++ runtime linked into each shipped Linux binary: loading and
# starting libstdc++.so is most of a small conversion's time (0.6 ms of
# about 2), and the C ABI lets nothing of it cross the module's boundary.
# Sanitizer builds keep the shared runtime, which they need.
function(holvane_link_runtime_statically target)
  if(NOT WIN32 AND NOT HOLVANE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
