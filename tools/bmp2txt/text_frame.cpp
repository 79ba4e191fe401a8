/*
 * Passes the library's text through a sink that adds a page around it, escapes it or centers it.
 * DrawFramed prepares a FramedText, hands the library a sink over it, and ends with FinishFrame; a
 * text without a frame goes straight to the library's own call. Each write builds its output in
 * `pieces` and sends it on in one call. What must outlast a write (whether the head is out, the
 * held first line, the margin, the place in a line) stays in the FramedText, so blocks may be
 * split anywhere.
 */
#include "text_frame.h"

#include "messages.h"
#include "platform.h"

namespace bmp2txt {
namespace {

#if defined(_WIN32)
constexpr std::string_view kLineEnd = "\r\n";  // as the library's own lines end
#else
constexpr std::string_view kLineEnd = "\n";
#endif

std::string PageHead(const Frame& frame, std::string_view title) {
    const std::string_view background = frame.dark ? "#000" : "#fff";
    const std::string_view colour = frame.dark ? "#fff" : "#000";
    std::string head;
    for (const std::string_view line :
         {std::string_view("<!DOCTYPE html>"), std::string_view("<html>"), std::string_view("<head>"),
          std::string_view("<meta charset=\"utf-8\">")}) {
        head.append(line).append(kLineEnd);
    }
    head.append("<title>").append(EscapeHtml(title)).append("</title>").append(kLineEnd);
    head.append("<style>").append(kLineEnd);
    head.append("body { margin: 1em; background: ").append(background).append("; color: ").append(colour);
    head.append("; }").append(kLineEnd);
    head.append("pre { margin: 0; font-family: monospace; line-height: 1; }").append(kLineEnd);
    head.append("</style>").append(kLineEnd).append("</head>").append(kLineEnd).append("<body>").append(kLineEnd);
    if (frame.escaped) {
        head.append("<pre>");  // the library's own HTML brings its <pre>
    }
    return head;
}

std::string PageTail(const Frame& frame) {
    std::string tail = frame.escaped ? "</pre>" + std::string(kLineEnd) : std::string();
    return tail.append("</body>").append(kLineEnd).append("</html>").append(kLineEnd);
}

// A block that is wholly held back leaves nothing to send, and `out` is then not called. Its
// callback reports success as 0.
bool Write(FramedText& text, std::string_view bytes) {
    return bytes.empty() || text.out.write(text.out.context, bytes.data(), bytes.size()) == 0;
}

// Reads on through the held first line: true once its width is known (its
// end came, or it is as wide as the terminal). Escape sequences (CSI, as
// the library's colours are) take no room, nor do a UTF-8 character's
// continuation bytes.
bool Measure(FramedText& text, std::string_view bytes, std::size_t& used) {
    const std::size_t columns = text.frame.centerColumns;
    // `used` ends as the count of bytes moved into `held`; the caller must skip just these in the
    // block. The width and the escape state carry over to the next block.
    for (used = 0; used < bytes.size() && text.heldWidth < columns;) {
        const auto byte = static_cast<unsigned char>(bytes[used++]);
        text.held += static_cast<char>(byte);
        if (byte == '\n') {
            return true;
        }
        if (text.inEscape) {
            // A byte from 0x40 to 0x7E ends the sequence, except the '[' that opens it: in ESC [ 3
            // 1 m A, the 'm' ends it and only the 'A' counts. Were '[' taken as the end, "31m"
            // would add three to the width.
            text.inEscape = byte < 0x40 || byte > 0x7E || byte == '[';
        } else if (byte == 0x1B) {
            text.inEscape = true;
        } else if (byte != '\r' && (byte & 0xC0) != 0x80) {
            ++text.heldWidth;
        }
    }
    return text.heldWidth >= columns;
}

// The margin before each line, once the first one's width is known.
void AppendCentered(FramedText& text, std::string_view bytes) {
    while (!bytes.empty()) {
        // `atLineStart` outlives the call, so a line split over two blocks gets its margin once.
        if (text.atLineStart) {
            text.pieces += text.margin;
        }
        const std::size_t end = bytes.find('\n');
        const std::size_t length = end == std::string_view::npos ? bytes.size() : end + 1;
        text.pieces.append(bytes.substr(0, length));
        text.atLineStart = end != std::string_view::npos;
        bytes.remove_prefix(length);
    }
}

// Quotes pass unchanged, as they need no escape in text between tags. Each byte is handled alone,
// so a block's end cannot split a replacement.
void AppendEscaped(FramedText& text, std::string_view bytes) {
    for (const char c : bytes) {
        switch (c) {
            case '&': text.pieces += "&amp;"; break;
            case '<': text.pieces += "&lt;"; break;
            case '>': text.pieces += "&gt;"; break;
            default: text.pieces += c; break;
        }
    }
}

// Ends the first line's wait: the margin that centers it, then the line.
void ReleaseHeld(FramedText& text) {
    const std::size_t columns = text.frame.centerColumns;
    text.measured = true;
    const bool narrower = text.heldWidth > 0 && text.heldWidth < columns;  // empty lines stay empty
    text.margin.assign(narrower ? (columns - text.heldWidth) / 2 : 0, ' ');
    AppendCentered(text, text.held);
    text.held = std::string();
}

int WriteFramed(void* context, const char* bytes, std::size_t size) {
    FramedText& text = *static_cast<FramedText*>(context);
    std::string_view block(bytes, size);
    text.pieces.clear();
    if (!text.started) {
        // The head goes out with the first write, even when the block itself is held.
        text.pieces = text.head;
        text.started = true;
    }
    if (text.frame.centerColumns != 0 && !text.measured) {
        std::size_t used = 0;
        if (!Measure(text, block, used)) {
            return Write(text, text.pieces) ? 0 : 1;
        }
        ReleaseHeld(text);
        // The bytes measured have just gone out from `held`; left in the block, they would appear
        // twice.
        block.remove_prefix(used);
    }
    if (text.frame.centerColumns != 0) {
        AppendCentered(text, block);
    } else if (text.frame.escaped) {
        AppendEscaped(text, block);
    } else {
        text.pieces.append(block);
    }
    return Write(text, text.pieces) ? 0 : 1;
}

}  // namespace

// `escaped` alone does not count: without a page or centering the text goes out as it is.
bool IsFramed(const Frame& frame) { return frame.document || frame.centerColumns != 0; }

std::string EscapeHtml(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += c; break;
        }
    }
    return escaped;
}

