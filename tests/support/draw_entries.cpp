/*
 * Builds bitmaps in memory and supplies the structs and callbacks that tests hand to the drawing
 * library. Corpus mixes files that draw with files that fail, and ThroughBitmap2Txt runs one of
 * them through real files, giving a result and text to compare against. ReadShort and AppendTo
 * keep their state behind the context pointer, so tests share nothing through globals.
 */
#include "support/draw_entries.h"

#include <algorithm>
#include <cstring>

#include "holvane/bmp2txt.h"
#include "support/conversion.h"

namespace holvane::testing {

std::vector<Case> Corpus() {
    const std::vector<std::vector<Rgb>> colours = {
        {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
        {{128, 128, 128}, {16, 16, 16}, {240, 240, 240}, {60, 120, 180}, {1, 2, 3}},
        {{200, 10, 90}, {90, 200, 10}, {10, 90, 200}, {33, 66, 99}, {250, 5, 125}}};
    const std::vector<std::vector<std::uint8_t>> indexes = {{0, 1, 2, 3, 3, 3, 3}, {7, 7, 7, 7, 0, 1, 2}, {5, 4, 3, 2, 1, 0, 15}};
    const Bytes rle = PictureRle8(GreyPalette(16), indexes);
    Bytes deep = Picture24(colours);
    Put16(deep, 28, 32);  // a kind Bitmap2Txt does not draw
    Bytes truncated = Picture24(colours);
    truncated.resize(truncated.size() - 5);
    // A row takes 70000 * 3 = 210000 bytes, which is what makes it outgrow a read window.
    Bytes wide = Picture24(std::vector<std::vector<Rgb>>(2, std::vector<Rgb>(70000, Rgb{90, 90, 90})));
    return {{"rgb", Picture24(colours)},
            {"rgb_top_down", Picture24(colours, true)},
            {"indexed", Picture8(GreyPalette(16), indexes)},
            {"indexed_top_down", Picture8(GreyPalette(16), indexes, true)},
            {"rle8", rle},
            {"wider_than_a_window", wide},
            {"not_drawn", deep},
            {"truncated", truncated},
            {"not_a_bmp", Bytes{'P', '6', '\n', '1', ' ', '1'}},
            {"empty", Bytes{}}};
}

Drawn ThroughBitmap2Txt(const Bytes& file) {
    TempDir dir;
    WriteFile(dir.path / "in.bmp", file);
    const int result = holvane_bitmap2txt_utf8((dir.path / "in.bmp").c_str(), (dir.path / "out.txt").c_str());
    // The text is read while `dir` is still alive; its destructor then removes both files.
    return {result, ReadFile(dir.path / "out.txt")};
}

// Options not set here stay 0. The struct holds only the pointer, so the report must outlive it.
holvane_draw_options OptionsWith(holvane_draw_report* report) {
    holvane_draw_options options{};
    options.size = sizeof options;
    options.report = report;
    return options;
}

holvane_draw_report EmptyReport() {
    holvane_draw_report report{};
    report.size = sizeof report;
    return report;
}

Bytes BlackWhite() { return Picture24({{{0, 0, 0}, {255, 255, 255}}}); }

int ReadShort(void* context, uint64_t offset, void* buffer, size_t size, size_t* got) {
    auto& source = *static_cast<ShortReads*>(context);
    *got = 0;
    // A read at or past the end succeeds with 0 bytes. Returning here also keeps the subtraction
    // below from wrapping.
    if (offset >= source.file->size()) {
        return 0;
    }
    std::size_t take = std::min<std::size_t>({size, source.most, static_cast<std::size_t>(source.file->size() - offset)});
    // With shortAt 100, a 64-byte read at offset 90 gives 10 bytes; the next, at 100, is not cut,
    // so reading can go on.
    if (source.shortAt > offset && source.shortAt - offset < take) {
        take = static_cast<std::size_t>(source.shortAt - offset);  // ends just before shortAt
    }
    std::memcpy(buffer, source.file->data() + offset, take);
    *got = take;
    // Counts bytes given, not bytes asked for, and a later read further back leaves it as it is.
    source.furthest = std::max<std::uint64_t>(source.furthest, offset + take);
    return 0;
}

int AppendTo(void* context, const char* bytes, size_t size) {
    static_cast<std::string*>(context)->append(bytes, size);
    return 0;
}

}  // namespace holvane::testing
