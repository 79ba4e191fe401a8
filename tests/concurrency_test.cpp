// Bitmap2Txt of the shipped library on many threads at once: each call has
// its own state, so every text is the picture's own, whatever runs beside
// it. Run under ThreadSanitizer by the tsan stage.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

#include "holvane/bmp2txt.h"
#include "support/bmp_writer.h"

namespace {

using holvane::testing::Bytes;
using holvane::testing::Rgb;

struct Picture {
    const char* name;
    Bytes file;
    std::string text;  // written by hand from the ramp "#M@HX$%+/;:=-,. "
};

// Covers both row orders, a palette and run-length data; three of the four share the same rows and
// so must give the same text.
std::vector<Picture> Pictures() {
    const Rgb black{0, 0, 0}, white{255, 255, 255}, grey{128, 128, 128};
    const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
    const std::vector<Rgb> palette{black, white, green};
    const std::vector<std::vector<std::uint8_t>> rows{{0, 1, 2, 1}, {2, 2, 0, 0}};
    holvane::testing::BmpLayout rle;
    rle.width = 4;
    rle.height = 2;
    rle.bitCount = 8;
    rle.compression = 1;
    rle.palette = palette;
    rle.pixels = holvane::testing::EncodeRle8(rows);
    // Black, white and mid grey fall on the first, last and ninth characters of the ramp: 128 / 16
    // = 8, counted from 0, is '/'.
    return {
        {"rgb24", holvane::testing::Picture24({{black, white, grey}, {blue, red, green}}), "# /\nMX;\n"},
        {"pal8", holvane::testing::Picture8(palette, rows), "# ; \n;;##\n"},
        {"pal8-top-down", holvane::testing::Picture8(palette, rows, true), "# ; \n;;##\n"},
        {"rle8", holvane::testing::WriteBmp(rle), "# ; \n;;##\n"},
    };
}

std::u16string Utf16(const std::filesystem::path& path) {
    const std::string name = path.string();
    return std::u16string(name.begin(), name.end());  // ASCII names
}

// A missing file reads as an empty string, so an empty result does not tell the two apart.
std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder of its own, removed with everything in it.
struct Folder {
    std::filesystem::path path;
    Folder() {
        std::string name = (std::filesystem::temp_directory_path() / "holvane-concurrency-XXXXXX").string();
        // mkdtemp writes the name it chose over the X's in place, so `name` has to be a writable
        // string and is only then kept as the path.
        if (::mkdtemp(name.data()) == nullptr) {
            throw std::filesystem::filesystem_error("mkdtemp", name, std::error_code(errno, std::generic_category()));
        }
        path = name;
    }
    ~Folder() { std::filesystem::remove_all(path); }
    // A copy's destructor would remove the folder while the first object still uses it.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

std::filesystem::path BitmapPath(const Folder& folder, const char* name) {
    std::filesystem::path path = folder.path / name;
    path += ".bmp";
    return path;
}

std::filesystem::path TextPath(const Folder& folder, int thread) {
    std::filesystem::path path = folder.path / std::to_string(thread);
    path += ".txt";
    return path;
}

struct Fault {
    const char* picture;
    int32_t result;
    std::string text;
};

// Every thread converts every picture, in its own order, many times, all
// starting at once; some read one bitmap while others read it too.
TEST(Concurrency, ManyThreadsEachGetTheirPicturesText) {
    const Folder folder;
    const std::vector<Picture> pictures = Pictures();
    for (const Picture& picture : pictures) {
        // The stream is a temporary, closed at the end of the statement, so each bitmap is
        // complete on disk before a thread starts.
        std::ofstream(BitmapPath(folder, picture.name), std::ios::binary)
            .write(reinterpret_cast<const char*>(picture.file.data()), static_cast<std::streamsize>(picture.file.size()));
    }
    constexpr int kThreads = 16;
    constexpr int kRounds = 25;
    std::latch start(kThreads);
    // Each thread adds only to its own entry and the outer vector keeps its size, so no lock is
    // needed; the entries are read after the joins.
    std::vector<std::vector<Fault>> faults(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                // Thread 3 begins with picture 3, then 0, 1 and 2. With 16 threads and four
                // pictures, threads 3, 7, 11 and 15 begin on the same bitmap.
                const Picture& picture = pictures[static_cast<std::size_t>(t + round) % pictures.size()];
                const std::filesystem::path text = TextPath(folder, t);
                const std::u16string bitmapName = Utf16(BitmapPath(folder, picture.name));
                const std::u16string textName = Utf16(text);
                const int32_t result = Bitmap2Txt(bitmapName.c_str(), textName.c_str());
                const std::string got = Read(text);
                // One text path serves all rounds of a thread, so a text left longer by the round
                // before, 10 bytes against 8 for rgb24, would show up here as well.
                if (result != HOLVANE_TEXT_WRITTEN || got != picture.text) {
                    faults[static_cast<std::size_t>(t)].push_back({picture.name, result, got});
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        for (const Fault& fault : faults[static_cast<std::size_t>(t)]) {
            ADD_FAILURE() << "thread " << t << ", " << fault.picture << ": " << fault.result << " \"" << fault.text << "\"";
        }
    }
}

// Failures on some threads leave the others' conversions alone.
TEST(Concurrency, FailuresBesideConversionsStayTheirOwn) {
    const Folder folder;
    const Picture picture = Pictures()[0];
    std::ofstream(folder.path / "good.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.file.data()), static_cast<std::streamsize>(picture.file.size()));
    Bytes truncated = picture.file;
    // A row of three pixels is 9 bytes and 3 of padding, so dropping 6 removes the padding and one
    // whole pixel; dropping 3 would lose padding only.
    truncated.resize(truncated.size() - 6);  // into the top row's pixels
    std::ofstream(folder.path / "short.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(truncated.data()), static_cast<std::streamsize>(truncated.size()));
    constexpr int kThreads = 12;
    std::latch start(kThreads);
    // Separate int elements can be written from separate threads without a lock, which would not
    // hold for a vector of bool.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Even threads convert the whole bitmap and odd ones the cut one, so six of each run
            // side by side.
            const bool good = t % 2 == 0;
            const std::u16string bitmap = Utf16(folder.path / (good ? "good.bmp" : "short.bmp"));
            const std::filesystem::path text = TextPath(folder, t);
            const std::u16string textName = Utf16(text);
            start.arrive_and_wait();
            for (int round = 0; round < 20; ++round) {
                const int32_t result = Bitmap2Txt(bitmap.c_str(), textName.c_str());
                // A failed call must also leave no text: malformed with anything in the file
                // counts as wrong.
                const bool right = good ? result == HOLVANE_TEXT_WRITTEN && Read(text) == picture.text
                                        : result == HOLVANE_BITMAP_MALFORMED && Read(text).empty();
                wrong[static_cast<std::size_t>(t)] += right ? 0 : 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

}  // namespace
