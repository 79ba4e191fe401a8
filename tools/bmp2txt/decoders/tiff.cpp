// TIFF through libtiff: the first page, in strips or tiles, of any kind
// libtiff's RGBA interface reads (TIFFRGBAImage), a band of rows at a time:
// a strip's or a row of tiles' rows, so that each strip or tile is decoded
// once. Its rows come in the order they are stored and are turned here by
// its Orientation tag, all eight of them (libtiff's interface only flips);
// an orientation that reorders the rows (3 to 8) holds the picture whole,
// within kMostHeldWhole (with libtiff's buffer of a strip or tile as
// decoded), as does a strip taller than that. libtiff's own
// limit on a single allocation is the same; its warnings are silenced and
// its first error is the refusal's words.
//
// libtiff seeks: a file is read at offsets, a stream through the spool,
// which keeps every byte it is not told to let go of (none is here).
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "decoders.h"
#include "decoders/orientation.h"

namespace bmp2txt::decoders {
namespace {

constexpr std::size_t kScratch = std::size_t{64} << 10;

// The input as libtiff's file: a position, and libtiff's first error.
struct TiffFile {
    Input* input;
    std::uint64_t position = 0;
    std::uint64_t length;       // HOLVANE_LENGTH_UNKNOWN until a stream's end is found
    std::uint64_t reached = 0;  // every byte before it is known to be there
    std::string words{};
    bool tooLong = false;  // a stream longer than a TIFF is held whole
    std::uint64_t needed = 0;  // then how far it would have been kept
};

// Up to `size` bytes at `offset`, fewer only at the end; false on a failed read.
bool ReadAt(TiffFile& file, std::uint64_t offset, void* buffer, std::size_t size, std::size_t& total) {
    const holvane_source& source = *file.input->source;
    total = 0;
    // A stream is kept whole to be read where libtiff seeks: never past
    // what a picture held whole may take, or a pipe that never ends (or an
    // offset far out) would fill the disk.
    if (source.length == HOLVANE_LENGTH_UNKNOWN && (offset > kMostHeldWhole || size > kMostHeldWhole - offset)) {
        file.tooLong = true;
        file.needed = offset + size;
        return false;
    }
    while (total < size) {
        std::size_t got = 0;
        if (source.read_at(source.context, offset + total, static_cast<char*>(buffer) + total, size - total, &got) != 0) {
            file.input->failed = true;
            return false;
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    file.reached = std::max(file.reached, offset + total);
    return true;
}

// A stream's length, found by reading it to its end.
bool FindLength(TiffFile& file) {
    if (file.length != HOLVANE_LENGTH_UNKNOWN) {
        return true;
    }
    const auto scratch = std::make_unique_for_overwrite<char[]>(kScratch);
    std::uint64_t end = file.reached;
    for (std::size_t got = kScratch; got == kScratch; end += got) {
        if (!ReadAt(file, end, scratch.get(), kScratch, got)) {
            return false;
        }
    }
    file.length = end;
    return true;
}

// --- libtiff's procedures over it ---

tmsize_t ReadTiff(thandle_t handle, void* buffer, tmsize_t size) {
    TiffFile& file = *static_cast<TiffFile*>(handle);
    std::size_t total = 0;
    if (size <= 0) {
        return 0;  // never a read of nothing: a stream would let go
    }
    // A failed read is kept in `file` and answered once libtiff returns; it
    // is never -1 here, which libtiff 4.5 adds to its count of bytes read
    // and so clears the byte before its buffer.
    if (!ReadAt(file, file.position, buffer, static_cast<std::size_t>(size), total)) {
        return 0;
    }
    file.position += total;
    return static_cast<tmsize_t>(total);
}

tmsize_t WriteTiff(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekTiff(thandle_t handle, toff_t offset, int whence) {
    TiffFile& file = *static_cast<TiffFile*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = file.position;
    } else if (whence == SEEK_END) {
        if (!FindLength(file)) {
            return static_cast<toff_t>(-1);
        }
        base = file.length;
    }
    file.position = base + offset;  // a move back wraps around, as libtiff's offsets do
    return file.position;
}

int CloseTiff(thandle_t) { return 0; }

toff_t SizeOfTiff(thandle_t handle) {
    TiffFile& file = *static_cast<TiffFile*>(handle);
    return FindLength(file) ? file.length : 0;
}

int MapTiff(thandle_t, void**, toff_t*) { return 0; }  // never mapped: read through the source

void UnmapTiff(thandle_t, void*, toff_t) {}

// The file's name for libtiff, which puts it before many of its errors.
constexpr char kName[] = "TIFF";
constexpr std::string_view kNamed = "TIFF: ";

// libtiff's first error, without the name, and none to standard error.
int KeepFirstError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    std::string& words = static_cast<TiffFile*>(user)->words;
    if (words.empty()) {
        char said[512];
        std::vsnprintf(said, sizeof said, format, arguments);
        std::string_view text = said;
        if (text.starts_with(kNamed)) {
            text.remove_prefix(kNamed.size());
        }
        words = text;
    }
    return 1;
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct CloseTiffFile {
    void operator()(TIFF* tiff) const noexcept { TIFFClose(tiff); }
};
struct FreeOpenOptions {
    void operator()(TIFFOpenOptions* options) const noexcept { TIFFOpenOptionsFree(options); }
};
struct EndImage {
    void operator()(TIFFRGBAImage* image) const noexcept { TIFFRGBAImageEnd(image); }
};

// --- the picture ---

struct Picture {
    const TiffFile* file;
    TIFFRGBAImage* image;
    int orientation;
    bool premultiplied;  // associated alpha, as stored
    std::uint32_t width;  // as stored, before turning
    std::uint32_t height;
    std::uint32_t bandRows;
    std::uint32_t bandStart = 0;
    std::uint32_t bandEnd = 0;
    std::unique_ptr<std::uint32_t[]> band{};  // a band of rows, or the whole picture
    std::unique_ptr<unsigned char[]> row{};  // a row turned
    bool failed = false;
};

// libtiff's packed pixels (red in the low byte) as RGBA bytes, straight.
void ToStraightRgba(std::uint32_t* pixels, std::size_t count, bool premultiplied) {
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t v = pixels[k];
            pixels[k] = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
        }
    }
    if (!premultiplied) {
        return;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(pixels);
    for (std::size_t k = 0; k < count; ++k, bytes += 4) {
        const unsigned alpha = bytes[3];
        for (int c = 0; c < 3 && alpha != 255; ++c) {
            bytes[c] = alpha == 0 ? 0 : static_cast<unsigned char>(std::min(255u, (bytes[c] * 255u + alpha / 2) / alpha));
        }
    }
}

// Rows from `first` on, as many as a band holds.
bool ReadBand(Picture& picture, std::uint32_t first) {
    const std::uint32_t rows = std::min(picture.bandRows, picture.height - first);
    picture.image->row_offset = static_cast<int>(first);
    const bool got = TIFFRGBAImageGet(picture.image, picture.band.get(), picture.width, rows) != 0;
    if (!got || picture.file->input->failed || picture.file->tooLong) {
        picture.failed = true;
        return false;
    }
    ToStraightRgba(picture.band.get(), std::size_t{picture.width} * rows, picture.premultiplied);
    picture.bandStart = first;
    picture.bandEnd = first + rows;
    return true;
}

int NextRow(void* context, std::uint32_t row, const void** pixels) {
    Picture& picture = *static_cast<Picture*>(context);
    const auto* band = reinterpret_cast<const unsigned char*>(picture.band.get());
    const std::size_t stride = std::size_t{picture.width} * 4;
    if (picture.orientation >= 3) {
        const bool turned = picture.orientation >= 5;
        const Walk walk = WalkFor(picture.orientation, row, picture.width, picture.height, 4);
        CopyWalked(band, walk, turned ? picture.height : picture.width, 4, picture.row.get());
        *pixels = picture.row.get();
        return 0;
    }
    if (row >= picture.bandEnd && !ReadBand(picture, row)) {
        return 1;
    }
    const unsigned char* line = band + (row - picture.bandStart) * stride;
    if (picture.orientation == 2) {
        CopyWalked(line, WalkFor(2, 0, picture.width, 1, 4), picture.width, 4, picture.row.get());
        line = picture.row.get();
    }
    *pixels = line;
    return 0;
}

Decoded Refused(const TiffFile& file, const char* fallback) {
    if (file.input->failed) {
        return {HOLVANE_CALLBACK_FAILED, Refusal::kReadFailed, {}, 0};
    }
    if (file.tooLong) {
        return {HOLVANE_NO_MEMORY, Refusal::kTooLarge, "on a stream, which is kept whole for libtiff to seek in", file.needed};
    }
    return {HOLVANE_BITMAP_MALFORMED, Refusal::kMalformed, !file.words.empty() ? file.words : fallback, 0};
}

// Rows a band: a strip's, or a row of tiles'.
std::uint32_t BandRows(TIFF* tiff, std::uint32_t height) {
    std::uint32_t rows = 0;
    if (TIFFIsTiled(tiff) != 0) {
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &rows);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    }
    return std::clamp<std::uint32_t>(rows, 1, std::max<std::uint32_t>(height, 1));
}

// libtiff's own buffer beside the band: a strip or tile as decoded, one a
// sample where the samples are stored apart.
std::uint64_t DecodedBytes(TIFF* tiff) {
    const tmsize_t one = TIFFIsTiled(tiff) != 0 ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
    std::uint16_t planes = PLANARCONFIG_CONTIG;
    std::uint16_t samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planes);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    return static_cast<std::uint64_t>(std::max<tmsize_t>(one, 0)) * (planes == PLANARCONFIG_SEPARATE ? samples : 1u);
}

}  // namespace

