/*
 * Builds the outcomes that report failures and the names of hidden output files. InputFailure and
 * OutputFailure pick a result code from the system error, out of memory taking precedence, and
 * pass it to Failure. HiddenName shortens its base through CutAt and adds a suffix mixed from
 * state that the process's threads share.
 */
#include "util.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string_view>

#include "holvane/results.h"

namespace bmp2txt {
namespace {

constexpr std::size_t kLongestBase = 200;

// Where a name of at most kLongestBase units may end without splitting a
// code point: not before a UTF-8 continuation byte, nor inside a surrogate pair.
std::size_t CutAt(const HostString& base) {
    std::size_t cut = std::min(base.size(), kLongestBase);
    if (cut == base.size()) {
        return cut;
    }
    if constexpr (sizeof(HostChar) == 1) {
        // A UTF-8 code point has at most three continuation bytes, so three steps back suffice,
        // and a malformed run cannot shrink the name further. With a character in bytes 199 to
        // 201, cut goes from 200 to 199.
        for (int k = 0; k < 3 && cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80; ++k) {
            --cut;
        }
    } else {
        const auto unit = [&](std::size_t at) { return static_cast<std::uint32_t>(base[at]) & 0xFFFF; };
        if (unit(cut) >= 0xDC00 && unit(cut) <= 0xDFFF && unit(cut - 1) >= 0xD800 && unit(cut - 1) <= 0xDBFF) {
            --cut;
        }
    }
    return cut;
}

}  // namespace

Outcome Failure(int result, Reason reason, SystemError error) {
    Outcome outcome;
    outcome.result = result;
    outcome.reason = reason;
    outcome.error = error;
    return outcome;
}

Outcome InputFailure(Reason reason, SystemError error) {
    return Failure(platform::IsOutOfMemory(error) ? HOLVANE_NO_MEMORY : HOLVANE_BITMAP_NOT_OPENED, reason, error);
}

Outcome OutputFailure(Reason reason, SystemError error) {
    return Failure(platform::IsOutOfMemory(error) ? HOLVANE_NO_MEMORY : HOLVANE_TEXT_NOT_WRITTEN, reason, error);
}

HostString HiddenName(const HostString& base) {
    static const std::uint64_t perProcess = std::random_device{}();
    static std::atomic<unsigned> counter{0};  // 32 bits: lock-free on 32-bit ARM too
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // The counter gives calls within one clock tick different values; the random part separates
    // processes.
    std::uint64_t mix = perProcess * 0x9E3779B97F4A7C15u ^ now ^ (counter.fetch_add(1) + 1) * 0xBF58476D1CE4E5B9u;
    constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";  // some file systems ignore case
    HostString name(1, HostChar('.'));
    name += base.substr(0, CutAt(base));
    for (char c : std::string_view(".bmp2txt-")) {
        name += HostChar(c);
    }
    // Base-36 digits, lowest first: a mix of 37 would give "110000". Names can still collide, so
    // CreatePendingFile creates with CREATE_NEW and tries another.
    for (int k = 0; k < 6; ++k, mix /= 36) {
        name += HostChar(kLetters[mix % 36]);
    }
    return name;
}

}  // namespace bmp2txt
