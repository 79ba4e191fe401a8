// The text and bitmap files on POSIX as users meet them: links that change
// while calls run, FIFOs, pipes and terminals as the text file, and the
// faults real file systems report (a failed read, a failed write-back).
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// Runs `body` in a child process, so that a limit, a user or a signal can
// be tried without touching the test itself, and a call that would block
// for ever fails instead of hanging. What `body` returned (a result: 999
// travels as exit status 0), or -1 when a signal ended the child.
template <class Body>
int InChild(Body body, int seconds = 30) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(static_cast<unsigned>(seconds));
        const int value = body();
        ::_exit(value == HOLVANE_TEXT_WRITTEN ? 0 : value);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status) == 0 ? HOLVANE_TEXT_WRITTEN : WEXITSTATUS(status);
}

int ConvertWithin(const fs::path& input, const fs::path& output, int seconds) {
    return InChild([&] { return ConvertFiles(input, output); }, seconds);
}

// Drops root, so that permissions count; false when that failed.
bool AsUnprivilegedUser() { return ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0); }

// A picture whose text (3 MB) takes many writes and outlasts a pipe's buffer.
Bytes LargePicture() {
    std::vector<std::vector<Rgb>> rows(1500, std::vector<Rgb>(2000));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            const auto level = static_cast<std::uint8_t>((x + y) % 256);
            rows[y][x] = {level, level, level};
        }
    }
    return Picture24(rows);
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

TEST_F(PosixFiles, ABitmapThatCannotBeReadIsStillNeverEmptiedAsTheText) {
    // Anyone may write the bitmap, nobody read it: it does not open, and
    // yet it is the very file named as the text, directly or linked.
    fs::create_hard_link(bitmap, dir.path / "linked.txt");
    fs::permissions(bitmap, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
    fs::permissions(dir.path, fs::perms::all);
    for (const fs::path& target : {bitmap, dir.path / "linked.txt"}) {
        const int result = InChild([&] { return AsUnprivilegedUser() ? ConvertFiles(bitmap, target) : 100; });
        EXPECT_EQ(result, HOLVANE_TEXT_NOT_WRITTEN) << target;
        EXPECT_EQ(ReadFile(bitmap), std::string(kTwoByTwo.begin(), kTwoByTwo.end())) << target;
    }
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

TEST_F(PosixFiles, AReaderThatLeavesGives3NotADeathBySigpipe) {
    WriteFile(bitmap, LargePicture());
    const fs::path fifo = dir.path / "art.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int result = InChild([&] {
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        std::thread leaver([reader] {
            // A little of the text, then gone, as `head -c 100` would.
            std::size_t taken = 0;
            char buffer[100];
            pollfd ready{reader, POLLIN, 0};
            while (taken < sizeof buffer && ::poll(&ready, 1, 5000) > 0) {
                const ssize_t got = ::read(reader, buffer, sizeof buffer - taken);
                taken += got > 0 ? static_cast<std::size_t>(got) : 0;
            }
            ::close(reader);
        });
        const int converted = ConvertFiles(bitmap, fifo);
        leaver.join();
        return converted;
    });
    EXPECT_EQ(result, HOLVANE_TEXT_NOT_WRITTEN) << "-1: the process died by a signal";
}

TEST_F(PosixFiles, ATextPastTheFileSizeLimitGives3NotADeathBySigxfsz) {
    WriteFile(bitmap, LargePicture());
    WriteFile(text, Bytes(40, 'z'));
    const int result = InChild([&] {
        const rlimit limit{100 << 10, 100 << 10};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? ConvertFiles(bitmap, text) : 100;
    });
    EXPECT_EQ(result, HOLVANE_TEXT_NOT_WRITTEN) << "-1: the process died by a signal";
    EXPECT_EQ(fs::file_size(text), 0u);
    // Within the limit, the same limit changes nothing.
    WriteFile(bitmap, kTwoByTwo);
    EXPECT_EQ(InChild([&] {
                  const rlimit limit{100 << 10, 100 << 10};
                  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? ConvertFiles(bitmap, text) : 100;
              }),
              HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(ReadFile(text), kTwoByTwoText);
}

// Closes every descriptor of this process open on `file`; false when there
// was none.
bool CloseEveryDescriptorOf(const fs::path& file) {
    std::vector<int> open;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code unreadable;
        if (fs::read_symlink(entry.path(), unreadable) == file) {
            open.push_back(std::stoi(entry.path().filename().string()));
        }
    }
    for (const int descriptor : open) {
        ::close(descriptor);
    }
    return !open.empty();
}

