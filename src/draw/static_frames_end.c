/* The end of the library's unwind tables (see static_frames_begin.c): the zero
 * length that ends a walk through them. */
static const int frames_end[] __attribute__((used, section(".rdata$holvane_frames_z"), aligned(4))) = {0};
