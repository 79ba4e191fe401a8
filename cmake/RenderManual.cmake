# cmake -DGROFF=... -DPAGE=bmp2txt.1 -DOUTPUT=bmp2txt.1.txt -P RenderManual.cmake
# A man page as plain text (no overstrikes) with CR LF line ends, for the
# Windows ZIP, where there is no man: its parts for Windows (-rwindows=1).
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -ww -rwindows=1 ${PAGE}
  OUTPUT_VARIABLE text ERROR_VARIABLE warnings COMMAND_ERROR_IS_FATAL ANY)
if(warnings)
  message(FATAL_ERROR "groff: ${warnings}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