TEST_F(PosixFiles, AThreadCancelledInACallLeavesTheProcessAndNoPartialText) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer takes the unwinding of a cancelled thread for a stack overflow";
#endif
    WriteFile(bitmap, LargePicture());
    ASSERT_EQ(ConvertFiles(bitmap, text), HOLVANE_TEXT_WRITTEN);
    const std::string whole = ReadFile(text);
    constexpr int kAttempts = 20;
    // The child's exit status: the attempts in which the C library could not
    // unwind the thread at all, or 100 + the attempt that left a partial text.
    const int result = InChild([&]() -> int {
        int notUnwound = 0;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            pthread_t converter;
            auto* paths = new std::pair<Utf16, Utf16>(PathToUtf16(bitmap), PathToUtf16(text));
            ::pthread_create(&converter, nullptr, [](void* given) -> void* {
                const auto* names = static_cast<std::pair<Utf16, Utf16>*>(given);
                for (;;) {
                    ConvertPaths(names->first.c_str(), names->second.c_str());
                }
            }, paths);
            ::usleep(static_cast<useconds_t>(1000 + 700 * attempt));
            ::pthread_cancel(converter);
            ::pthread_join(converter, nullptr);
            delete paths;
            // A text still open means that no destructor of the call ran:
            // glibc found no unwind table where it acted on the cancellation
            // and jumped to the thread's start over every frame, ours too.
            const bool unwound = !CloseEveryDescriptorOf(text);
            CloseEveryDescriptorOf(bitmap);
            const std::string left = ReadFile(text);
            if (!left.empty() && left != whole) {
                if (unwound) {
                    return 100 + attempt;
                }
                ++notUnwound;
                // The next attempt may be cancelled before it empties the text.
                WriteFile(text, Bytes(whole.begin(), whole.end()));
            }
        }
        return notUnwound == 0 ? HOLVANE_TEXT_WRITTEN : notUnwound;
    });
    ASSERT_TRUE(result == HOLVANE_TEXT_WRITTEN || (result > 0 && result < 100))
        << "got " << result << "; wanted 999 (-1: the process died; 100 + N: attempt N left a partial text)";
#if defined(HOLVANE_TESTS_UNDER_EMULATOR)
    // qemu-user acts on a pending signal whenever an emulated kernel helper
    // returns, and armel's C library calls one (cmpxchg) from its atomic
    // helper, which has no unwind table, as it leaves asynchronous
    // cancellation after each read or write. A processor takes a signal there
    // only when an interrupt lands in those few instructions.
    if (result != HOLVANE_TEXT_WRITTEN) {
        EXPECT_LT(result, kAttempts / 2) << "most attempts must be judged";
        std::cout << "[ NOTE     ] " << result << " of " << kAttempts
                  << " cancellations acted on where the emulator's C library cannot unwind; not judged\n";
    }
#else
    EXPECT_EQ(result, HOLVANE_TEXT_WRITTEN) << result << " of " << kAttempts
                                            << " cancellations left a partial text without unwinding the call";
#endif
}

