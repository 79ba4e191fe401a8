// WebP through libwebp: lossy, lossless and alpha, as straight RGBA (RGB
// without alpha). A still picture is decoded incrementally (WebPIDecode) as
// its bytes are read, each row handed over once libwebp has it. libwebp
// decodes into a picture of its own, held whole: one whose text is at most
// half of it on both sides is decoded at 1/2, 1/4 or 1/8 of its size by
// libwebp's own scaler, and drawn at the text's size. An animation's first
// frame (found by WebPDemux in the file's bytes up to that frame's end) is
// decoded whole and composed onto the canvas, transparent around it, as
// libwebp's animation decoder composes a first frame.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "decoders.h"

namespace bmp2txt::decoders {
namespace {

constexpr std::size_t kChunk = std::size_t{64} << 10;

struct DeleteDecoder {
    void operator()(WebPIDecoder* decoder) const noexcept { WebPIDelete(decoder); }
};
struct FreeOutput {
    void operator()(WebPDecBuffer* output) const noexcept { WebPFreeDecBuffer(output); }
};
struct DeleteDemuxer {
    void operator()(WebPDemuxer* demuxer) const noexcept { WebPDemuxDelete(demuxer); }
};

// libwebp's status codes, in words.
const char* StatusWords(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_SUSPENDED:
        case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
        default: return "decoding failed";
    }
}

Decoded Refused(const Input& input, VP8StatusCode status) {
    if (input.failed) {
        return {HOLVANE_CALLBACK_FAILED, Refusal::kReadFailed, {}, 0};
    }
    if (status == VP8_STATUS_OUT_OF_MEMORY) {
        return {HOLVANE_NO_MEMORY, Refusal::kTooLarge, StatusWords(status), 0};
    }
    return {HOLVANE_BITMAP_MALFORMED, Refusal::kMalformed, StatusWords(status), 0};
}

Decoded Malformed(const char* words) { return {HOLVANE_BITMAP_MALFORMED, Refusal::kMalformed, words, 0}; }

// More of the input's bytes after those in `bytes` (at most kMostHeldWhole
// of them): as many again (kChunk at first), so that libwebp, which parses
// them from the start each time, parses each byte a few times in all, never
// once a chunk; 0 at the input's end.
std::size_t ReadMore(Input& input, std::vector<std::uint8_t>& bytes) {
    const std::size_t had = bytes.size();
    const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(kChunk, had), kMostHeldWhole + 1 - had));
    bytes.resize(had + most);
    const std::size_t got = ReadNext(input, bytes.data() + had, most);
    bytes.resize(had + got);
    return got;
}

// What libwebp holds of a picture besides its output: a lossless
// picture's pixels (4 bytes each), a lossy one's alpha plane and the
// lossless pixels it is compressed as.
std::uint64_t HeldBesides(const WebPBitstreamFeatures& features, std::uint64_t width, std::uint64_t height) {
    const std::uint64_t pixels = width * height;
    return features.format == 2 ? 4 * pixels : features.has_alpha ? 5 * pixels : 0;
}

// --- a still picture, decoded as it is read ---

struct Still {
    Input* input;
    WebPIDecoder* decoder;
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    int ready = 0;  // rows decoded
    const std::uint8_t* rows = nullptr;
    int stride = 0;
    std::uint64_t appended = 0;  // bytes handed to the decoder
    bool tooLarge = false;       // more than kMostHeldWhole of them before its first row
    std::vector<std::uint8_t> chunk{};
};

// Hands `size` bytes to the decoder and takes note of the rows it has.
bool Append(Still& still, const std::uint8_t* bytes, std::size_t size) {
    still.status = WebPIAppend(still.decoder, bytes, size);
    still.appended += size;
    if (still.status != VP8_STATUS_OK && still.status != VP8_STATUS_SUSPENDED) {
        return false;
    }
    int width = 0;
    int height = 0;
    still.rows = WebPIDecGetRGB(still.decoder, &still.ready, &width, &height, &still.stride);
    if (still.rows == nullptr) {
        still.ready = 0;
    }
    return true;
}

