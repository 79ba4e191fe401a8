// Every entry of the drawing library from many threads at once.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "holvane/draw.h"
#include "support/bmp_writer.h"
#include "support/conversion.h"
#include "support/draw_entries.h"

namespace holvane::testing {
namespace {

TEST(Entries, FromManyThreadsAtOnce) {
    const std::vector<Case> corpus = Corpus();
    std::vector<Drawn> expected;
    for (const Case& test : corpus) {
        expected.push_back(ThroughBitmap2Txt(test.file));
    }
    TempDir dir;
    for (std::size_t index = 0; index < corpus.size(); ++index) {
        WriteFile(dir.path / (std::to_string(index) + ".bmp"), corpus[index].file);
    }
    std::vector<std::thread> threads;
    std::vector<int> faults(16, 0);
    for (std::size_t thread = 0; thread < faults.size(); ++thread) {
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 10; ++round) {
                for (std::size_t index = 0; index < corpus.size(); ++index) {
                    const Case& test = corpus[index];
                    char* text = nullptr;
                    size_t length = 0;
                    const int memory = holvane_draw_memory(test.file.data(), test.file.size(), &text, &length, nullptr);
                    faults[thread] += memory != expected[index].result ||
                                      (memory == HOLVANE_TEXT_WRITTEN && std::string(text, length) != expected[index].text);
                    holvane_free(text);
                    ShortReads reads{&test.file, 777, 0, 0};
                    std::string streamed;
                    const holvane_source source{HOLVANE_LENGTH_UNKNOWN, ReadShort, &reads};
                    const holvane_sink sink{AppendTo, &streamed};
                    const int callbacks = holvane_draw(&source, &sink, nullptr);
                    faults[thread] += callbacks != expected[index].result ||
                                      (callbacks == HOLVANE_TEXT_WRITTEN && streamed != expected[index].text);
                    const std::filesystem::path out = dir.path / (std::to_string(thread) + ".txt");
                    const int bitmap = ::open((dir.path / (std::to_string(index) + ".bmp")).c_str(), O_RDONLY);
                    const int written = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                    const int descriptors = holvane_draw_fd(bitmap, written, nullptr);
                    ::close(bitmap);
                    ::close(written);
                    faults[thread] += descriptors != expected[index].result ||
                                      (descriptors == HOLVANE_TEXT_WRITTEN && ReadFile(out) != expected[index].text);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::count(faults.begin(), faults.end(), 0), static_cast<long>(faults.size()));
}

}  // namespace
}  // namespace holvane::testing
