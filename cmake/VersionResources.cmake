# A version resource for each shipped Windows program and DLL beside the
# module (whose own, in src/module/version.rc.in, also carries its string
# table and type library): Explorer's Details, installers and crash reports
# read it. The version is project()'s.
string(REPLACE "." "," HOLVANE_RC_VERSION_NUMBERS "${PROJECT_VERSION}")

function(holvane_version_resource target description)
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(HOLVANE_RC_FILE_TYPE VFT_APP)
    set(HOLVANE_RC_FILE_NAME ${name}.exe)
  else()
    set(HOLVANE_RC_FILE_TYPE VFT_DLL)
    set(HOLVANE_RC_FILE_NAME ${name}.dll)
  endif()
  set(HOLVANE_RC_NAME ${name})
  set(HOLVANE_RC_DESCRIPTION "${description}")
  set(resource ${PROJECT_BINARY_DIR}/version-resources/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/file_version.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
endfunction()

holvane_version_resource(holvanedraw "HolvaneBMP2TXT drawing library")
holvane_version_resource(holvaneframework "HolvaneBMP2TXT framework stand-in")
holvane_version_resource(bmp2txt "bmp2txt: Windows bitmaps drawn as character art")
