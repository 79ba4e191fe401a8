// The conversion done literally, as a baseline for the benchmark: the whole
// file into one buffer, then one fputc per character. Only for bitmaps with
// a 40-byte header, a full colour table and rows right after it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// Reads both headers and then everything after them, takes width, height and bit count from the
// info header, and checks that colour table and rows fit in what was read before indexing any of
// it. The exit status tells failures apart: 64 usage, 1 open, 2 short data, 234 a bit count other
// than 8 or 24.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: reference_bmp2txt INPUT.bmp OUTPUT.txt\n");
        return 64;
    }
    std::FILE* text = std::fopen(argv[2], "w");
    std::FILE* bitmap = std::fopen(argv[1], "rb");
    if (text == nullptr || bitmap == nullptr) {
        return 1;
    }
    std::fseek(bitmap, 0, SEEK_END);
    const long length = std::ftell(bitmap);
    std::fseek(bitmap, 0, SEEK_SET);
    std::uint8_t fileHeader[14];
    std::uint8_t infoHeader[40];
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
    if (std::fread(fileHeader, 1, 14, bitmap) != 14 || std::fread(infoHeader, 1, 40, bitmap) != 40) {
        return 2;
    }
    const std::size_t rest = std::fread(buffer.data(), 1, static_cast<std::size_t>(length - 54), bitmap);
    std::fclose(bitmap);
    auto field = [&](int at, int size) {
        std::uint32_t value = 0;
        // Little-endian, so the highest byte goes in first: 80 02 00 00 gives 0x280, 640. Offsets
        // count from the info header, not the file.
        for (int i = size - 1; i >= 0; --i) value = value << 8 | infoHeader[at + i];
        return value;
    };
    const auto width = static_cast<std::int32_t>(field(4, 4));
    const auto height = static_cast<std::int32_t>(field(8, 4));
    const auto bits = static_cast<std::int32_t>(field(14, 2));
    const std::int32_t bytes = width * bits / 8;
    // Rows are padded to four bytes: 5 pixels of 24 bits take 15 bytes, stride 16.
    const std::int32_t stride = bytes % 4 == 0 ? bytes : (bytes / 4 + 1) * 4;
    const std::size_t tableBytes = bits == 8 ? 1024 : 0;
    if (tableBytes + static_cast<std::size_t>(stride) * static_cast<std::size_t>(height) > rest) {
        return 2;
    }
    const char* ramp = "#M@HX$%+/;:=-,. ";
    // Rows are stored bottom first, so the last one is the picture's top line.
    for (std::int32_t row = height - 1; row >= 0; --row) {
        const std::uint8_t* pixel = buffer.data() + tableBytes + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride);
        for (std::int32_t x = 0; x < width; ++x) {
            int red, green, blue;
            if (bits == 8) {
                const std::uint8_t* entry = buffer.data() + 4 * pixel[x];
                blue = entry[0], green = entry[1], red = entry[2];
            } else if (bits == 24) {
                blue = pixel[3 * x], green = pixel[3 * x + 1], red = pixel[3 * x + 2];
            } else {
                std::fclose(text);
                return 234;
            }
            // The weights add up to 100, so brightness stays within 0 to 255 and the shift within
            // the ramp's 16 characters: pure red gives 76, index 4, 'X'.
            const int brightness = (30 * red + 59 * green + 11 * blue) / 100;
            std::fputc(ramp[brightness >> 4], text);
        }
        std::fputc('\n', text);
    }
    std::fclose(text);
    return 0;
}
