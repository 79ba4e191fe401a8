# The C++ runtime linked into each shipped Linux binary: loading and
# starting libstdc++.so is most of a small conversion's time, and the C ABI
# lets nothing of it cross the module's boundary. Debian's packages turn it
# off (-DHOLVANE_STATIC_RUNTIME=OFF): its policy wants the system's copy.
# Sanitizer builds keep the shared runtime, which they need.
option(HOLVANE_STATIC_RUNTIME "Link libstdc++ and libgcc statically into the Linux binaries" ON)
function(holvane_link_runtime_statically target)
  if(HOLVANE_STATIC_RUNTIME AND NOT WIN32 AND NOT HOLVANE_SANITIZE AND NOT HOLVANE_SANITIZE_THREAD
     AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
