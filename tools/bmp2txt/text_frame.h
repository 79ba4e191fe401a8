// What bmp2txt puts around and into the library's text on its way out: an
// HTML page's head before the text's first byte and its tail after the
// last, plain text escaped for that page, and the margin that centers the
// art on a terminal. The text streams through a sink of its own; only a
// first line narrower than the terminal is held back, until its width shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "holvane/draw.h"
#include "host.h"

namespace bmp2txt {

// A text on its way through a frame to `out`.
struct FramedText {
    Frame frame;
    holvane_sink out{};
    std::string head;      // the page's head, written before the text's first byte
    bool started = false;  // the head is written
    // Centering: the first line held until its width shows, then the margin before every line.
    std::string held;
    std::size_t heldWidth = 0;  // the held line's characters on the screen
    bool inEscape = false;      // the held line ends inside an escape sequence
    bool measured = false;
    std::string margin;
    bool atLineStart = true;
    std::string pieces;  // each block as it goes out
};

// Whether a frame changes the text at all.
bool IsFramed(const Frame& frame);

// &, <, >, " and ' as HTML writes them.
std::string EscapeHtml(std::string_view text);

// Starts `text` on its way to `out`; `title` names the input on an HTML page.
void StartFrame(FramedText& text, const Frame& frame, const holvane_sink& out, std::string_view title);

// The sink the library writes `text` into.
holvane_sink FramedSink(FramedText& text);

// Once the library has written the whole text: what is still held, and the
// page's tail. False when `out` failed.
bool FinishFrame(FramedText& text);

// holvane_draw through `frame` into `out`, the page titled with the name of
// `input`. A failure to write what follows the library's text is a failed
// write callback on the text's side, in the options' report too.
std::int32_t DrawFramed(const holvane_source& source, const holvane_sink& out, const holvane_draw_options& options,
                        const Frame& frame, const HostString& input);

}  // namespace bmp2txt
