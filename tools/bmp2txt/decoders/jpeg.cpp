// JPEG through libjpeg-turbo: grey, YCbCr, CMYK and YCCK (turned into RGB
// here, a scanline at a time), baseline or progressive, upright as its Exif
// orientation says, and decoded at 1/2, 1/4 or 1/8 of its size by the DCT
// itself when the text is that much smaller than the picture. Rows are
// handed over as they are decoded, but where the orientation reorders
// them: the (scaled) picture is then held whole, within kMostHeldWhole.
//
// libjpeg reports errors by a longjmp: every libjpeg call is made from a
// small function below that owns nothing, with its own setjmp, so that no
// destructor is ever jumped over.
//
// Work stays in proportion to the file: Exif markers are read one at a
// time into a buffer of one marker's size (never all kept), a file of more
// scans than any encoder writes is refused (each scan of a progressive
// picture visits every block, however few its bytes), as is one with more
// junk between two markers than a file needs (libjpeg skips it unbounded,
// which on a pipe that never ends never ends).
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <jerror.h>
#include <jpeglib.h>
#include <jpegint.h>  // the marker reader's count of junk skipped

#include "decoders.h"
#include "decoders/exif_orientation.h"
#include "decoders/orientation.h"

namespace bmp2txt::decoders {
namespace {

constexpr std::size_t kSourceBuffer = std::size_t{64} << 10;
// libjpeg's own limit on its large buffers, a backstop behind the checks
// made here before it starts.
constexpr std::uint64_t kLibraryMemory = kMostHeldWhole + (std::uint64_t{16} << 20);
// Encoders write up to a few tens of scans (libjpeg's progressive script
// ten, optimisers some more).
constexpr int kMostScans = 100;
// Junk between two markers: a few bytes in real files.
constexpr unsigned kMostJunk = 1u << 20;
// A marker's data: its length is two bytes, which count themselves.
constexpr std::size_t kMostMarker = 0xFFFF - 2;

struct JpegError {
    jpeg_error_mgr manager;  // first, so that libjpeg's pointer is ours
    std::jmp_buf jump;
    char words[JMSG_LENGTH_MAX];
};

struct JpegSource {
    jpeg_source_mgr manager;  // first, likewise
    Input* input;
    JOCTET buffer[kSourceBuffer];
};

struct Jpeg {
    jpeg_decompress_struct info;  // first, likewise
    JpegError error;
    JpegSource source;
    jpeg_progress_mgr progress;
    bool created;
    int orientation;  // the first Exif marker's that is not 1
    JOCTET marker[kMostMarker];
};

struct DestroyJpeg {
    void operator()(Jpeg* jpeg) const noexcept {
        if (jpeg->created) {
            jpeg_destroy_decompress(&jpeg->info);
        }
        delete jpeg;
    }
};

// --- libjpeg's callbacks ---

[[noreturn]] void ExitWithError(j_common_ptr info) {
    JpegError* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->words);
    std::longjmp(error->jump, 1);
}

// Warnings of data that is not there, or not as it should be, are errors:
// the picture would be drawn with made-up pixels. Junk between markers,
// an unknown JFIF version or colour transform are not.
void EmitMessage(j_common_ptr info, int level) {
    if (level >= 0) {
        return;  // a trace message
    }
    switch (info->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC: ExitWithError(info);
        default: ++info->err->num_warnings;
    }
}

void InitSource(j_decompress_ptr) {}

void TermSource(j_decompress_ptr) {}

// A refusal of bmp2txt's own, in libjpeg's way.
[[noreturn]] void Refuse(j_common_ptr info, const char* words) {
    JpegError* error = reinterpret_cast<JpegError*>(info->err);
    std::snprintf(error->words, sizeof error->words, "%s", words);
    error->manager.msg_code = JMSG_NOMESSAGE;
    std::longjmp(error->jump, 1);
}

boolean FillInput(j_decompress_ptr info) {
    JpegSource* source = reinterpret_cast<JpegSource*>(info->src);
    if (info->marker->discarded_bytes > kMostJunk) {
        Refuse(reinterpret_cast<j_common_ptr>(info), "more than 1 MiB of junk before a marker");
    }
    const std::size_t got = ReadNext(*source->input, source->buffer, kSourceBuffer);
    if (source->input->failed) {
        ERREXIT(info, JERR_FILE_READ);
    }
    if (got == 0) {
        WARNMS(info, JWRN_JPEG_EOF);  // an error, as EmitMessage says
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = got;
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
    jpeg_source_mgr* source = info->src;
    while (count > 0 && static_cast<std::size_t>(count) > source->bytes_in_buffer) {
        count -= static_cast<long>(source->bytes_in_buffer);
        source->bytes_in_buffer = 0;
        FillInput(info);
    }
    if (count > 0) {
        source->next_input_byte += count;
        source->bytes_in_buffer -= static_cast<std::size_t>(count);
    }
}

void CountScans(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMostScans) {
        Refuse(info, "more than 100 scans");
    }
}

unsigned NextByte(j_decompress_ptr info) {
    jpeg_source_mgr* source = info->src;
    if (source->bytes_in_buffer == 0) {
        (*source->fill_input_buffer)(info);  // never without a byte: the end of the input is an error
    }
    --source->bytes_in_buffer;
    return *source->next_input_byte++;
}

// An APP1 marker: its data into the one buffer, and its Exif orientation
// taken while none other than 1 has been found.
boolean ReadApp1(j_decompress_ptr info) {
    Jpeg* jpeg = reinterpret_cast<Jpeg*>(info);
    const unsigned high = NextByte(info);
    const unsigned length = (high << 8 | NextByte(info));
    const std::size_t size = length >= 2 ? length - 2 : 0;
    jpeg_source_mgr* source = info->src;
    for (std::size_t got = 0; got < size;) {
        if (source->bytes_in_buffer == 0) {
            (*source->fill_input_buffer)(info);
        }
        const std::size_t piece = std::min(size - got, source->bytes_in_buffer);
        std::memcpy(jpeg->marker + got, source->next_input_byte, piece);
        source->next_input_byte += piece;
        source->bytes_in_buffer -= piece;
        got += piece;
    }
    if (jpeg->orientation == 1) {
        jpeg->orientation = ExifOrientation(jpeg->marker, size);
    }
    return TRUE;
}

// --- libjpeg's calls, each with its setjmp in a frame that owns nothing ---

bool StartReading(Jpeg* jpeg, Input* input) {
    jpeg->info.err = jpeg_std_error(&jpeg->error.manager);
    jpeg->error.manager.error_exit = ExitWithError;
    jpeg->error.manager.emit_message = EmitMessage;
    if (setjmp(jpeg->error.jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&jpeg->info);
    jpeg->created = true;
    jpeg->info.mem->max_memory_to_use = static_cast<long>(kLibraryMemory);
    jpeg->source.manager.init_source = InitSource;
    jpeg->source.manager.fill_input_buffer = FillInput;
    jpeg->source.manager.skip_input_data = SkipInput;
    jpeg->source.manager.resync_to_restart = jpeg_resync_to_restart;
    jpeg->source.manager.term_source = TermSource;
    jpeg->source.input = input;
    jpeg->info.src = &jpeg->source.manager;
    jpeg->progress.progress_monitor = CountScans;
    jpeg->info.progress = &jpeg->progress;
    jpeg->orientation = 1;
    jpeg_set_marker_processor(&jpeg->info, JPEG_APP0 + 1, ReadApp1);
    jpeg_read_header(&jpeg->info, TRUE);
    return true;
}

bool CalculateOutput(Jpeg* jpeg) {
    if (setjmp(jpeg->error.jump) != 0) {
        return false;
    }
    jpeg_calc_output_dimensions(&jpeg->info);
    return true;
}

bool StartDecompressing(Jpeg* jpeg) {
    if (setjmp(jpeg->error.jump) != 0) {
        return false;
    }
    jpeg_start_decompress(&jpeg->info);
    return true;
}

bool ReadScanline(Jpeg* jpeg, unsigned char* line) {
    if (setjmp(jpeg->error.jump) != 0) {
        return false;
    }
    JSAMPROW rows[1] = {line};
    return jpeg_read_scanlines(&jpeg->info, rows, 1) == 1;  // never 0: the source never suspends
}

bool Finish(Jpeg* jpeg) {
    if (setjmp(jpeg->error.jump) != 0) {
        return false;
    }
    jpeg_finish_decompress(&jpeg->info);
    return true;
}

// --- the picture ---

// CMYK to RGB: a channel's value is (255 - C) x (255 - K) / 255, rounded;
// Adobe's files store every ink inverted.
void CmykToRgb(const unsigned char* cmyk, unsigned char* rgb, std::size_t width, bool inverted) {
    for (std::size_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned ink = inverted ? cmyk[c] : 255u - cmyk[c];
            rgb[c] = static_cast<unsigned char>((ink * k + 127) / 255);
        }
    }
}

struct Picture {
    Jpeg* jpeg;
    int orientation;
    bool cmyk;
    bool inverted;
    std::size_t width;   // as decoded, before turning
    std::size_t height;
    std::size_t pixel;   // bytes a pixel handed over: 1 (grey) or 3 (RGB)
    std::unique_ptr<unsigned char[]> line;   // a scanline (room for CMYK's 4 bytes a pixel)
    std::unique_ptr<unsigned char[]> row;    // a row turned
    std::unique_ptr<unsigned char[]> whole;  // the decoded picture, for orientations 3 to 8
    bool failed = false;                     // libjpeg refused the data
};

// The next scanline, as the pixels handed over (CMYK turned into RGB in
// place: each pixel's RGB lands before its CMYK is read further).
const unsigned char* DecodeLine(Picture& picture) {
    unsigned char* line = picture.line.get();
    if (!ReadScanline(picture.jpeg, line)) {
        picture.failed = true;
        return nullptr;
    }
    if (picture.cmyk) {
        CmykToRgb(line, line, picture.width, picture.inverted);
    }
    return line;
}

int NextRow(void* context, std::uint32_t row, const void** pixels) {
    Picture& picture = *static_cast<Picture*>(context);
    const bool turned = picture.orientation >= 5;
    if (picture.whole) {
        const Walk walk = WalkFor(picture.orientation, row, picture.width, picture.height, picture.pixel);
        CopyWalked(picture.whole.get(), walk, turned ? picture.height : picture.width, picture.pixel, picture.row.get());
        *pixels = picture.row.get();
        return 0;
    }
    const unsigned char* line = DecodeLine(picture);
    if (line == nullptr) {
        return 1;
    }
    if (picture.orientation == 2) {
        CopyWalked(line, WalkFor(2, 0, picture.width, 1, picture.pixel), picture.width, picture.pixel, picture.row.get());
        line = picture.row.get();
    }
    if (row + 1 == picture.height && !Finish(picture.jpeg)) {
        picture.failed = true;  // what follows the last row, read up to its end
        return 1;
    }
    *pixels = line;
    return 0;
}

Decoded Refused(const Jpeg& jpeg, const Input& input) {
    if (input.failed) {
        return {HOLVANE_CALLBACK_FAILED, Refusal::kReadFailed, {}, 0};
    }
    const int code = jpeg.error.manager.msg_code;
    if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE) {
        return {HOLVANE_NO_MEMORY, Refusal::kTooLarge, jpeg.error.words, 0};
    }
    return {HOLVANE_BITMAP_MALFORMED, Refusal::kMalformed, jpeg.error.words, 0};
}

