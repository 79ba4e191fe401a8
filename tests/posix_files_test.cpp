// The text and bitmap files on POSIX as users meet them: links that change
// while calls run, FIFOs, pipes and terminals as the text file, and the
// faults real file systems report (a failed read, a failed write-back).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "holvane/bmp2txt.h"
#include "support/bmp_writer.h"
#include "support/conversion.h"
#include "support/file_faults.h"

namespace holvane::testing {
namespace {

namespace fs = std::filesystem;

const Bytes kTwoByTwo = Picture24({{{255, 255, 255}, {255, 255, 255}}, {{0, 0, 0}, {0, 0, 0}}});
const std::string kTwoByTwoText = "  \n##\n";

struct PosixFiles : ::testing::Test {
    TempDir dir;
    fs::path bitmap = fs::canonical(dir.path) / "picture.bmp";
    fs::path text = fs::canonical(dir.path) / "picture.txt";
    void SetUp() override { WriteFile(bitmap, kTwoByTwo); }
    void TearDown() override { HolvaneClearFileFaults(); }
};

// Everything a descriptor holds now, without waiting for more.
std::string Drain(int descriptor) {
    std::string received;
    char buffer[4096];
    pollfd ready{descriptor, POLLIN, 0};
    while (::poll(&ready, 1, 200) > 0 && (ready.revents & POLLIN) != 0) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
    return received;
}

// The conversion in a child process, so that a call that would block for
// ever fails the test instead of hanging it. The child's exit status, or -1
// when it had to be killed.
int ConvertWithin(const fs::path& input, const fs::path& output, int seconds) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(static_cast<unsigned>(seconds));
        ::_exit(ConvertFiles(input, output));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PosixFiles, BitmapPathsThatCannotBeOpenedGive1Promptly) {
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir.path / "folder");
    for (const fs::path& input : {dir.path / "folder", dir.path / "fifo", fs::path("/dev/zero"),
                                  fs::path("/dev/urandom"), fs::path("/dev/null"), dir.path / "none" / "x.bmp"}) {
        EXPECT_EQ(ConvertFiles(input, text), HOLVANE_BITMAP_NOT_OPENED) << input;
        EXPECT_EQ(fs::file_size(text), 0u) << input;
    }
}

TEST_F(PosixFiles, TheTextFileNeverOverwritesTheBitmap) {
    fs::create_hard_link(bitmap, dir.path / "hard.txt");
    fs::create_symlink(bitmap, dir.path / "soft.txt");
    fs::create_symlink(dir.path, dir.path / "here");
    for (const fs::path& target : {bitmap, dir.path / "hard.txt", dir.path / "soft.txt",
                                   dir.path / "here" / "picture.bmp", dir.path / "." / "picture.bmp"}) {
        EXPECT_EQ(ConvertFiles(bitmap, target), HOLVANE_TEXT_NOT_WRITTEN) << target;
        const std::string kept = ReadFile(bitmap);
        EXPECT_EQ(Bytes(kept.begin(), kept.end()), kTwoByTwo) << target;
    }
    // A symbolic link as the bitmap, with the real file as the text.
    EXPECT_EQ(ConvertFiles(dir.path / "soft.txt", bitmap), HOLVANE_TEXT_NOT_WRITTEN);
    EXPECT_EQ(fs::file_size(bitmap), kTwoByTwo.size());
}

TEST_F(PosixFiles, DevicesThatCannotTakeTheTextGive3) {
    EXPECT_EQ(ConvertFiles(bitmap, "/dev/full"), HOLVANE_TEXT_NOT_WRITTEN);
}

TEST_F(PosixFiles, AReadOnlyTextFileGives3AndKeepsItsBytes) {
    // Root may write anything, so the attempt runs as an unprivileged user.
    WriteFile(text, Bytes(5, 'k'));
    fs::permissions(text, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir.path, fs::perms::all);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(100);
        }
        ::_exit(ConvertFiles(bitmap, text));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), HOLVANE_TEXT_NOT_WRITTEN);
    EXPECT_EQ(ReadFile(text), "kkkkk");
}

TEST_F(PosixFiles, AnUnwritableTextFileMeansTheBitmapIsNotRead) {
    // The bitmap is a FIFO nobody writes to: reading it would hang or fail.
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(ConvertFiles(dir.path / "fifo", dir.path / "none" / "x.txt"), HOLVANE_TEXT_NOT_WRITTEN);
}

