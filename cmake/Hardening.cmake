# Debian's hardening flags (dpkg-buildflags with hardening=+all, and the
# stack clash and control flow protection that newer dpkg adds) on every ELF
# target, so that the packages carry them whoever builds them. Sanitizer
# builds leave them out: their own checks replace the fortified calls.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

option(HOLVANE_HARDENING "Build with Debian's hardening flags (ELF targets)" ON)
# Each object's flags on record (compile_commands.json), for the packages'
# check: a fortified build whose calls have no size known at compile time
# looks like an unfortified one.
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT HOLVANE_HARDENING OR WIN32 OR HOLVANE_SANITIZE OR HOLVANE_SANITIZE_THREAD)
  return()
endif()

# Executables linked as PIE (-pie), as their objects are compiled.
check_pie_supported(LANGUAGES C CXX)
foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "HOLVANE_HAS${flag}" supported)
  check_cxx_compiler_flag(${flag} ${supported})
  if(${supported})
    add_compile_options(${flag})
  endif()
endforeach()
add_compile_options(-Wformat -Werror=format-security)
# Fortified calls need the optimiser; a Debug build would only warn.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_link_options(-Wl,-z,relro -Wl,-z,now)
