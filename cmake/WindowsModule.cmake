# The Windows module: HOLVANEBMP2TXT.dll with its .def exports, version
# resource, string table and type library, and its own entry point.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # __stdcall decorates the symbols; the export keeps the plain name.
  set(HOLVANE_EXPORT_ALIAS " = Bitmap2Txt@8")
  set(HOLVANE_IMPORT_DECORATION "@8")
  set(HOLVANE_ENTRY_SYMBOL "_HolvaneDllEntry@12")
else()
  set(HOLVANE_EXPORT_ALIAS "")
  set(HOLVANE_IMPORT_DECORATION "")
  set(HOLVANE_ENTRY_SYMBOL "HolvaneDllEntry")
endif()
set(HOLVANE_TYPELIB_FILE "${CMAKE_CURRENT_BINARY_DIR}/holvanebmp2txt.tlb")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/module/holvanebmp2txt.def.in holvanebmp2txt.def @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/module/version.rc.in version.rc @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/module/typelib.idl.in holvanebmp2txt.idl @ONLY)

if(NOT HOLVANE_WIDL)
  find_program(HOLVANE_WIDL NAMES widl REQUIRED)
endif()
# widl writes the time into the type library, as "Created by WIDL version V
# at <ctime>" and as a number after it; both become SOURCE_DATE_EPOCH's
# (else the configure time), the text in the same 24 characters, so that
# two builds give the same DLL. perl-base is essential on Debian.
find_program(HOLVANE_PERL NAMES perl REQUIRED)
string(TIMESTAMP HOLVANE_TYPELIB_TIME "%a %b %d %H:%M:%S %Y" UTC)
string(TIMESTAMP HOLVANE_TYPELIB_EPOCH "%s" UTC)
set(HOLVANE_TYPELIB_TIME_FIX
  "s/(Created by WIDL version [0-9.]+ at )[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}(\\nW*\\x13\\x00)..../$1.'${HOLVANE_TYPELIB_TIME}'.$2.pack('V',${HOLVANE_TYPELIB_EPOCH})/se or die 'no WIDL time found'")
add_custom_command(OUTPUT ${HOLVANE_TYPELIB_FILE}
  COMMAND ${HOLVANE_WIDL} -t -o ${HOLVANE_TYPELIB_FILE} ${CMAKE_CURRENT_BINARY_DIR}/holvanebmp2txt.idl
  COMMAND ${HOLVANE_PERL} -0777 -pi -e ${HOLVANE_TYPELIB_TIME_FIX} ${HOLVANE_TYPELIB_FILE}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/holvanebmp2txt.idl
  COMMENT "Building the type library"
  VERBATIM)
add_custom_target(holvane_typelib DEPENDS ${HOLVANE_TYPELIB_FILE})
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/version.rc PROPERTIES OBJECT_DEPENDS ${HOLVANE_TYPELIB_FILE})

target_sources(holvanebmp2txt PRIVATE module/module_windows.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/version.rc ${CMAKE_CURRENT_BINARY_DIR}/holvanebmp2txt.def)
add_dependencies(holvanebmp2txt holvane_typelib)
set_target_properties(holvanebmp2txt PROPERTIES OUTPUT_NAME HOLVANEBMP2TXT PREFIX "" IMPORT_PREFIX "lib")
target_link_options(holvanebmp2txt PRIVATE -static-libgcc -static-libstdc++ -static
  -Wl,--entry=${HOLVANE_ENTRY_SYMBOL} -Wl,--enable-stdcall-fixup)

# The import library is made from the .def that is installed beside it, by
# dlltool rather than the linker: the linker's would bind only the plain
# name, and 32-bit callers ask for Bitmap2Txt@8.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/module/holvanebmp2txt-import.def.in HOLVANEBMP2TXT.def @ONLY)
if(NOT CMAKE_DLLTOOL)
  message(FATAL_ERROR "The Windows build needs dlltool (mingw-w64's binutils)")
endif()
# It runs in the library's folder with a bare output name, which its
# symbols are named after (_head_libHOLVANEBMP2TXT_dll_a), not a path.
add_custom_command(TARGET holvanebmp2txt POST_BUILD
  COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${CMAKE_CURRENT_BINARY_DIR}/HOLVANEBMP2TXT.def
    --output-lib $<TARGET_LINKER_FILE_NAME:holvanebmp2txt>
  WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:holvanebmp2txt>
  VERBATIM)

# The import libraries for MSVC's linker (and lld-link), HOLVANEBMP2TXT.lib
# from the same .def and holvanedraw.lib, made by llvm-dlltool (Debian's
# llvm).
find_program(HOLVANE_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)
if(HOLVANE_LLVM_DLLTOOL)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(HOLVANE_DLLTOOL_MACHINE i386)
  else()
    set(HOLVANE_DLLTOOL_MACHINE i386:x86-64)
  endif()
  add_custom_command(TARGET holvanebmp2txt POST_BUILD
    COMMAND ${HOLVANE_LLVM_DLLTOOL} -m ${HOLVANE_DLLTOOL_MACHINE} -k -d ${CMAKE_CURRENT_BINARY_DIR}/HOLVANEBMP2TXT.def
      -l HOLVANEBMP2TXT.lib
    WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:holvanebmp2txt>
    VERBATIM)
  # The drawing library's, from the exports its linker lists.
  target_link_options(holvanedraw PRIVATE -Wl,--output-def,${CMAKE_CURRENT_BINARY_DIR}/holvanedraw.def)
  add_custom_command(TARGET holvanedraw POST_BUILD
    COMMAND ${HOLVANE_LLVM_DLLTOOL} -m ${HOLVANE_DLLTOOL_MACHINE} -D $<TARGET_FILE_NAME:holvanedraw> -d ${CMAKE_CURRENT_BINARY_DIR}/holvanedraw.def
      -l holvanedraw.lib
    WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:holvanedraw>
    VERBATIM)
else()
  message(STATUS "No llvm-dlltool (Debian: llvm): the ZIP is made without the MSVC import library HOLVANEBMP2TXT.lib")
endif()
