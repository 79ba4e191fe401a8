// GIF through giflib: the first frame, read record by record (never
// DGifSlurp, which decodes every frame), composed onto the logical screen.
// The screen's pixels outside the frame, and the frame's pixels of its
// graphic control extension's transparent index, are transparent (alpha 0),
// laid over the background by the drawing library. A first frame that
// passes the screen's edge enlarges the screen, as browsers do. The frame's
// rows stream as they are decompressed; an interlaced frame comes in four
// passes, so its indexes (a byte a pixel) are held whole, within
// kMostHeldWhole. The screen's rows outside the frame are one transparent
// row handed over again and again, never stored.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "decoders.h"

namespace bmp2txt::decoders {
namespace {

struct CloseGif {
    void operator()(GifFileType* gif) const noexcept { DGifCloseFile(gif, nullptr); }
};

int ReadGif(GifFileType* gif, GifByteType* buffer, int size) {
    Input& input = *static_cast<Input*>(gif->UserData);
    return static_cast<int>(ReadNext(input, buffer, static_cast<std::size_t>(size)));
}

Decoded Refused(const Input& input, int error) {
    if (input.failed) {
        return {HOLVANE_CALLBACK_FAILED, Refusal::kReadFailed, {}, 0};
    }
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM) {
        return {HOLVANE_NO_MEMORY, Refusal::kTooLarge, GifErrorString(error), 0};
    }
    const char* words = GifErrorString(error);
    return {HOLVANE_BITMAP_MALFORMED, Refusal::kMalformed,
            words != nullptr ? words : "giflib's error " + std::to_string(error), 0};
}

// The graphic control extensions before the first frame (the last one
// holds for it): its transparent index, or NO_TRANSPARENT_COLOR. Every
// other extension is read past.
bool ReadToFrame(GifFileType* gif, int& transparent) {
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            return false;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            return DGifGetImageDesc(gif) == GIF_OK;
        }
        if (type == TERMINATE_RECORD_TYPE) {
            gif->Error = D_GIF_ERR_NO_IMAG_DSCR;
            return false;
        }
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
            return false;
        }
        GraphicsControlBlock control{};
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
            DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
            transparent = control.TransparentColor;
        }
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                return false;
            }
        }
    }
}

// What the drawing library is handed: grey when every colour the frame
// can have is, alpha when some pixel is transparent.
struct Layout {
    std::uint32_t format;  // HOLVANE_PIXELS_*
    std::size_t channels;
};

struct Gif {
    std::unique_ptr<GifFileType, CloseGif> file;
    Layout layout{};
    unsigned char colours[256][4] = {};  // RGBA by index; indexes past the table are opaque black
    std::uint32_t left = 0;              // the frame on the screen
    std::uint32_t top = 0;
    std::uint32_t frameWidth = 0;
    std::uint32_t frameHeight = 0;
    std::unique_ptr<GifPixelType[]> indexes;  // one row, or an interlaced frame whole
    bool interlaced = false;
    std::unique_ptr<unsigned char[]> outside;  // a screen row outside the frame
    std::unique_ptr<unsigned char[]> row;      // a screen row across it
    bool failed = false;                       // giflib refused a row
};

// The frame's colour table (its own, else the screen's) by index; without
// either, the indexes are greys.
void ReadColours(Gif& gif, int transparent) {
    const ColorMapObject* table = gif.file->Image.ColorMap != nullptr ? gif.file->Image.ColorMap : gif.file->SColorMap;
    for (int k = 0; k < 256; ++k) {
        unsigned char* colour = gif.colours[k];
        if (table == nullptr) {
            colour[0] = colour[1] = colour[2] = static_cast<unsigned char>(k);
        } else if (k < table->ColorCount) {
            colour[0] = table->Colors[k].Red;
            colour[1] = table->Colors[k].Green;
            colour[2] = table->Colors[k].Blue;
        }
        colour[3] = k == transparent ? 0 : 255;
    }
}

Layout LayoutFor(const Gif& gif, bool alpha) {
    const bool grey = std::all_of(std::begin(gif.colours), std::end(gif.colours), [](const unsigned char* colour) {
        return colour[0] == colour[1] && colour[1] == colour[2];
    });
    if (grey) {
        return alpha ? Layout{HOLVANE_PIXELS_GRAY_ALPHA, 2} : Layout{HOLVANE_PIXELS_GRAY, 1};
    }
    return alpha ? Layout{HOLVANE_PIXELS_RGBA, 4} : Layout{HOLVANE_PIXELS_RGB, 3};
}

