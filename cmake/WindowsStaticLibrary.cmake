# The static drawing library for Windows carries the C++ runtime it needs,
# renamed to be its own (cmake/CarryRuntime.cmake): linked from C, or from
# C++ with any runtime, it needs no DLL beyond the system's.
set(HOLVANE_CARRY_FRAMES)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # DWARF unwinding: the tables are registered with the carried unwinder.
  add_library(holvane_static_frames_begin OBJECT ${HOLVANE_STATIC_FRAMES_BEGIN_SOURCES})
  add_library(holvane_static_frames_end OBJECT ${HOLVANE_STATIC_FRAMES_END_SOURCES})
  foreach(frames holvane_static_frames_begin holvane_static_frames_end)
    target_compile_options(${frames} PRIVATE -fno-asynchronous-unwind-tables -fno-exceptions)
    target_link_libraries(${frames} PRIVATE holvane_warnings)
  endforeach()
  add_dependencies(holvanedraw_static holvane_static_frames_begin holvane_static_frames_end)
  set(HOLVANE_CARRY_FRAMES -DFRAMES_BEGIN=$<TARGET_OBJECTS:holvane_static_frames_begin>
    -DFRAMES_END=$<TARGET_OBJECTS:holvane_static_frames_end>)
endif()
add_custom_command(TARGET holvanedraw_static POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DARCHIVE=$<TARGET_FILE:holvanedraw_static>
    -DWORK=${CMAKE_CURRENT_BINARY_DIR}/carry-runtime -DCOMPILER=${CMAKE_CXX_COMPILER} -DAR=${CMAKE_AR}
    -DLD=${CMAKE_LINKER} -DNM=${CMAKE_NM} -DOBJCOPY=${CMAKE_OBJCOPY} -DOBJDUMP=${CMAKE_OBJDUMP} ${HOLVANE_CARRY_FRAMES}
    -P ${PROJECT_SOURCE_DIR}/cmake/CarryRuntime.cmake
  COMMENT "Carrying the C++ runtime in the static drawing library"
  VERBATIM)
# A static library is archived again only when an object changes: one is
# made to change with the script and the frames' sources.
set_property(SOURCE draw/describe.cpp APPEND PROPERTY OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/CarryRuntime.cmake
  ${CMAKE_CURRENT_SOURCE_DIR}/${HOLVANE_STATIC_FRAMES_BEGIN_SOURCES}
  ${CMAKE_CURRENT_SOURCE_DIR}/${HOLVANE_STATIC_FRAMES_END_SOURCES})