int NextStillRow(void* context, std::uint32_t row, const void** pixels) {
    Still& still = *static_cast<Still*>(context);
    while (static_cast<std::uint32_t>(still.ready) <= row) {
        // Until its first row, libwebp parses its headers from the start at
        // each append, and holds every byte: as many again each time (each
        // byte parsed a few times, not once a piece), within kMostHeldWhole.
        std::size_t wanted = kChunk;
        if (still.ready == 0) {
            if (still.appended >= kMostHeldWhole) {
                still.tooLarge = true;
                return 1;
            }
            wanted = static_cast<std::size_t>(
                std::min(std::max<std::uint64_t>(kChunk, still.appended), kMostHeldWhole - still.appended));
        }
        still.chunk.resize(wanted);
        const std::size_t got = ReadNext(*still.input, still.chunk.data(), wanted);
        if (got == 0) {
            still.status = VP8_STATUS_NOT_ENOUGH_DATA;  // or the read failed: the input says
            return 1;
        }
        if (!Append(still, still.chunk.data(), got)) {
            return 1;
        }
    }
    *pixels = still.rows + static_cast<std::size_t>(row) * static_cast<std::size_t>(still.stride);
    return 0;
}

Decoded DecodeStill(Input& input, std::vector<std::uint8_t>& head, const WebPBitstreamFeatures& features,
                    const holvane_sink& sink, const holvane_draw_options& options) {
    const auto width = static_cast<std::uint32_t>(features.width);
    const auto height = static_cast<std::uint32_t>(features.height);
    if (width > HOLVANE_MAX_SIDE || height > HOLVANE_MAX_SIDE) {
        return SideTooLong(width, height);  // a VP8X canvas's 24 bits plus one
    }
    if (const std::int32_t measured = holvane_measure(width, height, &options); measured != HOLVANE_TEXT_WRITTEN) {
        return {measured, Refusal::kNone, {}, 0};
    }
    holvane_draw_report& report = *options.report;
    const unsigned scale = ScaleFor(width, height, report, (options.flags & HOLVANE_DRAW_BLOCKS) != 0);
    const std::uint32_t scaledWidth = (width + scale - 1) / scale;
    const std::uint32_t scaledHeight = (height + scale - 1) / scale;
    const bool alpha = features.has_alpha != 0;
    const std::uint64_t held = std::uint64_t{scaledWidth} * scaledHeight * (alpha ? 4 : 3) +
                               HeldBesides(features, width, height);
    if (held > kMostHeldWhole) {
        return {HOLVANE_NO_MEMORY, Refusal::kTooLarge, "as libwebp decodes it", held};
    }
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        return Malformed("libwebp's version does not match its header");
    }
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    holvane_draw_options drawing = options;
    if (scale > 1) {
        config.options.use_scaling = 1;
        config.options.scaled_width = static_cast<int>(scaledWidth);
        config.options.scaled_height = static_cast<int>(scaledHeight);
        // The text's size the whole picture gives, drawn from the smaller one.
        drawing.width = report.text_width;
        drawing.height = report.text_height;
        drawing.max_width = drawing.max_height = 0;
    }
    const std::unique_ptr<WebPDecBuffer, FreeOutput> output(&config.output);
    const std::unique_ptr<WebPIDecoder, DeleteDecoder> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder) {
        throw std::bad_alloc();
    }
    Still still{&input, decoder.get()};
    if (!Append(still, head.data(), head.size())) {
        return Refused(input, still.status);
    }
    head = {};  // libwebp keeps what it needs of them
    const holvane_pixels pixels{sizeof pixels, scaledWidth, scaledHeight, alpha ? std::uint32_t{HOLVANE_PIXELS_RGBA}
                                                                               : std::uint32_t{HOLVANE_PIXELS_RGB},
                                nullptr, 0, NextStillRow, &still};
    const std::int32_t result = holvane_draw_pixels(&pixels, &sink, &drawing);
    if (result == HOLVANE_CALLBACK_FAILED && report.failed_side == HOLVANE_SIDE_BITMAP && still.tooLarge) {
        return {HOLVANE_NO_MEMORY, Refusal::kTooLarge, "chunks before its pixels", still.appended};
    }
    if (result == HOLVANE_CALLBACK_FAILED && report.failed_side == HOLVANE_SIDE_BITMAP &&
        (still.status != VP8_STATUS_OK || input.failed)) {
        return Refused(input, still.status);
    }
    return {result, Refusal::kNone, {}, 0};
}