TEST_F(PosixFiles, ACancellationArrivingAsTheBitmapClosesIsActedOnOnceTheCallHasReturned) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer takes the unwinding of a cancelled thread for a stack overflow";
#endif
    // The bitmap is closed last, by a destructor, which cannot unwind: the
    // cancellation must wait for the next cancellation point of the caller.
    WriteFile(bitmap, kTwoByTwo);
    const int result = InChild([&]() -> int {
        HolvaneCancelInClosesOf(bitmap.c_str());
        static int converted = -1;
        static const Utf16 bitmapPath = PathToUtf16(bitmap);
        static const Utf16 textPath = PathToUtf16(text);
        pthread_t converter;
        ::pthread_create(&converter, nullptr, [](void*) -> void* {
            converted = ConvertPaths(bitmapPath.c_str(), textPath.c_str());
            ::pthread_testcancel();
            return nullptr;
        }, nullptr);
        void* ended = nullptr;
        ::pthread_join(converter, &ended);
        return ended == PTHREAD_CANCELED ? converted : 100;
    });
    EXPECT_EQ(result, HOLVANE_TEXT_WRITTEN) << "-1: the process died; 100: the thread was never cancelled";
}

TEST_F(PosixFiles, NoDescriptorLeftForTheWriteBackCheckGives3AndKeepsTheText) {
    WriteFile(text, Bytes(40, 'z'));
    const int result = InChild([&] {
        // Room for the bitmap and the text, and not one descriptor more.
        const int lowest = ::dup(0);
        ::close(lowest);
        const rlimit limit{static_cast<rlim_t>(lowest + 2), static_cast<rlim_t>(lowest + 2)};
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 ? ConvertFiles(bitmap, text) : 100;
    });
    EXPECT_EQ(result, HOLVANE_TEXT_NOT_WRITTEN);
    EXPECT_EQ(ReadFile(text), std::string(40, 'z'));
}

TEST_F(PosixFiles, ATextThatCannotBeEmptiedAfterAFailureGives3) {
    // The picture fails part way, and the text keeps what was written: the
    // result must not pass that for a bitmap's own fault.
    const Bytes big = LargePicture();
    WriteFile(bitmap, big);
    HolvaneFailReadsOf(bitmap.c_str(), static_cast<long long>(big.size()) - 1000);
    HolvaneFailTruncatesOf(text.c_str());
    EXPECT_EQ(ConvertFiles(bitmap, text), HOLVANE_TEXT_NOT_WRITTEN);
}

TEST_F(PosixFiles, AFileUnderALeaseIsWaitedForNotRefused) {
    // Another process holds a lease on the text (as an NFS delegation or a
    // Samba oplock would) and gives it back when the kernel asks.
    WriteFile(text, Bytes(40, 'z'));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::alarm(20);
        static int leased = -1;
        leased = ::open(text.c_str(), O_RDONLY);
        ::signal(SIGIO, [](int) {
            ::fcntl(leased, F_SETLEASE, F_UNLCK);
            ::_exit(0);
        });
        const char taken = ::fcntl(leased, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
        [[maybe_unused]] const ssize_t told = ::write(ready[1], &taken, 1);
        for (;;) {
            ::pause();
        }
    }
    char taken = 'n';
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    if (taken != 'y') {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        GTEST_SKIP() << "no leases on this file system";
    }
    EXPECT_EQ(ConvertWithin(bitmap, text, 20), HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(ReadFile(text), kTwoByTwoText);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(PosixFiles, ABlockDeviceIsNeverWrittenOver) {
    // A disk of the test's own, over a file; left out where loop devices
    // cannot be had.
    const fs::path disk = dir.path / "disk.img";
    WriteFile(disk, Bytes(1 << 20, 0x5A));
    const fs::path attached = dir.path / "attached";
    const std::string attach = "losetup -f --show " + disk.string() + " > " + attached.string() + " 2>/dev/null";
    if (std::system(attach.c_str()) != 0) {
        GTEST_SKIP() << "no loop device";
    }
    std::string device = ReadFile(attached);
    device.erase(device.find_last_not_of('\n') + 1);
    EXPECT_EQ(ConvertFiles(bitmap, device), HOLVANE_TEXT_NOT_WRITTEN);
    EXPECT_EQ(std::system(("losetup -d " + device).c_str()), 0);
    EXPECT_EQ(ReadFile(disk), std::string(1 << 20, 0x5A));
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
