# cpack: on Linux three Debian packages (cpack -G DEB, from a build configured
# with -DCMAKE_INSTALL_PREFIX=/usr), on Windows one ZIP per target (cpack -G
# ZIP). Each Debian package is one install component of cmake/Install.cmake.
set(CPACK_PACKAGE_NAME HolvaneBMP2TXT)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "HolvaneBMP2TXT developers")
set(CPACK_PACKAGE_CONTACT "HolvaneBMP2TXT developers <bmp2txt@holvane.invalid>")
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  math(EXPR HOLVANE_WINDOWS_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
  configure_file(packaging/windows/README.txt.in README-Windows.txt @ONLY NEWLINE_STYLE WIN32)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README-Windows.txt DESTINATION . COMPONENT runtime)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT runtime)
  # bmp2txt --help points to bmp2txt(1): the manual, as plain text with
  # CR LF line ends, for a machine that has no man.
  find_program(HOLVANE_GROFF groff REQUIRED)
  set(HOLVANE_MANUAL_TEXT ${CMAKE_CURRENT_BINARY_DIR}/bmp2txt.1.txt)
  add_custom_command(OUTPUT ${HOLVANE_MANUAL_TEXT}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${HOLVANE_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/tools/bmp2txt/bmp2txt.1
      -DOUTPUT=${HOLVANE_MANUAL_TEXT} -P ${PROJECT_SOURCE_DIR}/cmake/RenderManual.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/bmp2txt/bmp2txt.1 ${PROJECT_SOURCE_DIR}/cmake/RenderManual.cmake
    COMMENT "Rendering the manual as text"
    VERBATIM)
  add_custom_target(holvane_manual_text ALL DEPENDS ${HOLVANE_MANUAL_TEXT})
  install(FILES ${HOLVANE_MANUAL_TEXT} DESTINATION doc COMPONENT bmp2txt)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
  if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    message(STATUS "Debian packages install under ${CMAKE_INSTALL_PREFIX}; Debian's layout wants -DCMAKE_INSTALL_PREFIX=/usr")
  endif()
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime development bmp2txt)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # libc and libstdc++ from dpkg-shlibdeps; our own libraries come from the
  # build tree and are named with their exact version below.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

  set(HOLVANE_LIBRARY_PACKAGE libholvanebmp2txt${HOLVANE_SOVERSION})
  set(HOLVANE_EXACT_LIBRARY "${HOLVANE_LIBRARY_PACKAGE} (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${HOLVANE_LIBRARY_PACKAGE})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "${PROJECT_DESCRIPTION} - shared library
HolvaneBMP2TXT draws a Windows bitmap (BMP) as character art, one character
per pixel from a ramp of 16, one line per pixel row. This package holds the
library libholvanebmp2txt.so.${HOLVANE_SOVERSION}, whose one export is Bitmap2Txt, the
application framework stand-in libholvaneframework.so.${HOLVANE_SOVERSION} that it joins when
it is loaded, and the drawing library libholvanedraw.so.${HOLVANE_SOVERSION} (from memory,
descriptors or callbacks).")

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libholvanebmp2txt-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${HOLVANE_EXACT_LIBRARY}")
  set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "${PROJECT_DESCRIPTION} - development files
HolvaneBMP2TXT draws a Windows bitmap (BMP) as character art. This package
holds the C headers, the link files, the CMake package
(find_package(HolvaneBMP2TXT)) and the pkg-config file (holvanebmp2txt).")

  set(CPACK_DEBIAN_BMP2TXT_PACKAGE_NAME bmp2txt)
  set(CPACK_DEBIAN_BMP2TXT_PACKAGE_SECTION graphics)
  # The drawing library is linked in: only the system's libraries are needed,
  # libspng, libjpeg-turbo, giflib, libwebp and libtiff among them when the
  # build found them (dpkg-shlibdeps names their packages).
  set(CPACK_COMPONENT_BMP2TXT_DESCRIPTION "${PROJECT_DESCRIPTION} - command-line tool
bmp2txt draws Windows bitmaps (BMP) of every kind, and PNG, JPEG, GIF,
WebP and TIFF pictures, as character art, on the terminal or into text
files, at the size asked for or one character per pixel, replacing a file
only with a whole text.")

  # Each package's copyright and changelog, and compressed man pages, are
  # added to the staged files (cmake --install leaves them out).
  set(CPACK_HOLVANE_DEBIAN_FILES ${PROJECT_SOURCE_DIR}/packaging/debian)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianPackageFiles.cmake)
endif()

include(CPack)