// --- an animation's first frame ---

struct Canvas {
    std::uint32_t left;  // the frame on the canvas
    std::uint32_t top;
    std::uint32_t frameWidth;
    std::uint32_t frameHeight;
    const std::uint8_t* frame;                 // its RGBA rows
    std::unique_ptr<std::uint8_t[]> outside;   // a canvas row outside the frame
    std::unique_ptr<std::uint8_t[]> row;       // a canvas row across it
};

int NextCanvasRow(void* context, std::uint32_t row, const void** pixels) {
    Canvas& canvas = *static_cast<Canvas*>(context);
    if (row < canvas.top || row - canvas.top >= canvas.frameHeight) {
        *pixels = canvas.outside.get();
        return 0;
    }
    const std::size_t bytes = std::size_t{canvas.frameWidth} * 4;
    std::memcpy(canvas.row.get() + std::size_t{canvas.left} * 4, canvas.frame + (row - canvas.top) * bytes, bytes);
    *pixels = canvas.row.get();
    return 0;
}

// WebPDemux keeps a record of each chunk, several times an empty one's 8
// bytes: the chunks before the first frame are counted first. Files have
// a few (VP8X, ICCP, ANIM, metadata).
constexpr std::size_t kMostChunksBeforeFrame = 1000;

// The chunks in `bytes` before the first frame (ANMF), as far as they go.
std::size_t ChunksBeforeFrame(const std::vector<std::uint8_t>& bytes) {
    std::size_t count = 0;
    for (std::uint64_t at = 12; at + 8 <= bytes.size() && std::memcmp(bytes.data() + at, "ANMF", 4) != 0; ++count) {
        const std::uint8_t* size = bytes.data() + at + 4;
        const std::uint32_t payload = std::uint32_t{size[0]} | std::uint32_t{size[1]} << 8 | std::uint32_t{size[2]} << 16 |
                                       std::uint32_t{size[3]} << 24;
        at += 8 + std::uint64_t{payload} + (payload & 1);
    }
    return count;
}