// The bytes libjpeg holds for a picture it must read whole before its
// first row (every scan of a progressive one): each component's DCT
// coefficients.
std::uint64_t CoefficientBytes(const jpeg_decompress_struct& info) {
    std::uint64_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const auto factor = static_cast<std::uint64_t>(component.v_samp_factor);
        const std::uint64_t rows = (component.height_in_blocks + factor - 1) / factor * factor;
        bytes += std::uint64_t{component.width_in_blocks} * rows * DCTSIZE2 * sizeof(JCOEF);
    }
    return bytes;
}

}  // namespace

Decoded DecodeJpeg(Input& input, const holvane_sink& sink, const holvane_draw_options& options) {
    const std::unique_ptr<Jpeg, DestroyJpeg> owned(new Jpeg{});
    Jpeg* jpeg = owned.get();
    jpeg_decompress_struct& info = jpeg->info;
    if (!StartReading(jpeg, &input)) {
        return Refused(*jpeg, input);
    }
    const int orientation = jpeg->orientation;
    const bool turned = orientation >= 5;
    const std::uint32_t width = turned ? info.image_height : info.image_width;
    const std::uint32_t height = turned ? info.image_width : info.image_height;
    if (const std::int32_t measured = holvane_measure(width, height, &options); measured != HOLVANE_TEXT_WRITTEN) {
        return {measured, Refusal::kNone, {}, 0};
    }
    holvane_draw_report& report = *options.report;
    const bool blocks = (options.flags & HOLVANE_DRAW_BLOCKS) != 0;
    const unsigned scale = ScaleFor(width, height, report, blocks);
    holvane_draw_options drawing = options;
    if (scale > 1) {
        // The text's size the whole picture gives, drawn from the smaller one.
        drawing.width = report.text_width;
        drawing.height = report.text_height;
        drawing.max_width = drawing.max_height = 0;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = scale;
    if (!CalculateOutput(jpeg)) {
        return Refused(*jpeg, input);
    }
    if (info.progressive_mode || jpeg_has_multiple_scans(&info)) {
        if (const std::uint64_t needed = CoefficientBytes(info); needed > kMostHeldWhole) {
            return {HOLVANE_NO_MEMORY, Refusal::kTooLarge, info.progressive_mode ? "progressive" : "in several scans", needed};
        }
    }
    Picture picture{jpeg, orientation, cmyk, info.saw_Adobe_marker != 0, info.output_width, info.output_height,
                    info.out_color_space == JCS_GRAYSCALE ? std::size_t{1} : std::size_t{3}, {}, {}, {}};
    const std::uint64_t wholeBytes = std::uint64_t{picture.width} * picture.height * picture.pixel;
    const bool reordered = orientation >= 3;
    if (reordered && wholeBytes > kMostHeldWhole) {
        return {HOLVANE_NO_MEMORY, Refusal::kTooLarge, "turned by its orientation", wholeBytes};
    }
    if (!StartDecompressing(jpeg)) {
        return Refused(*jpeg, input);
    }
    const std::size_t longest = picture.width > picture.height ? picture.width : picture.height;
    picture.line = std::make_unique_for_overwrite<unsigned char[]>(picture.width * (cmyk ? 4 : picture.pixel));
    picture.row = std::make_unique_for_overwrite<unsigned char[]>(longest * picture.pixel);
    if (reordered) {
        picture.whole = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(wholeBytes));
        const std::size_t stride = picture.width * picture.pixel;
        for (std::size_t y = 0; y < picture.height; ++y) {
            const unsigned char* line = DecodeLine(picture);
            if (line == nullptr) {
                return Refused(*jpeg, input);
            }
            std::memcpy(picture.whole.get() + y * stride, line, stride);
        }
        if (!Finish(jpeg)) {
            return Refused(*jpeg, input);
        }
    }
    const auto shownWidth = static_cast<std::uint32_t>(turned ? picture.height : picture.width);
    const auto shownHeight = static_cast<std::uint32_t>(turned ? picture.width : picture.height);
    const holvane_pixels pixels{sizeof pixels, shownWidth, shownHeight,
                                picture.pixel == 1 ? std::uint32_t{HOLVANE_PIXELS_GRAY} : std::uint32_t{HOLVANE_PIXELS_RGB},
                                nullptr, 0, NextRow, &picture};
    const std::int32_t result = holvane_draw_pixels(&pixels, &sink, &drawing);
    if (result == HOLVANE_CALLBACK_FAILED && report.failed_side == HOLVANE_SIDE_BITMAP && (picture.failed || input.failed)) {
        return Refused(*jpeg, input);
    }
    return {result, Refusal::kNone, {}, 0};
}

}  // namespace bmp2txt::decoders
