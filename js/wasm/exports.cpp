// What the WebAssembly module exports to index.js beside the library's own
// holvane_free and holvane_message: memory for the bitmap, and
// holvane_draw_memory with its options as plain integers. A call's options,
// text and report live in one block whose layout index.js reads by offset,
// pinned here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "holvane/draw.h"

namespace {

struct DrawCall {
    std::uint32_t flags;
    std::uint32_t line_end;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t max_width;
    std::uint32_t max_height;
    char *text;
    std::size_t text_length;
    holvane_draw_report report;
};

static_assert(sizeof(void *) == 4 && sizeof(std::size_t) == 4, "index.js reads 32-bit addresses");
static_assert(offsetof(DrawCall, text) == 24 && offsetof(DrawCall, text_length) == 28);
static_assert(offsetof(DrawCall, report) == 32);
static_assert(offsetof(holvane_draw_report, result) == 4 && offsetof(holvane_draw_report, header_size) == 16 &&
              offsetof(holvane_draw_report, text_height) == 40 && offsetof(holvane_draw_report, head) == 48);

}  // namespace

extern "C" {

void *holvane_js_allocate(std::size_t size) { return std::malloc(size); }

DrawCall *holvane_js_new_call() {
    return static_cast<DrawCall *>(std::calloc(1, sizeof(DrawCall)));
}

// Draws into call->text (released with holvane_js_release_text); the
// report's size is set on every call.
std::int32_t holvane_js_draw(DrawCall *call, const void *bitmap, std::size_t length) {
    holvane_draw_options options{};
    options.size = sizeof options;
    options.flags = call->flags;
    options.line_end = call->line_end;
    options.width = call->width;
    options.height = call->height;
    options.max_width = call->max_width;
    options.max_height = call->max_height;
    options.report = &call->report;
    call->report.size = sizeof(holvane_draw_report);
    return holvane_draw_memory(bitmap, length, &call->text, &call->text_length, &options);
}

void holvane_js_release_text(DrawCall *call) {
    holvane_free(call->text);
    call->text = nullptr;
    call->text_length = 0;
}

}  // extern "C"
