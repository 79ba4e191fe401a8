# cmake --install: the module and the framework stand-in, the header, the
# command-line host, a CMake package and a pkg-config file. Components, one
# per package: runtime (the two shared libraries), development (headers,
# link files, CMake and pkg-config files), bmp2txt (the host).
include(CMakePackageConfigHelpers)

# A library folder the dynamic linker searches anyway (/usr/lib/<multiarch>)
# needs no RPATH; any other prefix finds its libraries beside each other.
# bmp2txt links no library of ours, so it has none: a search of its folders
# would be a good part of a small picture's time.
set(HOLVANE_SYSTEM_LIBDIRS ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
# The build tree has the installed layout, so the same run path serves
# both, with no padding for a rewrite at install (CMake pads with empty
# entries, and an empty entry means the current folder).
if(NOT WIN32 AND NOT CMAKE_INSTALL_FULL_LIBDIR IN_LIST HOLVANE_SYSTEM_LIBDIRS)
  set_target_properties(holvanebmp2txt holvaneframework holvanedraw PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
endif()
install(TARGETS bmp2txt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT bmp2txt)
if(NOT WIN32)
  install(FILES tools/bmp2txt/bmp2txt.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT bmp2txt)
endif()

install(TARGETS holvanebmp2txt holvaneframework holvanedraw holvanedraw_static EXPORT HolvaneBMP2TXTTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES include/holvane/bmp2txt.h include/holvane/draw.h include/holvane/results.h include/holvane/utf8.h
  src/framework/holvane_framework.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/holvane COMPONENT development)
if(WIN32)
  # The import library's .def, for developers who make their own.
  install(FILES ${PROJECT_BINARY_DIR}/src/HOLVANEBMP2TXT.def DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  if(HOLVANE_LLVM_DLLTOOL)
    install(FILES $<TARGET_LINKER_FILE_DIR:holvanebmp2txt>/HOLVANEBMP2TXT.lib $<TARGET_LINKER_FILE_DIR:holvanedraw>/holvanedraw.lib
      DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  endif()
endif()

set(HOLVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/HolvaneBMP2TXT)
install(EXPORT HolvaneBMP2TXTTargets NAMESPACE HolvaneBMP2TXT:: DESTINATION ${HOLVANE_CMAKE_DIR} COMPONENT development)
configure_package_config_file(cmake/HolvaneBMP2TXTConfig.cmake.in HolvaneBMP2TXTConfig.cmake
  INSTALL_DESTINATION ${HOLVANE_CMAKE_DIR})
write_basic_package_version_file(HolvaneBMP2TXTConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/HolvaneBMP2TXTConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/HolvaneBMP2TXTConfigVersion.cmake DESTINATION ${HOLVANE_CMAKE_DIR} COMPONENT development)

# Relocatable: the prefix is found from where the file lies.
file(RELATIVE_PATH HOLVANE_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
# The library's file name as the linker looks for it: the import library
# is libHOLVANEBMP2TXT.dll.a, and cross linkers match case.
get_target_property(HOLVANE_PC_LIBRARY holvanebmp2txt OUTPUT_NAME)
if(NOT HOLVANE_PC_LIBRARY)
  set(HOLVANE_PC_LIBRARY holvanebmp2txt)
endif()
configure_file(cmake/holvanebmp2txt.pc.in holvanebmp2txt.pc @ONLY)
configure_file(cmake/holvanedraw.pc.in holvanedraw.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/holvanebmp2txt.pc ${CMAKE_CURRENT_BINARY_DIR}/holvanedraw.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
