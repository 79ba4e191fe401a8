/* The static library on 32-bit Windows carries its own C++ runtime, whose
 * unwinder finds a function's unwind tables only among those registered
 * with it. The library's tables are kept out of the program's .eh_frame, in
 * .rdata$holvane_frames_m, between this start and the end in static_frames_end.c
 * (the linker sorts .rdata$ sections by name), and registered with the
 * library's own unwinder when the program starts. */
__extension__ static char frames_begin[] __attribute__((used, section(".rdata$holvane_frames_a"), aligned(4))) = {};

/* The unwinder's record of the tables (struct object), larger than it needs. */
static void *frames_record[16];

void __register_frame_info(const void *begin, void *record);
void *__deregister_frame_info(const void *begin);

__attribute__((constructor)) static void register_frames(void) {
    __register_frame_info(frames_begin, frames_record);
}

__attribute__((destructor)) static void deregister_frames(void) {
    __deregister_frame_info(frames_begin);
}
