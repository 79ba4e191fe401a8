# The library's sources, one list a layer, relative to src/: what
# src/CMakeLists.txt builds, and what scripts/build-js.sh compiles to
# WebAssembly (`cmake -P src/sources.cmake` prints its files, one a line).
# A new source file goes into its list here, and both builds take it.

# The decoder: bytes in, text out; nothing of the OS or of the module. Each
# row kernel for a processor compiles to nothing on the others.
set(HOLVANE_DECODER_SOURCES
  convert/byte_source.cpp
  convert/bitmap_parser.cpp
  convert/bitmap_loader.cpp
  convert/pixel_window.cpp
  convert/row_kernels.cpp
  convert/row_kernels_ssse3.cpp
  convert/row_kernels_avx2.cpp
  convert/row_kernels_wasm.cpp
  convert/pixel_formats.cpp
  convert/scaled_rows.cpp
  convert/text_size.cpp
  convert/ramp.cpp
  convert/xterm_colours.cpp
  convert/emitter.cpp
  convert/emit_text.cpp
  convert/emit_ansi.cpp
  convert/emit_html.cpp
  convert/cells.cpp
  convert/cell_grid.cpp
  convert/pixel_swizzle.cpp
  convert/pixels_renderer.cpp
  convert/file_format.cpp
  convert/text_sink.cpp
  convert/render_pieces.cpp
  convert/rle_renderer.cpp
  convert/any_kind_renderer.cpp
  convert/text_renderer.cpp
  convert/bitmap_decoder.cpp)

# The drawing library's C entries over the decoder alone.
set(HOLVANE_DRAW_SOURCES
  draw/draw.cpp
  draw/options.cpp
  draw/describe.cpp)

# Its entries for descriptors and handles, over the platform layer too.
set(HOLVANE_DRAW_FILE_SOURCES
  draw/held_files.cpp)

# The start and end of the Windows static library's unwind tables on
# 32-bit x86, where it carries its own unwinder (cmake/WindowsStaticLibrary.cmake).
set(HOLVANE_STATIC_FRAMES_BEGIN_SOURCES
  draw/static_frames_begin.c)
set(HOLVANE_STATIC_FRAMES_END_SOURCES
  draw/static_frames_end.c)

# The platform layer: paths, files and descriptors.
set(HOLVANE_PLATFORM_SOURCES
  platform/paths.cpp)
set(HOLVANE_PLATFORM_POSIX_SOURCES
  platform/files_posix.cpp)
set(HOLVANE_PLATFORM_WINDOWS_SOURCES
  platform/files_windows.cpp)

# Run as a script: the drawing library without files, as build-js.sh builds it.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  set(files "")
  foreach(source IN LISTS HOLVANE_DECODER_SOURCES HOLVANE_DRAW_SOURCES)
    string(APPEND files "src/${source}\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${files}")
endif()
