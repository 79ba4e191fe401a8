# Run by cpack before it builds the Debian packages, on the staged files of
# each package: adds /usr/share/doc/PACKAGE/{copyright,changelog.Debian.gz}
# and the lintian overrides, and compresses the man pages, as Debian's
# policy asks.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(HOLVANE_GZIP gzip REQUIRED)
string(TIMESTAMP HOLVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} COMPONENT)
  set(package ${CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME})
  set(usr ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX})
  set(doc ${usr}/share/doc/${package})

  file(MAKE_DIRECTORY ${doc})
  file(COPY_FILE ${CPACK_HOLVANE_DEBIAN_FILES}/copyright ${doc}/copyright)
  file(WRITE ${doc}/changelog.Debian
    "${package} (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium\n\n"
    "  * Built with cpack from the HolvaneBMP2TXT source tree.\n\n"
    " -- ${CPACK_PACKAGE_CONTACT}  ${HOLVANE_CHANGELOG_DATE}\n")
  file(GLOB_RECURSE uncompressed ${doc}/changelog.Debian ${usr}/share/man/*.[1-9])
  foreach(file IN LISTS uncompressed)
    execute_process(COMMAND ${HOLVANE_GZIP} -9n ${file} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()

  if(EXISTS ${CPACK_HOLVANE_DEBIAN_FILES}/${package}.lintian-overrides)
    file(MAKE_DIRECTORY ${usr}/share/lintian/overrides)
    file(COPY_FILE ${CPACK_HOLVANE_DEBIAN_FILES}/${package}.lintian-overrides ${usr}/share/lintian/overrides/${package})
  endif()
endforeach()
