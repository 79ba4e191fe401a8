// The command line of bmp2txt, parsed as getopt_long would: options before
// or after the operands, "--" ends them, "-" is an operand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host.h"

namespace bmp2txt {

enum class ColorWhen { kAuto, kAlways, kNever };

struct Options {
    std::vector<HostString> inputs;
    std::optional<HostString> output;           // -o
    std::optional<HostString> outputDirectory;  // -O
    int jobs = 1;
    std::uint32_t width = 0;   // --width, --size; 0: not given (the library checks the range)
    std::uint32_t height = 0;  // --height, --size
    bool fit = false;          // --fit
    bool original = false;     // --original
    bool invert = false;
    bool strict = false;
    ColorWhen color = ColorWhen::kAuto;
    std::optional<std::uint32_t> colorDepth;  // the library checks the value
    bool html = false;
    bool fill = false;
    bool blocks = false;
    bool center = false;
    std::optional<HostString> chars;          // the ramp; the library checks it
    std::optional<std::uint64_t> maxText;     // 0: no limit
    bool help = false;
    bool version = false;
};

struct ParsedArguments {
    Options options;
    std::string error;  // a usage error, said in one line; empty when the arguments hold
};

ParsedArguments ParseArguments(const std::vector<HostString>& arguments);

// DIR/NAME.EXTENSION, NAME being the input's file name without its last extension.
HostString OutputPathIn(const HostString& directory, const HostString& input, std::string_view extension);

}  // namespace bmp2txt