TEST_F(PosixFiles, ALinkFlippedBetweenTheBitmapAndTheTextNeverLosesTheText) {
    // A symbolic link used as the bitmap path turns, again and again, from a
    // decoy bitmap to the text file itself. Whenever a call opens the text
    // file as its bitmap, it must see that before emptying anything.
    const fs::path decoy = dir.path / "decoy.bmp";
    const fs::path link = dir.path / "flipping.bmp";
    const fs::path spare = dir.path / "flipping.new";
    WriteFile(decoy, kTwoByTwo);
    WriteFile(text, Bytes(kTwoByTwoText.begin(), kTwoByTwoText.end()));
    fs::create_symlink(decoy, link);
    std::atomic<bool> done{false};
    std::thread flipper([&] {
        for (bool toText = true; !done.load(); toText = !toText) {
            fs::remove(spare);
            fs::create_symlink(toText ? text : decoy, spare);
            fs::rename(spare, link);
        }
    });
    const Utf16 link16 = ToUtf16(link.string());
    const Utf16 text16 = ToUtf16(text.string());
    int refused = 0;
    int written = 0;
    for (int call = 0; call < 2000; ++call) {
        const int result = ConvertPaths(link16.c_str(), text16.c_str());
        refused += result == HOLVANE_TEXT_NOT_WRITTEN;
        written += result == HOLVANE_TEXT_WRITTEN;
        const std::string left = ReadFile(text);
        if (left != kTwoByTwoText) {
            ADD_FAILURE() << "call " << call << " gave " << result << " and left '" << left << "'";
            break;
        }
    }
    done = true;
    flipper.join();
    EXPECT_EQ(refused + written, 2000) << "every call either drew the decoy or refused the text file";
}

TEST_F(PosixFiles, AFifoWithoutAReaderGives3AtOnce) {
    const fs::path fifo = dir.path / "art.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ConvertWithin(bitmap, fifo, 10), HOLVANE_TEXT_NOT_WRITTEN);
}

TEST_F(PosixFiles, FifosPipesAndTerminalsReceiveTheText) {
    // A FIFO with a reader.
    const fs::path fifo = dir.path / "art.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(ConvertFiles(bitmap, fifo), HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(Drain(reader), kTwoByTwoText);
    ::close(reader);

    // A pipe, named as a program names its own descriptors.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_EQ(ConvertFiles(bitmap, "/proc/self/fd/" + std::to_string(ends[1])), HOLVANE_TEXT_WRITTEN);
    ::close(ends[1]);
    EXPECT_EQ(Drain(ends[0]), kTwoByTwoText);
    ::close(ends[0]);

    // A terminal: its line discipline may turn each line end into CR LF.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    EXPECT_EQ(ConvertFiles(bitmap, ::ptsname(terminal)), HOLVANE_TEXT_WRITTEN);
    const std::string shown = Drain(terminal);
    EXPECT_TRUE(shown == kTwoByTwoText || shown == "  \r\n##\r\n") << "got '" << shown << "'";
    ::close(terminal);

    EXPECT_EQ(ConvertFiles(bitmap, "/dev/null"), HOLVANE_TEXT_WRITTEN);
}

TEST_F(PosixFiles, AWriteBackThatFailsAtCloseGives3AndAnEmptyText) {
    WriteFile(text, Bytes(40, 'z'));
    HolvaneFailClosesOf(text.c_str());
    EXPECT_EQ(ConvertFiles(bitmap, text), HOLVANE_TEXT_NOT_WRITTEN);
    HolvaneClearFileFaults();
    EXPECT_EQ(ReadFile(text), "");
}

TEST_F(PosixFiles, AReadErrorAnywhereInTheBitmapGives1AndAnEmptyText) {
    // Rows longer than the read window, so that errors strike mid-picture.
    std::vector<std::vector<Rgb>> rows(300, std::vector<Rgb>(400, {90, 90, 90}));
    const Bytes big = Picture24(rows);
    WriteFile(bitmap, big);
    for (long long from : {0LL, 13LL, 54LL, 1000LL, 200000LL, static_cast<long long>(big.size()) - 1}) {
        WriteFile(text, Bytes(40, 'z'));
        HolvaneFailReadsOf(bitmap.c_str(), from);
        EXPECT_EQ(ConvertFiles(bitmap, text), HOLVANE_BITMAP_NOT_OPENED) << "reads failing from byte " << from;
        HolvaneClearFileFaults();
        struct stat left {};
        ASSERT_EQ(::stat(text.c_str(), &left), 0);
        EXPECT_EQ(left.st_size, 0) << "reads failing from byte " << from;
        EXPECT_EQ(left.st_blocks, 0) << "room set aside for the text is given back; reads failing from " << from;
    }
    EXPECT_EQ(ConvertFiles(bitmap, text), HOLVANE_TEXT_WRITTEN);
}

}  // namespace
}  // namespace holvane::testing
