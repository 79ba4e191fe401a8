# Rewrites the Windows static drawing library so that it carries the parts
# of the C++ runtime it needs (libstdc++, the unwinder of libgcc_eh,
# libgcc's helpers, winpthread): a C program or DLL links it, and so does a
# C++ one with a runtime of its own, shared or static, and none needs a DLL
# beyond the system's for it (i686's gcc -shared would take 64-bit division
# and the CPU model from libgcc_s_dw2-1.dll). Every symbol but the holvane_* entries gets a name of the
# library's own, the runtime's among them, so that nothing clashes with a
# program's own runtime or is merged with its template instances (the
# linker merges COMDAT sections by their symbol's name). On 32-bit x86 the
# unwind tables also move out of .eh_frame, between FRAMES_BEGIN and
# FRAMES_END, to be registered with the carried unwinder
# (src/draw/static_frames_begin.c).
#
# cmake -DARCHIVE=libholvanedraw.a -DWORK=DIR -DCOMPILER=g++ -DAR=ar -DLD=ld -DNM=nm
#   -DOBJCOPY=objcopy -DOBJDUMP=objdump [-DFRAMES_BEGIN=o -DFRAMES_END=o] -P CarryRuntime.cmake
cmake_minimum_required(VERSION 3.25)

# Runs a command; its standard output in `output`, its lines in `lines`.
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}: ${err}")
  endif()
  string(REGEX MATCHALL "[^\n]+" split "${out}")
  set(output "${out}" PARENT_SCOPE)
  set(lines "${split}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/ours)

# The library's own objects, each under its own name.
run(${AR} t ${ARCHIVE})
set(members ${lines})
list(REMOVE_DUPLICATES members)
if(NOT members STREQUAL lines)
  message(FATAL_ERROR "${ARCHIVE} holds two members of one name")
endif()
execute_process(COMMAND ${AR} x ${ARCHIVE} WORKING_DIRECTORY ${WORK}/ours COMMAND_ERROR_IS_FATAL ANY)
list(TRANSFORM members PREPEND ${WORK}/ours/ OUTPUT_VARIABLE ours)
if(FRAMES_BEGIN)
  # One object, so that the tables' start and end come with the entries.
  run(${LD} -r -o ${WORK}/holvanedraw.obj ${FRAMES_BEGIN} ${ours} ${FRAMES_END})
  set(ours ${WORK}/holvanedraw.obj)
endif()

# The runtime's members that the library needs, as the linker picks them.
set(runtime)
foreach(name libstdc++.a libgcc_eh.a libgcc.a libpthread.a)
  run(${COMPILER} -print-file-name=${name})
  string(STRIP "${output}" found)
  if(IS_ABSOLUTE "${found}")
    file(REAL_PATH ${found} found)
    list(APPEND runtime ${found})
  endif()
endforeach()
run(${LD} -r -o ${WORK}/trial.obj ${ours} --start-group ${runtime} --end-group -Map ${WORK}/trial.map)
file(STRINGS ${WORK}/trial.map picked REGEX "^[^ ].*\\.a\\([^)]+\\)$")
set(carried)
set(number 0)
foreach(library IN LISTS runtime)
  math(EXPR number "${number} + 1")
  set(names)
  foreach(line IN LISTS picked)
    string(FIND "${line}" "${library}(" at)
    if(at EQUAL 0)
      string(REGEX REPLACE "^.*\\(([^)]+)\\)$" "\\1" name "${line}")
      list(APPEND names ${name})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  if(names)
    file(MAKE_DIRECTORY ${WORK}/runtime${number})
    execute_process(COMMAND ${AR} x ${library} ${names} WORKING_DIRECTORY ${WORK}/runtime${number}
      COMMAND_ERROR_IS_FATAL ANY)
    foreach(name IN LISTS names)
      file(RENAME ${WORK}/runtime${number}/${name} ${WORK}/runtime${number}-${name})
      list(APPEND carried ${WORK}/runtime${number}-${name})
    endforeach()
  endif()
endforeach()
if(NOT carried)
  message(FATAL_ERROR "no runtime members found for ${ARCHIVE} in ${runtime}")
endif()

# Every symbol defined among them, but the entries and the sections' own.
set(objects ${ours} ${carried})
set(defined)
set(sections)
foreach(object IN LISTS objects)
  run(${NM} --defined-only ${object})
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]+ ([A-Za-z]) (.+)$" AND NOT CMAKE_MATCH_1 STREQUAL "N")
      list(APPEND defined "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  run(${OBJDUMP} -h ${object})
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *[0-9]+ ([^ ]+) ")
      list(APPEND sections "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES defined)
list(REMOVE_ITEM defined ${sections})
list(FILTER defined EXCLUDE REGEX "^_?holvane_[a-z0-9_]+$")
list(TRANSFORM defined REPLACE "^(.+)$" "\\1 holvanedraw.\\1" OUTPUT_VARIABLE renames)
list(JOIN renames "\n" renames)
file(WRITE ${WORK}/renames.txt "${renames}\n")

set(moved)
if(FRAMES_BEGIN)
  set(moved --rename-section .eh_frame=.rdata$holvane_frames_m)
endif()
foreach(object IN LISTS objects)
  run(${OBJCOPY} --redefine-syms=${WORK}/renames.txt ${moved} ${object})
endforeach()

file(REMOVE ${ARCHIVE})
run(${AR} qcD ${ARCHIVE} ${objects})
run(${AR} sD ${ARCHIVE})
