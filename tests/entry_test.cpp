// Bitmap2Txt on real files, on every platform: results, what is left in the
// text file, and that the bitmap always survives.
#include <gtest/gtest.h>

#include "holvane/bmp2txt.h"
#include "support/allocation_failures.h"
#include "support/bmp_writer.h"
#include "support/conversion.h"

namespace holvane::testing {
namespace {

namespace fs = std::filesystem;

// The upper row is white and the lower one black, so the expected text below has spaces above '#'
// signs. Two different rows would show a picture turned upside down, which a uniform one would
// hide.
const Bytes kTwoByTwo = Picture24({{{255, 255, 255}, {255, 255, 255}}, {{0, 0, 0}, {0, 0, 0}}});
const std::string kTwoByTwoText = Lines("  \n##\n");

// gtest builds a new fixture for each test, so no test sees another's files. dir must stay
// declared before bitmap and text, since members are initialised in declaration order and both
// paths are built from dir.path. SetUp writes the bitmap only; a text file exists at the start
// only where a test writes one itself.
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
    // Both emoji lie above U+FFFF and so take two UTF-16 units each: U+1F5BC becomes 0xD83D
    // 0xDDBC. Reading the result back through the same fs::path shows that the text landed under
    // exactly that name.
    const fs::path named = dir.path / fs::path(u8"Grüße 画像 \U0001F5BC.bmp");
    const fs::path out = dir.path / fs::path(u8"テキスト \U0001F4DD.txt");
    WriteFile(named, kTwoByTwo);
    EXPECT_EQ(ConvertFiles(named, out), HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(ReadFile(out), kTwoByTwoText);
}

TEST_F(EntryTest, AnExistingTextFileIsReplacedNotAppended) {
    // The old content is far longer than the new text, so a conversion that wrote over it without
    // truncating would leave a tail of 'z' and fail the comparison.
    WriteFile(text, Bytes(1000, 'z'));
    EXPECT_EQ(ConvertFiles(bitmap, text), HOLVANE_TEXT_WRITTEN);
    EXPECT_EQ(ReadFile(text), kTwoByTwoText);
}

TEST_F(EntryTest, FailedLoadsLeaveAnEmptyTextFileEvenWhereOneExisted) {
    // Offset 28 holds the bit count: 14 bytes of file header and 14 into the info header. A row of
    // two 24-bit pixels takes 6 bytes padded to 8, so cutting 3 bytes off the end loses a pixel
    // byte and not just padding.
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
        // The text file is refilled for each case. Without this, the empty file left by one case
        // would let the next pass even if it never touched the text.
        WriteFile(text, Bytes(50, 'z'));
        EXPECT_EQ(ConvertFiles(input, text), c.result) << c.name;
        EXPECT_TRUE(fs::exists(text)) << c.name;
        EXPECT_EQ(fs::file_size(text), 0u) << c.name;
    }
}

TEST_F(EntryTest, TextPathsThatCannotBeWrittenGive3) {
    fs::create_directory(dir.path / "folder");
    for (const fs::path& target : {dir.path / "folder", dir.path / "none" / "x.txt"}) {
        EXPECT_EQ(ConvertFiles(bitmap, target), HOLVANE_TEXT_NOT_WRITTEN) << target;
    }
    // A missing parent folder must be reported, not created on the way.
    EXPECT_FALSE(fs::exists(dir.path / "none"));
}

TEST_F(EntryTest, AFileThatIsNoBitmapCostsNoBuffer) {
    // Its signature is read before any buffer is had, so that the result
    // is 4, not 6, however little memory is left.
    const fs::path notBitmap = dir.path / "notes.bmp";
    WriteFile(notBitmap, Bytes(5000, 'x'));
    const Utf16 bitmap16 = PathToUtf16(notBitmap);
    const Utf16 text16 = PathToUtf16(text);
    // The value is dropped: this call only sets the starting point, so that the fixture's own
    // allocations do not count. Both paths are turned into UTF-16 before it for the same reason.
    TakeLargestAllocation();
    EXPECT_EQ(ConvertPaths(bitmap16.c_str(), text16.c_str()), HOLVANE_NOT_A_BMP);
    // The limit lies below the file's 5000 bytes, so reading the whole file into one buffer would
    // break it.
    EXPECT_LT(TakeLargestAllocation(), 4096u);
}

TEST_F(EntryTest, NullAndUnpairedSurrogatePaths) {
    const Utf16 bmp = PathToUtf16(bitmap);
    const Utf16 txt = PathToUtf16(text);
    const Utf16 folder = PathToUtf16(dir.path / "a");
    const Utf16 loneHigh = folder + holvane_char16{0xD800} + ToUtf16(".txt");
    const Utf16 loneLow = folder + holvane_char16{0xDC00} + ToUtf16(".bmp");
    // One low and one high unit, but in the wrong order, so neither is paired. Code that only
    // counted the halves would accept this.
    const Utf16 swapped = folder + holvane_char16{0xDC00} + holvane_char16{0xD800} + ToUtf16(".bmp");
    EXPECT_EQ(ConvertPaths(nullptr, txt.c_str()), HOLVANE_BITMAP_NOT_OPENED);
    // SetUp wrote no text file, so this also shows that the call with a null bitmap path created
    // one.
    EXPECT_EQ(fs::file_size(text), 0u);
    EXPECT_EQ(ConvertPaths(bmp.c_str(), nullptr), HOLVANE_TEXT_NOT_WRITTEN);
    EXPECT_EQ(ConvertPaths(bmp.c_str(), loneHigh.c_str()), HOLVANE_TEXT_NOT_WRITTEN);
    EXPECT_EQ(ConvertPaths(loneLow.c_str(), txt.c_str()), HOLVANE_BITMAP_NOT_OPENED);
    EXPECT_EQ(ConvertPaths(swapped.c_str(), txt.c_str()), HOLVANE_BITMAP_NOT_OPENED);
    EXPECT_EQ(ConvertPaths(Utf16().c_str(), txt.c_str()), HOLVANE_BITMAP_NOT_OPENED);
    EXPECT_EQ(ConvertPaths(bmp.c_str(), Utf16().c_str()), HOLVANE_TEXT_NOT_WRITTEN);
    // The two entries are the bitmap from SetUp and the text file made by the first call. A
    // refused path that was opened under some altered name would add a third.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2)
        << "no stray file was created";
}

TEST_F(EntryTest, EveryFailedAllocationGives6AnEmptyTextAndNoLeak) {
    // Fail the n-th allocation for every n until a conversion needs no more.
    const Bytes rle = [] {
        // A run-length coded picture goes through the same rounds as the plain one. In its pixel
        // data, 3, 1 is a run of three pixels of palette index 1, and 0, 1 ends the bitmap.
        BmpLayout layout;
        layout.bitCount = 8;
        layout.compression = 1;
        layout.width = 3;
        layout.palette = GreyPalette(2);
        layout.pixels = {3, 1, 0, 1};
        return WriteBmp(layout);
    }();
    const Utf16 bitmap16 = PathToUtf16(bitmap);
    const Utf16 text16 = PathToUtf16(text);
    for (const Bytes& file : {kTwoByTwo, rle}) {
        WriteFile(bitmap, file);
        bool finished = false;
        int emptied = 0;
        // If a conversion needs three allocations, rounds 0, 1 and 2 must fail and round 3
        // succeeds. The cap of 40 keeps a conversion that never succeeds from looping for ever;
        // finished then stays false and is reported below.
        for (long permitted = 0; !finished && permitted < 40; ++permitted) {
            WriteFile(text, Bytes(9, 'z'));
            FailAllocationsAfter(permitted);
            const int result = ConvertPaths(bitmap16.c_str(), text16.c_str());
            // Failing is switched off before anything else runs, because the checks, ReadFile and
            // gtest's messages allocate too.
            FailAllocationsAfter(-1);
            finished = result == HOLVANE_TEXT_WRITTEN;
            if (!finished) {
                // Naming the files comes before the text file is opened: a
                // failure there leaves it as it was; any later one empties it.
                EXPECT_EQ(result, HOLVANE_NO_MEMORY) << "allocation " << permitted;
                const std::string left = ReadFile(text);
                EXPECT_TRUE(left.empty() || left == "zzzzzzzzz") << "allocation " << permitted << " left '" << left << "'";
                emptied += left.empty();
            }
            EXPECT_EQ(ReadFile(bitmap), std::string(file.begin(), file.end())) << "allocation " << permitted;
        }
        EXPECT_TRUE(finished);
        EXPECT_GE(emptied, 2) << "the window and the text buffer come after the text file is opened";
    }
}

}  // namespace
}  // namespace holvane::testing
