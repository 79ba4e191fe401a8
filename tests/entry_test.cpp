// Bitmap2Txt on real files: results, what is left in the text file, and
// that the bitmap always survives.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "holvane/bmp2txt.h"
#include "platform/files.h"
#include "support/bmp_writer.h"
#include "support/conversion.h"

namespace holvane::testing {
namespace {

namespace fs = std::filesystem;

const Bytes kTwoByTwo = Picture24({{{255, 255, 255}, {255, 255, 255}}, {{0, 0, 0}, {0, 0, 0}}});
const std::string kTwoByTwoText = "  \n##\n";

struct EntryTest : ::testing::Test {
    TempDir dir;
    fs::path bitmap = dir.path / "picture.bmp";
    fs::path text = dir.path / "picture.txt";
    void SetUp() override { WriteFile(bitmap, kTwoByTwo); }
};

TEST_F(EntryTest, WritesTheTextAndAnswers999) {
    EXPECT_EQ(ConvertFiles(bitmap, text), HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(ReadFile(text), kTwoByTwoText);
}

TEST_F(EntryTest, NonAsciiPathsIncludingSurrogatePairs) {
    const fs::path named = dir.path / "Grüße 画像 \xF0\x9F\x96\xBC.bmp";
    const fs::path out = dir.path / "テキスト \xF0\x9F\x93\x9D.txt";
    WriteFile(named, kTwoByTwo);
    EXPECT_EQ(ConvertFiles(named, out), HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(ReadFile(out), kTwoByTwoText);
}

TEST_F(EntryTest, AnExistingTextFileIsReplacedNotAppended) {
    WriteFile(text, Bytes(1000, 'z'));
    EXPECT_EQ(ConvertFiles(bitmap, text), HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(ReadFile(text), kTwoByTwoText);
}

TEST_F(EntryTest, FailedLoadsLeaveAnEmptyTextFileEvenWhereOneExisted) {
    const struct { std::string name; Bytes file; int result; } cases[] = {
        {"missing", {}, HOLVANE_BITMAP_NOT_OPENED},
        {"notbmp", Bytes(100, 'x'), HOLVANE_NOT_A_BMP},
        {"truncated", Bytes(kTwoByTwo.begin(), kTwoByTwo.end() - 3), HOLVANE_BITMAP_MALFORMED},
        {"bitcount", [] { Bytes f = kTwoByTwo; Put16(f, 28, 3); return f; }(), HOLVANE_BAD_BIT_COUNT},
        {"16bit", [] { Bytes f = kTwoByTwo; Put16(f, 28, 16); return f; }(), HOLVANE_NOT_DRAWN},
    };
    for (const auto& c : cases) {
        const fs::path input = dir.path / (c.name + ".bmp");
        if (c.name != "missing") {
            WriteFile(input, c.file);
        }
        WriteFile(text, Bytes(50, 'z'));
        EXPECT_EQ(ConvertFiles(input, text), c.result) << c.name;
        EXPECT_TRUE(fs::exists(text)) << c.name;
        EXPECT_EQ(fs::file_size(text), 0u) << c.name;
    }
}

TEST_F(EntryTest, BitmapPathsThatCannotBeOpenedGive1Promptly) {
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir.path / "folder");
    for (const fs::path& input : {dir.path / "folder", dir.path / "fifo", fs::path("/dev/zero"),
                                  fs::path("/dev/urandom"), fs::path("/dev/null"), dir.path / "none" / "x.bmp"}) {
        EXPECT_EQ(ConvertFiles(input, text), HOLVANE_BITMAP_NOT_OPENED) << input;
        EXPECT_EQ(fs::file_size(text), 0u) << input;
    }
}

TEST_F(EntryTest, TheTextFileNeverOverwritesTheBitmap) {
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

TEST_F(EntryTest, TextPathsThatCannotBeWrittenGive3) {
    fs::create_directory(dir.path / "folder");
    for (const fs::path& target : {dir.path / "folder", dir.path / "none" / "x.txt", fs::path("/dev/full")}) {
        EXPECT_EQ(ConvertFiles(bitmap, target), HOLVANE_TEXT_NOT_WRITTEN) << target;
    }
    EXPECT_FALSE(fs::exists(dir.path / "none"));
}

TEST_F(EntryTest, AReadOnlyTextFileGives3AndKeepsItsBytes) {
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

TEST_F(EntryTest, AnUnwritableTextFileMeansTheBitmapIsNotRead) {
    // The bitmap is a FIFO nobody writes to: reading it would hang or fail.
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(ConvertFiles(dir.path / "fifo", dir.path / "none" / "x.txt"), HOLVANE_TEXT_NOT_WRITTEN);
}

TEST_F(EntryTest, NullAndUnpairedSurrogatePaths) {
    const std::u16string bmp = ToUtf16(bitmap.string());
    const std::u16string txt = ToUtf16(text.string());
    const std::u16string loneHigh = ToUtf16(dir.path.string()) + u"/a\xD800.txt";
    const std::u16string loneLow = ToUtf16(dir.path.string()) + u"/a\xDC00.bmp";
    const std::u16string swapped = ToUtf16(dir.path.string()) + u"/a\xDC00\xD800.bmp";
    EXPECT_EQ(Bitmap2Txt(nullptr, txt.c_str()), HOLVANE_BITMAP_NOT_OPENED);
    EXPECT_EQ(fs::file_size(text), 0u);
    EXPECT_EQ(Bitmap2Txt(bmp.c_str(), nullptr), HOLVANE_TEXT_NOT_WRITTEN);
    EXPECT_EQ(Bitmap2Txt(bmp.c_str(), loneHigh.c_str()), HOLVANE_TEXT_NOT_WRITTEN);
    EXPECT_EQ(Bitmap2Txt(loneLow.c_str(), txt.c_str()), HOLVANE_BITMAP_NOT_OPENED);
    EXPECT_EQ(Bitmap2Txt(swapped.c_str(), txt.c_str()), HOLVANE_BITMAP_NOT_OPENED);
    EXPECT_EQ(Bitmap2Txt(u"", txt.c_str()), HOLVANE_BITMAP_NOT_OPENED);
    EXPECT_EQ(Bitmap2Txt(bmp.c_str(), u""), HOLVANE_TEXT_NOT_WRITTEN);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2)
        << "no stray file was created";
}

TEST_F(EntryTest, ABitmapThatChangesSizeWhileReadIsReadAsFound) {
    // The length is taken once; a file that grew is read only that far, one
    // that shrank gives what it still holds.
    Bytes grown = kTwoByTwo;
    WriteFile(bitmap, grown);
    platform::testing::SetInputLengthSkew(-1);  // one byte more than its length says
    EXPECT_EQ(ConvertFiles(bitmap, text), HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(ReadFile(text), kTwoByTwoText);
    platform::testing::SetInputLengthSkew(-3);  // the last pixel byte arrived late
    EXPECT_EQ(ConvertFiles(bitmap, text), HOLVANE_BITMAP_MALFORMED);
    platform::testing::SetInputLengthSkew(100);  // shrank by 100 bytes after it was measured
    EXPECT_EQ(ConvertFiles(bitmap, text), HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(ReadFile(text), kTwoByTwoText);
    WriteFile(bitmap, Bytes(kTwoByTwo.begin(), kTwoByTwo.end() - 3));
    EXPECT_EQ(ConvertFiles(bitmap, text), HOLVANE_BITMAP_MALFORMED);
    platform::testing::SetInputLengthSkew(0);
}

TEST_F(EntryTest, EveryFailedAllocationGives6AnEmptyTextAndNoLeak) {
    // Fail the n-th allocation for every n until a conversion needs no more.
    const Bytes rle = [] {
        BmpLayout layout;
        layout.bitCount = 8;
        layout.compression = 1;
        layout.width = 3;
        layout.palette = GreyPalette(2);
        layout.pixels = {3, 1, 0, 1};
        return WriteBmp(layout);
    }();
    for (const Bytes& file : {kTwoByTwo, rle}) {
        WriteFile(bitmap, file);
        bool finished = false;
        for (long permitted = 0; !finished && permitted < 20; ++permitted) {
            WriteFile(text, Bytes(9, 'z'));
            platform::testing::FailAllocationsAfter(permitted);
            const int result = ConvertFiles(bitmap, text);
            platform::testing::FailAllocationsAfter(-1);
            finished = result == HOLVANE_TEXT_WRITTEN;
            if (!finished) {
                EXPECT_EQ(result, HOLVANE_NO_MEMORY) << "allocation " << permitted;
                EXPECT_EQ(fs::file_size(text), 0u) << "allocation " << permitted;
            }
        }
        EXPECT_TRUE(finished);
    }
}

}  // namespace
}  // namespace holvane::testing