Decoded DecodeTiff(Input& input, const holvane_sink& sink, const holvane_draw_options& options) {
    TiffFile file{&input, 0, input.source->length};
    std::unique_ptr<unsigned char[]> tileBuffer;  // for uncompressed tiles; outlives libtiff, which reads into it
    const std::unique_ptr<TIFFOpenOptions, FreeOpenOptions> opening(TIFFOpenOptionsAlloc());
    if (!opening) {
        throw std::bad_alloc();
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(opening.get(), static_cast<tmsize_t>(kMostHeldWhole));
    TIFFOpenOptionsSetErrorHandlerExtR(opening.get(), KeepFirstError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(opening.get(), IgnoreWarning, nullptr);
    const std::unique_ptr<TIFF, CloseTiffFile> tiff(TIFFClientOpenExt(kName, "rm", &file, ReadTiff, WriteTiff, SeekTiff,
                                                                      CloseTiff, SizeOfTiff, MapTiff, UnmapTiff,
                                                                      opening.get()));
    if (!tiff) {
        return Refused(file, "not a TIFF libtiff opens");
    }
    TIFFRGBAImage image{};
    char said[1024] = "";
    if (TIFFRGBAImageBegin(&image, tiff.get(), 1, said) == 0) {
        if (file.words.empty()) {
            file.words = said;
        }
        return Refused(file, "a kind of TIFF libtiff's RGBA interface does not read");
    }
    const std::unique_ptr<TIFFRGBAImage, EndImage> begun(&image);
    if (image.width > HOLVANE_MAX_SIDE || image.height > HOLVANE_MAX_SIDE) {
        return SideTooLong(image.width, image.height);
    }
    const int orientation = image.orientation >= 1 && image.orientation <= 8 ? image.orientation : 1;
    image.req_orientation = image.orientation;  // as stored: turned here
    const bool turned = orientation >= 5;
    const std::uint32_t shownWidth = turned ? image.height : image.width;
    const std::uint32_t shownHeight = turned ? image.width : image.height;
    if (const std::int32_t measured = holvane_measure(shownWidth, shownHeight, &options);
        measured != HOLVANE_TEXT_WRITTEN) {
        return {measured, Refusal::kNone, {}, 0};
    }
    if (image.UaToAa != nullptr) {
        // libtiff premultiplies unassociated alpha through this table; as
        // the identity, it hands the samples over as stored, straight.
        for (std::size_t k = 0; k < 65536; ++k) {
            image.UaToAa[k] = static_cast<std::uint8_t>(k & 0xFF);
        }
    }
    Picture picture{&file, &image, orientation, image.alpha == EXTRASAMPLE_ASSOCALPHA, image.width, image.height,
                    BandRows(tiff.get(), image.height)};
    const bool whole = orientation >= 3;
    if (whole) {
        picture.bandRows = std::max<std::uint32_t>(image.height, 1);
    }
    const std::uint64_t bandBytes = std::uint64_t{picture.width} * picture.bandRows * 4;
    if (const std::uint64_t held = bandBytes + DecodedBytes(tiff.get()); held > kMostHeldWhole) {
        return {HOLVANE_NO_MEMORY, Refusal::kTooLarge,
                whole ? "turned by its orientation" : TIFFIsTiled(tiff.get()) != 0 ? "in tiles that tall" : "in strips that tall",
                held};
    }
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    if (TIFFIsTiled(tiff.get()) != 0 && compression == COMPRESSION_NONE) {
        // libtiff 4.5.0 refuses an uncompressed tile unless its read buffer,
        // which it rounds up to 1 KiB, is the tile's size: given one of
        // exactly that size, it reads each tile into it.
        const tmsize_t tileBytes = TIFFTileSize(tiff.get());
        if (tileBytes <= 0 || static_cast<std::uint64_t>(tileBytes) > kMostHeldWhole) {
            return Refused(file, "tiles of no size or too large");
        }
        tileBuffer = std::make_unique<unsigned char[]>(static_cast<std::size_t>(tileBytes));
        TIFFReadBufferSetup(tiff.get(), tileBuffer.get(), tileBytes);
    }
    if (picture.width > 0 && picture.height > 0) {
        picture.band = std::make_unique_for_overwrite<std::uint32_t[]>(static_cast<std::size_t>(bandBytes / 4));
        picture.row = std::make_unique_for_overwrite<unsigned char[]>(std::size_t{std::max(picture.width, picture.height)} * 4);
        if (whole && !ReadBand(picture, 0)) {
            return Refused(file, "its pixels could not be read");
        }
    }
    const holvane_pixels pixels{sizeof pixels, shownWidth, shownHeight, HOLVANE_PIXELS_RGBA, nullptr, 0, NextRow, &picture};
    const std::int32_t result = holvane_draw_pixels(&pixels, &sink, &options);
    if (result == HOLVANE_CALLBACK_FAILED && options.report != nullptr &&
        options.report->failed_side == HOLVANE_SIDE_BITMAP && picture.failed) {
        return Refused(file, "its pixels could not be read");
    }
    return {result, Refusal::kNone, {}, 0};
}

}  // namespace bmp2txt::decoders
