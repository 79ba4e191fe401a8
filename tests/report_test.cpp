// The report of a drawing, of any size, and the library's messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "holvane/bmp2txt.h"
#include "holvane/draw.h"
#include "support/bmp_writer.h"
#include "support/draw_entries.h"

namespace holvane::testing {
namespace {

// A report of a caller built against an older, shorter header is filled as
// far as its size goes, and not a byte further.
TEST(Reports, OfAnySizeAreFilledAsFarAsTheyGo) {
    // Offset 28 is the info header's bit count: 14 bytes of file header, then 14 more. The picture
    // then claims 32 bits a pixel, which the checks below look for in bit_count.
    Bytes deep = BlackWhite();
    Put16(deep, 28, 32);
    const std::size_t full = sizeof(holvane_draw_report);
    // The sizes end before, inside and right after fields, from no room at all to 16 bytes more
    // than the library's own report.
    const std::size_t sizes[] = {0,
                                 sizeof(size_t),
                                 offsetof(holvane_draw_report, result) + 4,
                                 offsetof(holvane_draw_report, bit_count) + 2,
                                 offsetof(holvane_draw_report, bit_count) + 4,
                                 offsetof(holvane_draw_report, head) + 3,
                                 full - 1,
                                 full,
                                 full + 16};
    for (const std::size_t size : sizes) {
        // The 32 spare bytes leave 16 guard bytes even behind the largest size, full + 16.
        unsigned char bytes[sizeof(holvane_draw_report) + 32];
        std::memset(bytes, 0xAB, sizeof bytes);
        std::memcpy(bytes, &size, sizeof size);
        holvane_draw_options options{};
        options.size = sizeof options;
        options.report = reinterpret_cast<holvane_draw_report*>(bytes);
        char* text = nullptr;
        size_t length = 0;
        ASSERT_EQ(holvane_draw_memory(deep.data(), deep.size(), &text, &length, &options), HOLVANE_NOT_DRAWN);
        holvane_draw_report seen;
        std::memcpy(&seen, bytes, sizeof seen);
        EXPECT_EQ(seen.size, size);
        // A size larger than the library's report is filled only up to full.
        const std::size_t filled = std::min(size, full);
        if (filled >= offsetof(holvane_draw_report, result) + 4) {
            EXPECT_EQ(seen.result, HOLVANE_NOT_DRAWN) << "a report of " << size << " bytes";
        }
        // A field is checked only when it fits whole. For the size that ends 2 bytes into
        // bit_count, only the untouched bytes behind it are checked.
        if (filled >= offsetof(holvane_draw_report, bit_count) + 4) {
            EXPECT_EQ(seen.bit_count, 32u) << "a report of " << size << " bytes";
        }
        if (filled >= offsetof(holvane_draw_report, head) + 3) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(seen.head), 2), "BM");
        }
        // With size 0 the first bytes still hold the size the test stored there, so the search for
        // 0xAB starts after them.
        for (std::size_t at = std::max(filled, sizeof size); at < sizeof bytes; ++at) {
            ASSERT_EQ(bytes[at], 0xAB) << "byte " << at << " of a report of " << size << " bytes";
        }
    }
}

TEST(Messages, TheLibrarysAreTheHeadersSentences) {
    for (const int32_t result : {999, 234, 1, 2, 3, 4, 5, 6, 8, 9, 10, 0, 7, -1, 1000}) {
        EXPECT_STREQ(holvane_message(result), holvane_result_message(result)) << "result " << result;
    }
}

}  // namespace
}  // namespace holvane::testing