// Nothing is written yet. Only these fields are set, so `text` must be a fresh FramedText.
void StartFrame(FramedText& text, const Frame& frame, const holvane_sink& out, std::string_view title) {
    text.frame = frame;
    text.out = out;
    text.head = frame.document ? PageHead(frame, title) : std::string();
}

// The sink keeps a pointer to `text`, which must stay alive and in place until the library's last
// write.
holvane_sink FramedSink(FramedText& text) { return holvane_sink{WriteFramed, &text}; }

bool FinishFrame(FramedText& text) {
    // If the library wrote nothing, the head is still due, and an empty text becomes a complete
    // page.
    text.pieces = text.started ? std::string() : text.head;
    text.started = true;
    // The text ended inside a first line narrower than the terminal: "ab" at 10 columns goes out
    // here after 4 spaces.
    if (text.frame.centerColumns != 0 && !text.measured && !text.held.empty()) {
        ReleaseHeld(text);
    }
    if (text.frame.document) {
        text.pieces += PageTail(text.frame);
    }
    return Write(text, text.pieces);
}

std::int32_t DrawFramed(const holvane_source& source, const holvane_sink& out, const holvane_draw_options& options,
                        const Frame& frame, const HostString& input) {
    if (!IsFramed(frame)) {
        return holvane_draw(&source, &out, &options);
    }
    const bool standardInput = input == HostString(1, HostChar('-'));
    FramedText text;
    StartFrame(text, frame, out, standardInput ? "standard input" : EscapeName(platform::NameForMessage(input)));
    const holvane_sink through = FramedSink(text);
    const std::int32_t result = holvane_draw(&source, &through, &options);
    // The frame is finished only after a successful draw; after a failed one the held line and the
    // tail are not written, and the library's result and report stand.
    if (result != HOLVANE_TEXT_WRITTEN || FinishFrame(text)) {
        return result;
    }
    // The library returned before these last bytes were written, so their failure has to be
    // entered in the report here.
    if (options.report != nullptr) {
        options.report->result = HOLVANE_CALLBACK_FAILED;
        options.report->failed_side = HOLVANE_SIDE_TEXT;
    }
    return HOLVANE_CALLBACK_FAILED;
}

}  // namespace bmp2txt