// The frame's rows in the order an interlaced GIF stores them: every 8th
// from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
bool ReadInterlaced(Gif& gif) {
    constexpr std::uint32_t kStart[] = {0, 4, 2, 1};
    constexpr std::uint32_t kStep[] = {8, 8, 4, 2};
    const std::size_t width = gif.frameWidth;
    for (int pass = 0; pass < 4; ++pass) {
        for (std::uint32_t y = kStart[pass]; y < gif.frameHeight; y += kStep[pass]) {
            if (DGifGetLine(gif.file.get(), gif.indexes.get() + y * width, static_cast<int>(width)) == GIF_ERROR) {
                return false;
            }
        }
    }
    return true;
}

int NextRow(void* context, std::uint32_t row, const void** pixels) {
    Gif& gif = *static_cast<Gif*>(context);
    if (row < gif.top || row - gif.top >= gif.frameHeight || gif.frameWidth == 0) {
        *pixels = gif.outside.get();
        return 0;
    }
    const std::size_t width = gif.frameWidth;
    const GifPixelType* indexes = gif.indexes.get();
    if (gif.interlaced) {
        indexes += (row - gif.top) * width;
    } else if (DGifGetLine(gif.file.get(), gif.indexes.get(), static_cast<int>(width)) == GIF_ERROR) {
        gif.failed = true;
        return 1;
    }
    const std::size_t channels = gif.layout.channels;
    unsigned char* out = gif.row.get() + gif.left * channels;
    if (channels == 2) {
        for (std::size_t x = 0; x < width; ++x, out += 2) {
            out[0] = gif.colours[indexes[x]][0];
            out[1] = gif.colours[indexes[x]][3];
        }
    } else {
        for (std::size_t x = 0; x < width; ++x, out += channels) {
            std::memcpy(out, gif.colours[indexes[x]], channels);  // grey's one byte is red, which is grey
        }
    }
    *pixels = gif.row.get();
    return 0;
}

}  // namespace

Decoded DecodeGif(Input& input, const holvane_sink& sink, const holvane_draw_options& options) {
    const auto owned = std::make_unique<Gif>();
    Gif& gif = *owned;
    int error = D_GIF_SUCCEEDED;
    gif.file.reset(DGifOpen(&input, ReadGif, &error));
    if (!gif.file) {
        return Refused(input, error);
    }
    GifFileType* file = gif.file.get();
    int transparent = NO_TRANSPARENT_COLOR;
    if (!ReadToFrame(file, transparent)) {
        return Refused(input, file->Error);
    }
    const GifImageDesc& frame = file->Image;
    gif.left = static_cast<std::uint32_t>(frame.Left);
    gif.top = static_cast<std::uint32_t>(frame.Top);
    gif.frameWidth = static_cast<std::uint32_t>(frame.Width);
    gif.frameHeight = static_cast<std::uint32_t>(frame.Height);
    gif.interlaced = frame.Interlace;
    const std::uint32_t width = std::max(static_cast<std::uint32_t>(file->SWidth), gif.left + gif.frameWidth);
    const std::uint32_t height = std::max(static_cast<std::uint32_t>(file->SHeight), gif.top + gif.frameHeight);
    if (const std::int32_t measured = holvane_measure(width, height, &options); measured != HOLVANE_TEXT_WRITTEN) {
        return {measured, Refusal::kNone, {}, 0};
    }
    ReadColours(gif, transparent);
    const bool covered = gif.left == 0 && gif.top == 0 && gif.frameWidth == width && gif.frameHeight == height;
    gif.layout = LayoutFor(gif, (transparent >= 0 && transparent < 256) || !covered);
    const std::uint64_t frameBytes = std::uint64_t{gif.frameWidth} * gif.frameHeight;
    if (gif.interlaced && frameBytes > kMostHeldWhole) {
        return {HOLVANE_NO_MEMORY, Refusal::kTooLarge, "interlaced", frameBytes};
    }
    const std::size_t rowBytes = std::size_t{width} * gif.layout.channels;
    gif.outside = std::make_unique<unsigned char[]>(rowBytes);  // zeros: transparent
    gif.row = std::make_unique<unsigned char[]>(rowBytes);
    gif.indexes = std::make_unique_for_overwrite<GifPixelType[]>(gif.interlaced ? frameBytes : gif.frameWidth);
    if (gif.interlaced && frameBytes > 0 && !ReadInterlaced(gif)) {
        return Refused(input, file->Error);
    }
    const holvane_pixels pixels{sizeof pixels, width, height, gif.layout.format, nullptr, 0, NextRow, &gif};
    const std::int32_t result = holvane_draw_pixels(&pixels, &sink, &options);
    if (result == HOLVANE_CALLBACK_FAILED && (gif.failed || input.failed) && options.report != nullptr &&
        options.report->failed_side == HOLVANE_SIDE_BITMAP) {
        return Refused(input, file->Error);
    }
    return {result, Refusal::kNone, {}, 0};
}

}  // namespace bmp2txt::decoders
