// holvane_draw: sources and sinks of callbacks that read short, claim
// more than asked, fail at any call, or end before or past their length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "holvane/draw.h"
#include "support/bmp_writer.h"
#include "support/draw_entries.h"

namespace holvane::testing {
namespace {

// Drives holvane_draw with hand-made read and write callbacks and holds the outcome against
// ThroughBitmap2Txt, which supplies the expected result and text. The parameterised tests run over
// the corpus, while the plain ones build a large picture whose text needs more than one block. A
// callback reaches its state only through the context pointer, so that state has to outlive the
// draw. A misbehaving source is an OddSource holding a lambda: ReadOdd forwards to it and records
// how often and how far the draw read, which the tests then check.
class CallbackEntry : public ::testing::TestWithParam<Case> {};

TEST_P(CallbackEntry, ShortReadsAtEveryOffset) {
    const Case& test = GetParam();
    const Drawn expected = ThroughBitmap2Txt(test.file);
    // The cap bounds the work, since each offset costs two whole draws. A file of 60 bytes is
    // tried at offsets 0 to 60, which is 122 draws; one of 10000 bytes at 0 to 400, which is 802.
    const std::size_t offsets = std::min<std::size_t>(test.file.size(), 400);
    for (std::size_t at = 0; at <= offsets; ++at) {
        // A source may state its length or leave it unknown, and the same bytes must give the same
        // picture either way.
        for (const uint64_t length : {static_cast<uint64_t>(test.file.size()), static_cast<uint64_t>(HOLVANE_LENGTH_UNKNOWN)}) {
            ShortReads reads{&test.file, 1u << 20, at, 0};
            std::string text;
            const holvane_source source{length, ReadShort, &reads};
            const holvane_sink sink{AppendTo, &text};
            const int result = holvane_draw(&source, &sink, nullptr);
            ASSERT_EQ(result, expected.result) << "short read at " << at << ", length " << length;
            // The text is compared only after success, because a draw that fails may already have
            // handed some of it to the sink.
            if (result == HOLVANE_TEXT_WRITTEN) {
                ASSERT_EQ(text, expected.text) << "short read at " << at;
            }
        }
    }
}

// A source that answers each read as `answer` says, and counts the reads.
struct OddSource {
    const Bytes* file;
    // Returns the callback's status, 0 for success and anything else for failure, and sets *got to
    // the bytes it claims. `call` counts from 0.
    std::function<int(std::size_t call, uint64_t offset, void* buffer, size_t size, size_t* got)> answer;
    std::size_t calls = 0;
    uint64_t furthest = 0;  // the end of the furthest byte asked for
};

int ReadOdd(void* context, uint64_t offset, void* buffer, size_t size, size_t* got) {
    auto& source = *static_cast<OddSource*>(context);
    // Recorded before the answer, so a read that fails counts too. The size is capped for the sum:
    // at offset 10 a 64-bit size of all ones would wrap round to 9 and hide the very overreach
    // this field is there to show.
    source.furthest = std::max<uint64_t>(source.furthest, offset + std::min<uint64_t>(size, 1u << 30));
    // The old count is passed on, so the first read is call 0 and `calls` afterwards holds the
    // number of reads made.
    return source.answer(source.calls++, offset, buffer, size, got);
}

// Copies what the file holds at `offset`, up to `size` bytes; how many.
std::size_t CopyAt(const Bytes& file, uint64_t offset, void* buffer, size_t size) {
    // Must come before the subtraction below, which would wrap for an offset past the end. For a
    // file of 100 bytes, 4096 bytes asked at offset 90 give 10, and at offset 100 give 0.
    if (offset >= file.size()) {
        return 0;
    }
    const std::size_t take = std::min<std::size_t>(size, static_cast<std::size_t>(file.size() - offset));
    std::memcpy(buffer, file.data() + offset, take);
    return take;
}

TEST_P(CallbackEntry, ThatClaimMoreThanAskedAreHeldToWhatWasAsked) {
    const Case& test = GetParam();
    const Drawn expected = ThroughBitmap2Txt(test.file);
    // The largest claim checks that the count is cut down before it is added to anything.
    for (const size_t claim : {size_t{1}, size_t{4096}, std::numeric_limits<size_t>::max()}) {
        OddSource odd{&test.file, [&](std::size_t, uint64_t offset, void* buffer, size_t size, size_t* got) {
                          // Only a read that was filled completely is overstated; one that met the
                          // end of the data gives its true count, so the end can still be found.
                          // With 4096 asked and a claim of 1, *got is 4097; with the largest claim
                          // the inner minimum stops the sum at the top of size_t.
                          const std::size_t copied = CopyAt(test.file, offset, buffer, size);
                          // more than asked, never past the data
                          *got = copied < size ? copied : size + std::min(claim, std::numeric_limits<size_t>::max() - size);
                          return 0;
                      }};
        std::string text;
        const holvane_source source{test.file.size(), ReadOdd, &odd};
        const holvane_sink sink{AppendTo, &text};
        // Believing the claim would mean drawing from bytes that the callback never put in the
        // buffer, so the outcome must equal that of an honest source.
        ASSERT_EQ(holvane_draw(&source, &sink, nullptr), expected.result) << "claiming " << claim << " more";
        if (expected.result == HOLVANE_TEXT_WRITTEN) {
            EXPECT_EQ(text, expected.text);
        }
    }
}

TEST_P(CallbackEntry, AReadThatFailsAtAnyCallFailsOnTheBitmapSide) {
    const Case& test = GetParam();
    const Drawn expected = ThroughBitmap2Txt(test.file);
    for (const uint64_t length : {static_cast<uint64_t>(test.file.size()), static_cast<uint64_t>(HOLVANE_LENGTH_UNKNOWN)}) {
        // Short reads, so that there are many calls to fail.
        const auto reads = [&](std::size_t failAt) {
            // failAt is captured by value because the returned lambda outlives the call that made
            // it.
            return [&test, failAt](std::size_t call, uint64_t offset, void* buffer, size_t size, size_t* got) {
                *got = 0;
                // The comma expression stores the count and then yields 0. The failing call
                // returns 1 and leaves *got at 0.
                return call == failAt ? 1 : (*got = CopyAt(test.file, offset, buffer, std::min<size_t>(size, 5000)), 0);
            };
        };
        // No call ever has this number, so nothing fails and clean.calls ends as the number of
        // reads to try. It is taken anew for each length, as the two need not read alike.
        OddSource clean{&test.file, reads(std::numeric_limits<std::size_t>::max())};
        std::string text;
        const holvane_source counted{length, ReadOdd, &clean};
        const holvane_sink sink{AppendTo, &text};
        ASSERT_EQ(holvane_draw(&counted, &sink, nullptr), expected.result);
        for (std::size_t failAt = 0; failAt < clean.calls; ++failAt) {
            OddSource failing{&test.file, reads(failAt)};
            text.clear();
            holvane_draw_report report = EmptyReport();
            const holvane_draw_options options = OptionsWith(&report);
            const holvane_source source{length, ReadOdd, &failing};
            ASSERT_EQ(holvane_draw(&source, &sink, &options), HOLVANE_CALLBACK_FAILED) << "read " << failAt << " failed";
            EXPECT_EQ(report.failed_side, HOLVANE_SIDE_BITMAP);
            // The failure came from the caller's code and not from the system, so there is no
            // errno to report.
            EXPECT_EQ(report.system_error, 0);
            EXPECT_EQ(failing.calls, failAt + 1) << "read on after a failed read";
            // Lines drawn before the failing read may have been written already, but they must
            // match the expected text from its first byte.
            EXPECT_TRUE(expected.text.substr(0, text.size()) == text) << "not the start of the text";
        }
    }
}

// Data that ends before its length (a file that shrank), at whatever
// offset, is taken as Bitmap2Txt takes a file cut there, or as malformed;
// data past the length is never asked for.
TEST_P(CallbackEntry, DataThatEndsBeforeOrGoesPastItsLength) {
    const Case& test = GetParam();
    const Drawn expected = ThroughBitmap2Txt(test.file);
    const std::size_t ends = std::min<std::size_t>(test.file.size(), 300);
    for (std::size_t end = 0; end < ends; ++end) {
        // The test of offset against end also guards the subtraction. With end 60, a read of 4096
        // bytes at offset 54 gets 6, and one at offset 60 gets 0.
        OddSource shrunk{&test.file, [&](std::size_t, uint64_t offset, void* buffer, size_t size, size_t* got) {
                             *got = offset < end ? CopyAt(test.file, offset, buffer, std::min<size_t>(size, static_cast<size_t>(end - offset))) : 0;
                             return 0;
                         }};
        std::string text;
        // The length still promises the whole file, although the callback runs dry at `end`.
        const holvane_source source{test.file.size(), ReadOdd, &shrunk};
        const holvane_sink sink{AppendTo, &text};
        const Drawn cut = ThroughBitmap2Txt(Bytes(test.file.begin(), test.file.begin() + static_cast<std::ptrdiff_t>(end)));
        // Or malformed, where the file's own end would have ended the data.
        const int result = holvane_draw(&source, &sink, nullptr);
        ASSERT_TRUE(result == cut.result || result == HOLVANE_BITMAP_MALFORMED)
            << "data ending at " << end << ": " << result << ", not " << cut.result;
        if (result == HOLVANE_TEXT_WRITTEN) {
            EXPECT_EQ(text, cut.text) << "data ending at " << end;
        }
    }
    Bytes longer = test.file;
    longer.resize(longer.size() + 5000, 0x55);
    // The source can serve 5000 bytes more than the length it states, so an overrun would succeed
    // quietly and show only in `furthest`.
    OddSource grown{&longer, [&](std::size_t, uint64_t offset, void* buffer, size_t size, size_t* got) {
                        *got = CopyAt(longer, offset, buffer, size);
                        return 0;
                    }};
    std::string text;
    const holvane_source source{test.file.size(), ReadOdd, &grown};
    const holvane_sink sink{AppendTo, &text};
    EXPECT_EQ(holvane_draw(&source, &sink, nullptr), expected.result);
    // For a file that is refused, the text is compared with itself, so what was written before the
    // refusal is left open.
    EXPECT_EQ(text, expected.result == HOLVANE_TEXT_WRITTEN ? expected.text : text);
    EXPECT_LE(grown.furthest, test.file.size());
}

// A length near the top of the range, with the data ending where it ends:
// the same as a stream, and no offset wraps round.
TEST_P(CallbackEntry, LengthsNearTheTopOfTheRange) {
    const Case& test = GetParam();
    const Drawn stream = [&] {
        OddSource plain{&test.file, [&](std::size_t, uint64_t offset, void* buffer, size_t size, size_t* got) {
                            *got = CopyAt(test.file, offset, buffer, size);
                            return 0;
                        }};
        std::string text;
        const holvane_source source{HOLVANE_LENGTH_UNKNOWN, ReadOdd, &plain};
        const holvane_sink sink{AppendTo, &text};
        // Braces evaluate from left to right, so the text is copied after the draw has filled it.
        return Drawn{holvane_draw(&source, &sink, nullptr), text};
    }();
    for (const uint64_t length : {UINT64_MAX - 1, UINT64_MAX - 4096, uint64_t{1} << 63, uint64_t{1} << 32}) {
        OddSource plain{&test.file, [&](std::size_t, uint64_t offset, void* buffer, size_t size, size_t* got) {
                            // Asking exactly at the end is allowed, since that is how the end is
                            // discovered.
                            EXPECT_LE(offset, test.file.size()) << "asked far past the data";
                            *got = CopyAt(test.file, offset, buffer, size);
                            return 0;
                        }};
        std::string text;
        const holvane_source source{length, ReadOdd, &plain};
        const holvane_sink sink{AppendTo, &text};
        EXPECT_EQ(holvane_draw(&source, &sink, nullptr), stream.result) << "length " << length;
        // Compared after a failure as well: both draws see the same bytes, so even a partial text
        // must agree.
        EXPECT_EQ(text, stream.text) << "length " << length;
    }
}

// The case's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Corpus, CallbackEntry, ::testing::ValuesIn(Corpus()),
                         [](const auto& test) { return test.param.name; });

// Fails with a negative status where other callbacks here use 1 and 5: any value but 0 is a
// failure.
int FailingRead(void*, uint64_t, void*, size_t, size_t* got) {
    *got = 0;
    return -1;
}

struct FailingWrites {
    int left;  // writes that succeed before one fails
    std::string text;
};

int WriteThenFail(void* context, const char* bytes, size_t size) {
    auto& writes = *static_cast<FailingWrites*>(context);
    // The count drops on a failing write too. It stands at -1 after the first failure and would
    // reach -2 if the draw wrote again.
    if (writes.left-- <= 0) {
        return 5;
    }
    writes.text.append(bytes, size);
    return 0;
}

TEST(Callbacks, ThatFailSayWhichSide) {
    // 1200 lines of 1001 bytes are 1201200 bytes, more than one block of 1 MiB, so there is a
    // second write to fail when left is 1.
    const Bytes file = Picture24(std::vector<std::vector<Rgb>>(1200, std::vector<Rgb>(1000, Rgb{1, 2, 3})));
    ShortReads reads{&file, 1u << 20, 0, 0};
    for (int left : {0, 1}) {
        FailingWrites writes{left, {}};
        holvane_draw_report report = EmptyReport();
        const holvane_draw_options options = OptionsWith(&report);
        const holvane_source source{file.size(), ReadShort, &reads};
        const holvane_sink sink{WriteThenFail, &writes};
        EXPECT_EQ(holvane_draw(&source, &sink, &options), HOLVANE_CALLBACK_FAILED);
        EXPECT_EQ(report.failed_side, HOLVANE_SIDE_TEXT);
        // The header was read before the first write, so the report describes the picture although
        // the draw failed.
        EXPECT_EQ(report.bit_count, 24u);
        EXPECT_EQ(report.picture_width, 1000);
        EXPECT_EQ(writes.text.empty(), left == 0);  // blocks before the failed one were handed over
    }
    holvane_draw_report report = EmptyReport();
    const holvane_draw_options options = OptionsWith(&report);
    std::string text;
    const holvane_source failing{file.size(), FailingRead, nullptr};
    const holvane_sink sink{AppendTo, &text};
    EXPECT_EQ(holvane_draw(&failing, &sink, &options), HOLVANE_CALLBACK_FAILED);
    EXPECT_EQ(report.failed_side, HOLVANE_SIDE_BITMAP);
    // The very first read failed, so no header was ever seen.
    EXPECT_EQ(report.header_size, 0u);
}

TEST(Callbacks, AWriteThatFailsAtAnyBlockFailsOnTheTextSideAndStops) {
    // 2500 lines of 1001 bytes: two blocks of about 1 MiB and a last one.
    const Bytes file = Picture24(std::vector<std::vector<Rgb>>(2500, std::vector<Rgb>(1000, Rgb{1, 2, 3})));
    const Drawn expected = ThroughBitmap2Txt(file);
    ASSERT_EQ(expected.result, HOLVANE_TEXT_WRITTEN);
    ShortReads reads{&file, 1u << 20, 0, 0};
    // Rounds up: 2502500 bytes fill two blocks of 1048576 and part of a third.
    const std::size_t blocks = (expected.text.size() + (1u << 20) - 1) >> 20;
    ASSERT_EQ(blocks, 3u);
    for (std::size_t left = 0; left < blocks; ++left) {
        FailingWrites writes{static_cast<int>(left), {}};
        holvane_draw_report report = EmptyReport();
        const holvane_draw_options options = OptionsWith(&report);
        const holvane_source source{file.size(), ReadShort, &reads};
        const holvane_sink sink{WriteThenFail, &writes};
        EXPECT_EQ(holvane_draw(&source, &sink, &options), HOLVANE_CALLBACK_FAILED) << "block " << left;
        EXPECT_EQ(report.failed_side, HOLVANE_SIDE_TEXT);
        EXPECT_EQ(report.system_error, 0);
        EXPECT_EQ(writes.left, -1) << "a write after the failed one, block " << left;
        // A block may stop at the last whole line that fits, so it can fall short of 1 MiB by up
        // to one line of 1001 bytes.
        EXPECT_GE(writes.text.size(), left * ((1u << 20) - 1001)) << "blocks before the failed one, block " << left;
        EXPECT_TRUE(writes.text == expected.text.substr(0, writes.text.size())) << "not the text's start, block " << left;
    }
}

}  // namespace
}  // namespace holvane::testing
