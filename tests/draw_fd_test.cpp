// holvane_draw_fd: descriptors of every kind, what is refused and with
// which error, where the text goes, and the caller's signal state kept.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "holvane/draw.h"
#include "support/bmp_writer.h"
#include "support/conversion.h"
#include "support/draw_entries.h"

namespace holvane::testing {
namespace {

// Runs holvane_draw_fd on real files, pipes, sockets and directories, and checks the result, the
// side and errno in the report, and what the files hold afterwards. The corpus goes through
// DescriptorEntry against the text of Bitmap2Txt; the other tests set up one situation each. Where
// a write could raise a signal, SignalsNow is taken just before the draw and ExpectSignalsAsBefore
// just after it, on the same thread, because masks belong to threads. Tests with a reader thread
// must close the write end or let the reader leave by itself before joining it.
class DescriptorEntry : public ::testing::TestWithParam<Case> {};

TEST_P(DescriptorEntry, GivesBitmap2TxtsTextAfterWhatTheTextHeld) {
    const Case& test = GetParam();
    const Drawn expected = ThroughBitmap2Txt(test.file);
    TempDir dir;
    WriteFile(dir.path / "in.bmp", test.file);
    // Gives the text file something to lose, so that truncating or overwriting it would show.
    WriteFile(dir.path / "out.txt", Bytes{'o', 'l', 'd', '\n'});
    const int bitmap = ::open((dir.path / "in.bmp").c_str(), O_RDONLY);
    const int text = ::open((dir.path / "out.txt").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(bitmap, 0);
    ASSERT_GE(text, 0);
    EXPECT_EQ(holvane_draw_fd(bitmap, text, nullptr), expected.result);
    ::close(bitmap);
    ::close(text);
    // Never truncated: a failure leaves what was there, and a partial text
    // only where Bitmap2Txt would have had one to empty.
    const std::string after = ReadFile(dir.path / "out.txt");
    if (expected.result == HOLVANE_TEXT_WRITTEN) {
        EXPECT_EQ(after, "old\n" + expected.text);
    } else {
        // What follows the old line is not checked, since a draw that fails may have written part
        // of its text.
        EXPECT_EQ(after.substr(0, 4), "old\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, DescriptorEntry, ::testing::ValuesIn(Corpus()),
                         [](const auto& test) { return test.param.name; });

// The signal state of the calling thread: what the library must leave as
// it found it.
struct SignalState {
    sigset_t mask;
    sigset_t pending;
};

// With a null set pthread_sigmask changes nothing and only reports the mask. The pending set
// covers signals sent to this thread and to the whole process.
SignalState SignalsNow() {
    SignalState state;
    pthread_sigmask(SIG_SETMASK, nullptr, &state.mask);
    sigpending(&state.pending);
    return state;
}

void ExpectSignalsAsBefore(const SignalState& before, const char* what) {
    const SignalState after = SignalsNow();
    // sigset_t has no comparison of its own, so the sets are compared signal by signal. Numbering
    // starts at 1, as 0 is no signal.
    for (int signal = 1; signal < NSIG; ++signal) {
        EXPECT_EQ(sigismember(&after.mask, signal), sigismember(&before.mask, signal)) << what << ": mask of " << signal;
        EXPECT_EQ(sigismember(&after.pending, signal), sigismember(&before.pending, signal))
            << what << ": pending " << signal;
    }
}

struct DescriptorRow {
    const char* name;
    // The two openers are functions because each row gets a fresh directory, which does not exist
    // yet when the table is built.
    std::function<int(const std::filesystem::path& dir)> bitmap;
    std::function<int(const std::filesystem::path& dir)> text;
    int result;
    int side;
    // The errno expected in the report's system_error.
    int error;
};

TEST(Descriptors, APipeIsWrittenAndCannotBeRead) {
    const Bytes file = Picture24({{{0, 0, 0}, {255, 255, 255}}});
    TempDir dir;
    WriteFile(dir.path / "in.bmp", file);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int bitmap = ::open((dir.path / "in.bmp").c_str(), O_RDONLY);
    std::string read;
    // The reader runs beside the draw, as a pipe holds only so much and a writer with nobody
    // reading would block once it is full.
    std::thread reader([&] {
        char block[256];
        ssize_t got = 0;
        while ((got = ::read(pipeEnds[0], block, sizeof block)) > 0) {
            read.append(block, static_cast<std::size_t>(got));
        }
    });
    EXPECT_EQ(holvane_draw_fd(bitmap, pipeEnds[1], nullptr), HOLVANE_TEXT_WRITTEN);
    ::close(pipeEnds[1]);
    // The reader's loop ends when read returns 0, which needs the write end closed first; joining
    // before that would wait for ever.
    reader.join();
    // The black pixel gives '#', the white one a space, and the row ends with a newline.
    EXPECT_EQ(read, "# \n");

    ASSERT_EQ(::pipe(pipeEnds), 0);
    holvane_draw_report report = EmptyReport();
    const holvane_draw_options options = OptionsWith(&report);
    const int text = ::open((dir.path / "out.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_EQ(holvane_draw_fd(pipeEnds[0], text, &options), HOLVANE_BITMAP_NOT_OPENED);
    EXPECT_EQ(report.failed_side, HOLVANE_SIDE_BITMAP);
    // A pipe has no positions to read at, and ESPIPE is the system's error for that.
    EXPECT_EQ(report.system_error, ESPIPE);
    for (int descriptor : {pipeEnds[0], pipeEnds[1], bitmap, text}) {
        ::close(descriptor);
    }
}

TEST(Descriptors, AReaderThatGoesIsAFailedWriteWithoutASignal) {
    // The text would be 400 lines of 401 bytes. With the read end closed beforehand, the first
    // write already fails.
    const Bytes file = Picture24(std::vector<std::vector<Rgb>>(400, std::vector<Rgb>(400, Rgb{1, 2, 3})));
    TempDir dir;
    WriteFile(dir.path / "in.bmp", file);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    const int bitmap = ::open((dir.path / "in.bmp").c_str(), O_RDONLY);
    holvane_draw_report report = EmptyReport();
    const holvane_draw_options options = OptionsWith(&report);
    EXPECT_EQ(holvane_draw_fd(bitmap, pipeEnds[1], &options), HOLVANE_TEXT_NOT_WRITTEN);
    EXPECT_EQ(report.failed_side, HOLVANE_SIDE_TEXT);
    // By default a write to a pipe without readers also raises SIGPIPE, which ends the process.
    // Reaching this line is therefore part of the check.
    EXPECT_EQ(report.system_error, EPIPE);
    ::close(pipeEnds[1]);
    ::close(bitmap);
}

TEST(Descriptors, ThatCannotBeReadOrWrittenAreRefusedWithTheirError) {
    const auto open = [](const char* name, int flags) {
        // Name and flags are captured by value, since this lambda is called only when its row
        // runs.
        return [=](const std::filesystem::path& dir) { return ::open((dir / name).c_str(), flags | O_CLOEXEC); };
    };
    const auto closed = [](const std::filesystem::path&) {
        // Rows open the bitmap first and the text second, and open takes the lowest free number.
        // Had the closed descriptor been a low one, the text could land on it and make it valid
        // again; a number from 900 up stays unused.
        const int descriptor = ::fcntl(0, F_DUPFD_CLOEXEC, 900);  // above those the row opens
        ::close(descriptor);
        return descriptor;
    };
    int sockets[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    // The row closes what it is given, so it gets a duplicate and the original pair survives until
    // the end of the test.
    const auto socket = [&](const std::filesystem::path&) { return ::dup(sockets[0]); };
    const auto none = [](const std::filesystem::path&) { return -1; };
    // Only one side of each row is bad, so the side reported is never in doubt. The directory as
    // text expects EBADF because a directory can be opened for reading only, which makes it a
    // descriptor without write access.
    const DescriptorRow rows[] = {
        {"no bitmap", none, open("out.txt", O_WRONLY), HOLVANE_BITMAP_NOT_OPENED, HOLVANE_SIDE_BITMAP, EBADF},
        {"a closed bitmap", closed, open("out.txt", O_WRONLY), HOLVANE_BITMAP_NOT_OPENED, HOLVANE_SIDE_BITMAP, EBADF},
        {"a directory as bitmap", open(".", O_RDONLY), open("out.txt", O_WRONLY), HOLVANE_BITMAP_NOT_OPENED,
         HOLVANE_SIDE_BITMAP, EISDIR},
        {"a socket as bitmap", socket, open("out.txt", O_WRONLY), HOLVANE_BITMAP_NOT_OPENED, HOLVANE_SIDE_BITMAP, ESPIPE},
        {"a bitmap opened to write", open("in.bmp", O_WRONLY), open("out.txt", O_WRONLY), HOLVANE_BITMAP_NOT_OPENED,
         HOLVANE_SIDE_BITMAP, EBADF},
        {"no text", open("in.bmp", O_RDONLY), none, HOLVANE_TEXT_NOT_WRITTEN, HOLVANE_SIDE_TEXT, EBADF},
        {"a closed text", open("in.bmp", O_RDONLY), closed, HOLVANE_TEXT_NOT_WRITTEN, HOLVANE_SIDE_TEXT, EBADF},
        {"a text opened to read", open("in.bmp", O_RDONLY), open("out.txt", O_RDONLY), HOLVANE_TEXT_NOT_WRITTEN,
         HOLVANE_SIDE_TEXT, EBADF},
        {"a directory as text", open("in.bmp", O_RDONLY), open(".", O_RDONLY), HOLVANE_TEXT_NOT_WRITTEN,
         HOLVANE_SIDE_TEXT, EBADF},
    };
    const Bytes file = BlackWhite();
    for (const DescriptorRow& row : rows) {
        TempDir dir;
        WriteFile(dir.path / "in.bmp", file);
        WriteFile(dir.path / "out.txt", Bytes{'k', 'e', 'p', 't'});
        const int bitmap = row.bitmap(dir.path);
        const int text = row.text(dir.path);
        holvane_draw_report report = EmptyReport();
        const holvane_draw_options options = OptionsWith(&report);
        // Taken after the row's files are open, so only the draw lies between the two snapshots.
        const SignalState before = SignalsNow();
        EXPECT_EQ(holvane_draw_fd(bitmap, text, &options), row.result) << row.name;
        ExpectSignalsAsBefore(before, row.name);
        EXPECT_EQ(report.failed_side, row.side) << row.name;
        EXPECT_EQ(report.system_error, row.error) << row.name << ": " << std::strerror(report.system_error);
        EXPECT_EQ(ReadFile(dir.path / "in.bmp"), std::string(file.begin(), file.end())) << row.name;
        // A refusal must come before any write, on whichever side the fault lies.
        EXPECT_EQ(ReadFile(dir.path / "out.txt"), "kept") << row.name;
        for (const int descriptor : {bitmap, text}) {
            // The openers may return -1, which has nothing to close.
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        }
    }
    ::close(sockets[0]);
    ::close(sockets[1]);
}

// The text goes where the descriptor stands, and leaves it after the text;
// after O_APPEND, at the end whatever the position.
TEST(Descriptors, TheTextGoesAtTheDescriptorsOwnPosition) {
    const Bytes file = BlackWhite();
    struct Row {
        int flags;
        off_t position;
        std::string after;
        off_t positionAfter;
    };
    // The text is the 3 bytes "# \n". From 4 it replaces bytes 4 to 6 and ends at 7. From 12, past
    // the 10 bytes held, the system fills the gap with two zero bytes; the string then needs its
    // length of 15 spelled out, or it would stop at the first zero. With O_APPEND the position 2
    // is ignored and the text ends at 13.
    const Row rows[] = {{O_WRONLY, 0, "# \n3456789", 3},
                        {O_WRONLY, 4, "0123# \n789", 7},
                        {O_WRONLY, 9, "012345678# \n", 12},
                        {O_WRONLY, 12, std::string("0123456789\0\0# \n", 15), 15},
                        {O_WRONLY | O_APPEND, 2, "0123456789# \n", 13}};
    for (const Row& row : rows) {
        TempDir dir;
        WriteFile(dir.path / "in.bmp", file);
        WriteFile(dir.path / "out.txt", Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
        const int bitmap = ::open((dir.path / "in.bmp").c_str(), O_RDONLY);
        const int text = ::open((dir.path / "out.txt").c_str(), row.flags);
        ASSERT_EQ(::lseek(text, row.position, SEEK_SET), row.position);
        EXPECT_EQ(holvane_draw_fd(bitmap, text, nullptr), HOLVANE_TEXT_WRITTEN);
        // A seek by 0 from the current position moves nothing and returns where the descriptor
        // stands.
        EXPECT_EQ(::lseek(text, 0, SEEK_CUR), row.positionAfter);
        EXPECT_EQ(ReadFile(dir.path / "out.txt"), row.after) << "at " << row.position;
        ::close(bitmap);
        ::close(text);
    }
}

// Writing the text into the bitmap would destroy it while it is read: a
// text descriptor that is the bitmap's file, however it was opened, is
// refused before anything is read or written, as Bitmap2Txt refuses a text
// path that names the bitmap.
TEST(Descriptors, ATextThatIsTheBitmapIsRefusedAndTheBitmapKept) {
    const Bytes file = Picture24(std::vector<std::vector<Rgb>>(40, std::vector<Rgb>(40, Rgb{1, 2, 3})));
    struct Row {
        const char* name;
        std::function<std::pair<int, int>(const std::filesystem::path&)> open;
    };
    const auto at = [](const std::filesystem::path& path, int flags) { return ::open(path.c_str(), flags | O_CLOEXEC); };
    const Row rows[] = {
        {"one descriptor", [&](const auto& dir) {
             const int both = at(dir / "in.bmp", O_RDWR);
             return std::pair{both, both};
         }},
        {"a duplicate", [&](const auto& dir) {
             const int both = at(dir / "in.bmp", O_RDWR);
             // The duplicate has another number but shares the open file and its position, so
             // comparing the numbers would not find it.
             return std::pair{both, ::dup(both)};
         }},
        {"opened again to append", [&](const auto& dir) {
             // Two separate opens share neither number nor position, only the file itself.
             return std::pair{at(dir / "in.bmp", O_RDONLY), at(dir / "in.bmp", O_WRONLY | O_APPEND)};
         }},
        {"through a hard link", [&](const auto& dir) {
             // The second name differs in its path as well, so only the identity of the file, not
             // its name, can show that both are one.
             std::filesystem::create_hard_link(dir / "in.bmp", dir / "link.txt");
             return std::pair{at(dir / "in.bmp", O_RDONLY), at(dir / "link.txt", O_WRONLY)};
         }},
    };
    for (const Row& row : rows) {
        TempDir dir;
        WriteFile(dir.path / "in.bmp", file);
        const auto [bitmap, text] = row.open(dir.path);
        holvane_draw_report report = EmptyReport();
        const holvane_draw_options options = OptionsWith(&report);
        EXPECT_EQ(holvane_draw_fd(bitmap, text, &options), HOLVANE_TEXT_NOT_WRITTEN) << row.name;
        EXPECT_EQ(report.failed_side, HOLVANE_SIDE_TEXT) << row.name;
        // A header size still at 0 shows that the bitmap was not read before the refusal.
        EXPECT_EQ(report.header_size, 0u) << row.name << ": read before refusing";
        EXPECT_TRUE(ReadFile(dir.path / "in.bmp") == std::string(file.begin(), file.end())) << row.name << ": bitmap changed";
        ::close(bitmap);
        // In the first row both are one descriptor, which must be closed only once.
        if (text != bitmap) {
            ::close(text);
        }
    }
}

TEST(Descriptors, AFileSizeLimitIsAFailedWriteWithoutASignal) {
    const Bytes file = Picture24(std::vector<std::vector<Rgb>>(40, std::vector<Rgb>(40, Rgb{1, 2, 3})));
    TempDir dir;
    WriteFile(dir.path / "in.bmp", file);
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    // This one descriptor serves all three draws, so a draw must not depend on where an earlier
    // one left its position.
    const int bitmap = ::open((dir.path / "in.bmp").c_str(), O_RDONLY);
    // The text has 1640 bytes and the limit is 1000. From 0 the first 1000 bytes fit and the rest
    // fails; from 1000 not one byte fits; 5000 lies beyond the limit from the start.
    for (const off_t position : {off_t{0}, off_t{1000}, off_t{5000}}) {
        const int text = ::open((dir.path / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(::lseek(text, position, SEEK_SET), position);
        rlimit limited = original;
        // Only the soft limit is lowered. An ordinary process could not raise the hard limit
        // again, and the original could not be restored.
        limited.rlim_cur = 1000;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        holvane_draw_report report = EmptyReport();
        const holvane_draw_options options = OptionsWith(&report);
        const SignalState before = SignalsNow();
        // The result is kept and checked later, because the limit holds for the whole process and
        // would also hit files the test framework writes. It is lifted before any expectation
        // runs.
        const int result = holvane_draw_fd(bitmap, text, &options);
        ::setrlimit(RLIMIT_FSIZE, &original);
        ExpectSignalsAsBefore(before, "file size limit");
        EXPECT_EQ(result, HOLVANE_TEXT_NOT_WRITTEN) << "from " << position;
        EXPECT_EQ(report.failed_side, HOLVANE_SIDE_TEXT);
        // Going over the limit also raises SIGXFSZ, which ends the process by default, so the draw
        // has to keep it from taking effect.
        EXPECT_EQ(report.system_error, EFBIG);
        ::close(text);
    }
    ::close(bitmap);
}

TEST(Descriptors, ANonBlockingPipeWithASlowReaderGetsTheWholeText) {
    // 300 lines of 501 bytes are 150300 bytes, more than a pipe usually holds, so the writer
    // catches up with the slow reader.
    const Bytes file = Picture24(std::vector<std::vector<Rgb>>(300, std::vector<Rgb>(500, Rgb{90, 20, 200})));
    const Drawn expected = ThroughBitmap2Txt(file);
    TempDir dir;
    WriteFile(dir.path / "in.bmp", file);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // A full pipe now makes write fail with EAGAIN instead of waiting. The draw has to wait and go
    // on from the bytes already taken, neither losing nor repeating any.
    ASSERT_EQ(::fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK), 0);
    std::string read;
    std::thread reader([&] {
        char block[16384];
        ssize_t got = 0;
        while ((got = ::read(pipeEnds[0], block, sizeof block)) > 0) {
            read.append(block, static_cast<std::size_t>(got));
            ::usleep(500);
        }
    });
    const int bitmap = ::open((dir.path / "in.bmp").c_str(), O_RDONLY);
    EXPECT_EQ(holvane_draw_fd(bitmap, pipeEnds[1], nullptr), HOLVANE_TEXT_WRITTEN);
    ::close(pipeEnds[1]);
    reader.join();
    ::close(pipeEnds[0]);
    ::close(bitmap);
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not two long texts.
    EXPECT_TRUE(read == expected.text) << read.size() << " of " << expected.text.size() << " bytes";
}

// A reader that goes mid-way, through a pipe and a socket, blocking or not,
// with the caller's own signal state kept: a SIGPIPE of the caller's that
// was pending before stays pending.
TEST(Descriptors, AReaderThatGoesMidwayIsAFailedWriteAndTheSignalStateIsKept) {
    // The text is 1201200 bytes and the reader leaves after about 100000, so the first writes
    // succeed and a later one finds nobody there.
    const Bytes file = Picture24(std::vector<std::vector<Rgb>>(1200, std::vector<Rgb>(1000, Rgb{1, 2, 3})));
    TempDir dir;
    WriteFile(dir.path / "in.bmp", file);
    const int bitmap = ::open((dir.path / "in.bmp").c_str(), O_RDONLY);
    for (const bool socket : {false, true}) {
        for (const bool nonBlocking : {false, true}) {
            for (const bool callersPending : {false, true}) {
                int ends[2];
                ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : ::pipe(ends), 0);
                if (nonBlocking) {
                    ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
                }
                sigset_t pipeSignal;
                sigemptyset(&pipeSignal);
                sigaddset(&pipeSignal, SIGPIPE);
                sigset_t callers;
                if (callersPending) {
                    // Blocking has to come before raising, or the signal would be delivered at
                    // once and end the process. pthread_kill aims it at this thread, the one that
                    // draws.
                    pthread_sigmask(SIG_BLOCK, &pipeSignal, &callers);
                    pthread_kill(pthread_self(), SIGPIPE);
                }
                std::thread reader([&] {
                    char block[4096];
                    std::size_t total = 0;
                    ssize_t got = 0;
                    // The total is tested before each read, so the reader takes at most 4095 bytes
                    // beyond 100000 and then closes its end.
                    while (total < 100000 && (got = ::read(ends[0], block, sizeof block)) > 0) {
                        total += static_cast<std::size_t>(got);
                    }
                    ::close(ends[0]);
                });
                holvane_draw_report report = EmptyReport();
                const holvane_draw_options options = OptionsWith(&report);
                // Taken after the caller's signal was raised, so SIGPIPE counts as pending in the
                // state to be kept.
                const SignalState before = SignalsNow();
                EXPECT_EQ(holvane_draw_fd(bitmap, ends[1], &options), HOLVANE_TEXT_NOT_WRITTEN);
                ExpectSignalsAsBefore(before, socket ? "socket" : "pipe");
                reader.join();
                EXPECT_EQ(report.failed_side, HOLVANE_SIDE_TEXT);
                EXPECT_EQ(report.system_error, EPIPE);
                ::close(ends[1]);
                if (callersPending) {
                    const timespec noWait{};
                    // Ordinary signals do not queue, so one raised by the draw's own write would
                    // merge with the caller's, and clearing it carelessly would lose both. A wait
                    // of zero time takes the pending signal or fails at once if it is gone. It
                    // must be taken before the mask is restored, which would otherwise deliver it.
                    EXPECT_EQ(sigtimedwait(&pipeSignal, nullptr, &noWait), SIGPIPE);
                    pthread_sigmask(SIG_SETMASK, &callers, nullptr);
                }
            }
        }
    }
    ::close(bitmap);
}

}  // namespace
}  // namespace holvane::testing