// The file's bytes read on, each time as many again, until WebPDemux has
// the first frame whole.
Decoded DecodeAnimation(Input& input, std::vector<std::uint8_t>& bytes, const holvane_sink& sink,
                        const holvane_draw_options& options) {
    std::unique_ptr<WebPDemuxer, DeleteDemuxer> demuxer;
    WebPIterator frame{};
    for (;;) {
        if (ChunksBeforeFrame(bytes) > kMostChunksBeforeFrame) {
            return Malformed("more than 1000 chunks before its first frame");
        }
        const WebPData data{bytes.data(), bytes.size()};
        WebPDemuxState state = WEBP_DEMUX_PARSING_HEADER;
        demuxer.reset(WebPDemuxPartial(&data, &state));
        if (!demuxer && state != WEBP_DEMUX_PARSING_HEADER) {
            return Malformed("its chunks are not as WebP's");
        }
        const bool found = demuxer && WebPDemuxGetFrame(demuxer.get(), 1, &frame) != 0;
        if (found && frame.complete != 0) {
            break;
        }
        if (found) {
            WebPDemuxReleaseIterator(&frame);
        }
        if (state == WEBP_DEMUX_DONE) {
            return Malformed("an animation without a frame");
        }
        if (bytes.size() > kMostHeldWhole) {
            return {HOLVANE_NO_MEMORY, Refusal::kTooLarge, "an animation read up to its first frame's end",
                    bytes.size()};
        }
        demuxer.reset();  // its pointers into `bytes` go as they grow
        if (ReadMore(input, bytes) == 0) {
            return Refused(input, VP8_STATUS_NOT_ENOUGH_DATA);
        }
    }
    const std::unique_ptr<WebPIterator, decltype(&WebPDemuxReleaseIterator)> release(&frame, WebPDemuxReleaseIterator);
    const std::uint32_t width = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t height = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT);
    if (width > HOLVANE_MAX_SIDE || height > HOLVANE_MAX_SIDE) {
        return SideTooLong(width, height);
    }
    if (const std::int32_t measured = holvane_measure(width, height, &options); measured != HOLVANE_TEXT_WRITTEN) {
        return {measured, Refusal::kNone, {}, 0};
    }
    WebPBitstreamFeatures features{};
    if (const VP8StatusCode status = WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features);
        status != VP8_STATUS_OK) {
        return Refused(input, status);
    }
    Canvas canvas{static_cast<std::uint32_t>(frame.x_offset), static_cast<std::uint32_t>(frame.y_offset),
                  static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.height), nullptr, {}, {}};
    const std::uint64_t frameBytes = std::uint64_t{canvas.frameWidth} * canvas.frameHeight * 4;
    const std::uint64_t held = frameBytes + HeldBesides(features, canvas.frameWidth, canvas.frameHeight);
    if (held > kMostHeldWhole) {
        return {HOLVANE_NO_MEMORY, Refusal::kTooLarge, "an animation's first frame", held};
    }
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        return Malformed("libwebp's version does not match its header");
    }
    config.output.colorspace = MODE_RGBA;
    const std::unique_ptr<WebPDecBuffer, FreeOutput> output(&config.output);
    if (const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
        status != VP8_STATUS_OK) {
        return Refused(input, status);
    }
    if (config.output.width != frame.width || config.output.height != frame.height) {
        return Malformed("a frame of another size than its header says");
    }
    canvas.frame = config.output.u.RGBA.rgba;
    canvas.outside = std::make_unique<std::uint8_t[]>(std::size_t{width} * 4);  // zeros: transparent
    canvas.row = std::make_unique<std::uint8_t[]>(std::size_t{width} * 4);
    const holvane_pixels pixels{sizeof pixels, width, height, HOLVANE_PIXELS_RGBA, nullptr, 0, NextCanvasRow, &canvas};
    return {holvane_draw_pixels(&pixels, &sink, &options), Refusal::kNone, {}, 0};
}

}  // namespace

Decoded DecodeWebp(Input& input, const holvane_sink& sink, const holvane_draw_options& options) {
    // The headers, as far as they go: a still picture's size and kind, or an animation.
    std::vector<std::uint8_t> bytes;
    WebPBitstreamFeatures features{};
    VP8StatusCode status = VP8_STATUS_NOT_ENOUGH_DATA;
    while (status == VP8_STATUS_NOT_ENOUGH_DATA) {
        if (bytes.size() > kMostHeldWhole) {
            return {HOLVANE_NO_MEMORY, Refusal::kTooLarge, "chunks before its pixels", bytes.size()};
        }
        if (ReadMore(input, bytes) == 0) {
            return Refused(input, status);
        }
        status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    }
    if (status != VP8_STATUS_OK) {
        return Refused(input, status);
    }
    if (features.has_animation != 0) {
        return DecodeAnimation(input, bytes, sink, options);
    }
    return DecodeStill(input, bytes, features, sink, options);
}

}  // namespace bmp2txt::decoders
