// Room set aside for a text on disk is never far ahead of what was written:
// a run stopped midway holds no room for the rest of a large text.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "holvane/draw.h"
#include "support/bmp_writer.h"
#include "support/conversion.h"

namespace holvane::testing {
namespace {

TEST(Reservation, AKilledDrawingHoldsLittleMoreThanItWrote) {
    TempDir dir;
    // 16000 x 16000 characters of RLE that draws nothing: 256 MB of text
    // from a file of a few bytes.
    BmpLayout layout;
    layout.width = 16000;
    layout.height = 16000;
    layout.bitCount = 8;
    layout.compression = 1;
    layout.palette = GreyPalette(2);
    layout.pixels = {0, 1};
    WriteFile(dir.path / "in.bmp", WriteBmp(layout));
    const auto textPath = dir.path / "out.txt";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int bitmap = ::open((dir.path / "in.bmp").c_str(), O_RDONLY);
        const int text = ::open(textPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::_exit(holvane_draw_fd(bitmap, text, nullptr) == HOLVANE_TEXT_WRITTEN ? 0 : 1);
    }
    struct stat info {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((::stat(textPath.c_str(), &info) != 0 || info.st_size < (16 << 20)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(::stat(textPath.c_str(), &info), 0);
    const auto held = static_cast<std::int64_t>(info.st_blocks) * 512;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        GTEST_SKIP() << "the drawing ended before it could be stopped";
    }
    EXPECT_LE(held - info.st_size, std::int64_t{16} << 20)
        << "the file shows " << info.st_size << " bytes and holds " << held;
}

}  // namespace
}  // namespace holvane::testing
