/*
 * Turns the caller's C structs, options and pixels, into what the decoder works with, and names a
 * field that is wrong. Both structs carry their own size, and a field beyond it reads as zero or
 * null. ReadOptions fills the request before judging it, so the report can be found even when the
 * options are refused. For pixels the two steps are apart: CheckPixels has to pass before
 * ReadPixels converts. Rows from a callback are fetched through the caller's own struct, which
 * therefore has to outlive the drawing.
 */
#include "draw/options.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "convert/character_ramp.h"
#include "convert/text_sink.h"
#include "holvane/utf8.h"

namespace holvane {
namespace {

// The length is given because the literal also holds a terminating zero, which must not reach the
// text.
constexpr std::span<const char> kLf{"\n", 1};
constexpr std::span<const char> kCrLf{"\r\n", 2};
// The decoder's own ramp is the one the header names.
static_assert(std::string_view(HOLVANE_DEFAULT_RAMP) == std::string_view(CharacterRamp, sizeof CharacterRamp));

// The decoder's names for the header's formats, which it cannot include.
static_assert(static_cast<std::uint32_t>(OutputFormat::kText) == HOLVANE_FORMAT_TEXT &&
              static_cast<std::uint32_t>(OutputFormat::kAnsi) == HOLVANE_FORMAT_ANSI &&
              static_cast<std::uint32_t>(OutputFormat::kHtml) == HOLVANE_FORMAT_HTML);
// ReadPixels casts the caller's number straight to PixelFormat, which is right only while these
// agree.
static_assert(static_cast<std::uint32_t>(PixelFormat::kGray) == HOLVANE_PIXELS_GRAY &&
              static_cast<std::uint32_t>(PixelFormat::kGrayAlpha) == HOLVANE_PIXELS_GRAY_ALPHA &&
              static_cast<std::uint32_t>(PixelFormat::kRgb) == HOLVANE_PIXELS_RGB &&
              static_cast<std::uint32_t>(PixelFormat::kRgba) == HOLVANE_PIXELS_RGBA &&
              static_cast<std::uint32_t>(PixelFormat::kBgr) == HOLVANE_PIXELS_BGR &&
              static_cast<std::uint32_t>(PixelFormat::kBgra) == HOLVANE_PIXELS_BGRA);

// A field of a caller's struct, if it is long enough to hold it.
#define HOLVANE_FIELD_OF(type, value, field)                                                      \
    ((value).size >= offsetof(type, field) + sizeof((value).field) ? (value).field                 \
                                                                   : decltype((value).field){})

}  // namespace

// A UTF-8 character takes at most four bytes, so text that reaches the cap of 4 * HOLVANE_MAX_RAMP
// + 1 bytes has too many characters or is cut within one. Either way it is refused below, without
// reading further.
bool IsValidRamp(const char* ramp) {
    // Past the longest ramp's bytes there is no need to look for its end.
    const std::string_view text(ramp, strnlen(ramp, 4 * HOLVANE_MAX_RAMP + 1));
    std::size_t characters = 0;
    // Characters are counted, not bytes: a two-byte letter followed by a space is three bytes but
    // counts as two.
    for (std::size_t at = 0; at < text.size(); ++characters) {
        std::uint32_t code = 0;
        const std::size_t length = holvane_utf8_decode(text.data() + at, text.size() - at, &code);
        // A length of zero means that the bytes do not decode. Going on would leave the position
        // where it is and never end.
        if (length == 0 || holvane_utf8_is_control(code)) {
            return false;
        }
        at += length;
    }
    return characters >= HOLVANE_MIN_RAMP && characters <= HOLVANE_MAX_RAMP;
}

std::uint32_t ReadOptions(const holvane_draw_options* options, Request& request) {
    // Null options are valid and draw with the defaults, so the line end has to be set before the
    // early return.
    request.lineEnd = kLineEnd;
    if (options == nullptr) {
        return HOLVANE_FIELD_NONE;
    }
    using Options = holvane_draw_options;
    const Options& given = *options;
    // Read ahead of every check, so a refusal can still be reported. The size must cover a field's
    // last byte: one of 8 bytes at offset 40 needs a size of 48, and with 44 it reads as null.
    request.report = HOLVANE_FIELD_OF(Options, given, report);
    const std::uint32_t flags = HOLVANE_FIELD_OF(Options, given, flags);
    const std::uint32_t lineEnd = HOLVANE_FIELD_OF(Options, given, line_end);
    const std::uint32_t format = HOLVANE_FIELD_OF(Options, given, format);
    const std::uint32_t depth = HOLVANE_FIELD_OF(Options, given, color_depth);
    const char* ramp = HOLVANE_FIELD_OF(Options, given, ramp);
    const std::uint64_t maxText = HOLVANE_FIELD_OF(Options, given, max_text);
    const std::uint64_t maxBytes = HOLVANE_FIELD_OF(Options, given, max_bytes);
    // Kept as given, before they are judged, so the report shows the caller even the values that
    // were refused.
    request.flags = flags;
    request.format = format;

    DrawSettings& settings = request.settings;
    settings.invert = (flags & HOLVANE_DRAW_INVERT) != 0;
    settings.allKinds = (flags & HOLVANE_DRAW_ALL_KINDS) != 0;
    settings.fill = (flags & HOLVANE_DRAW_FILL) != 0;
    settings.blocks = (flags & HOLVANE_DRAW_BLOCKS) != 0;
    settings.width = HOLVANE_FIELD_OF(Options, given, width);
    settings.height = HOLVANE_FIELD_OF(Options, given, height);
    settings.maxWidth = HOLVANE_FIELD_OF(Options, given, max_width);
    settings.maxHeight = HOLVANE_FIELD_OF(Options, given, max_height);
    // The cast comes before the range check further down. That holds because Guarded does not draw
    // once a field has been returned.
    settings.format = static_cast<OutputFormat>(format);
    // Zero means not given, here and in the two limits below, so a limit of zero cannot be asked
    // for. The check on depth further down uses the caller's number and not this one.
    settings.colorDepth = depth == 0 ? 24 : depth;
    settings.maxText = maxText == 0 ? HOLVANE_DEFAULT_MAX_TEXT : maxText;
    settings.maxBytes = maxBytes == 0 ? kNoLimit : maxBytes;
    request.lineEnd = lineEnd == HOLVANE_LINE_END_LF ? kLf : lineEnd == HOLVANE_LINE_END_CRLF ? kCrLf : kLineEnd;

    // In the order of the fields.
    if ((flags & ~kKnownFlags) != 0) {
        return HOLVANE_FIELD_FLAGS;
    }
    if (lineEnd > HOLVANE_LINE_END_CRLF) {
        return HOLVANE_FIELD_LINE_END;
    }
    // The order decides which field is named when several are too large. Zero passes.
    const std::pair<std::uint32_t, std::uint32_t> sides[] = {{settings.width, HOLVANE_FIELD_WIDTH},
                                                             {settings.height, HOLVANE_FIELD_HEIGHT},
                                                             {settings.maxWidth, HOLVANE_FIELD_MAX_WIDTH},
                                                             {settings.maxHeight, HOLVANE_FIELD_MAX_HEIGHT}};
    for (const auto& [side, field] : sides) {
        if (side > HOLVANE_MAX_TEXT_SIDE) {
            return field;
        }
    }
    if (format > HOLVANE_FORMAT_HTML) {
        return HOLVANE_FIELD_FORMAT;
    }
    if (depth != 0 && depth != 4 && depth != 8 && depth != 24) {
        return HOLVANE_FIELD_COLOR_DEPTH;
    }
    if (ramp != nullptr) {
        if (!IsValidRamp(ramp)) {
            return HOLVANE_FIELD_RAMP;
        }
        // Measuring to the terminator is bounded here, because IsValidRamp has already found the
        // end within its cap. Without a ramp the setting keeps its default.
        settings.ramp = std::string_view(ramp);
    }
    // Fill and half blocks are colours; plain text has none.
    if ((settings.fill || settings.blocks) && settings.format == OutputFormat::kText) {
        // This comes last because it compares two fields that have each passed alone.
        // HOLVANE_DRAW_FILL with HOLVANE_FORMAT_TEXT names the flags as wrong, not the format.
        return HOLVANE_FIELD_FLAGS;
    }
    return HOLVANE_FIELD_NONE;
}

std::uint32_t CheckPixels(const holvane_pixels& pixels) {
    using Pixels = holvane_pixels;
    const std::uint32_t width = HOLVANE_FIELD_OF(Pixels, pixels, width);
    const std::uint32_t height = HOLVANE_FIELD_OF(Pixels, pixels, height);
    const std::uint32_t format = HOLVANE_FIELD_OF(Pixels, pixels, format);
    const void* data = HOLVANE_FIELD_OF(Pixels, pixels, data);
    const holvane_read_row readRow = HOLVANE_FIELD_OF(Pixels, pixels, read_row);
    if (width > HOLVANE_MAX_SIDE) {
        return HOLVANE_FIELD_PIXELS_WIDTH;
    }
    if (height > HOLVANE_MAX_SIDE) {
        return HOLVANE_FIELD_PIXELS_HEIGHT;
    }
    if (format < HOLVANE_PIXELS_GRAY || format > HOLVANE_PIXELS_BGRA) {
        return HOLVANE_FIELD_PIXELS_FORMAT;
    }
    // A picture with no area needs no pixels: 0 by 10 passes with neither source, while 1 by 1 is
    // refused.
    if (data == nullptr && readRow == nullptr && width > 0 && height > 0) {
        return HOLVANE_FIELD_POINTER;
    }
    return HOLVANE_FIELD_NONE;
}

namespace {

bool ReadCallerRow(void* context, std::uint32_t row, const std::uint8_t*& pixels) {
    // The context here is the caller's whole struct, as ReadPixels set it; the caller's own
    // context is a member of it.
    const auto& given = *static_cast<const holvane_pixels*>(context);
    // Starting from null means that a callback which fails without setting the pointer leaves no
    // stray address in pixels.
    const void* handed = nullptr;
    const bool read = given.read_row(given.context, row, &handed) == 0;
    pixels = static_cast<const std::uint8_t*>(handed);
    return read;
}

}  // namespace

CallerPixels ReadPixels(const holvane_pixels& given) {
    using Pixels = holvane_pixels;
    CallerPixels pixels;
    pixels.width = HOLVANE_FIELD_OF(Pixels, given, width);
    pixels.height = HOLVANE_FIELD_OF(Pixels, given, height);
    pixels.format = static_cast<PixelFormat>(HOLVANE_FIELD_OF(Pixels, given, format));
    pixels.data = static_cast<const std::uint8_t*>(HOLVANE_FIELD_OF(Pixels, given, data));
    pixels.stride = HOLVANE_FIELD_OF(Pixels, given, stride);
    // Pixels in memory win when both sources are given, and the callback is then not used.
    if (pixels.data == nullptr && HOLVANE_FIELD_OF(Pixels, given, read_row) != nullptr) {
        pixels.readRow = ReadCallerRow;
        // The const is dropped just to fit a void pointer; ReadCallerRow puts it back and does not
        // write through it.
        pixels.context = const_cast<holvane_pixels*>(&given);
    }
    return pixels;
}

}  // namespace holvane
