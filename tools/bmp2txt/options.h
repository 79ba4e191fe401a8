// The command line of bmp2txt, parsed as getopt_long would: options before
// or after the operands, "--" ends them, "-" is an operand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host.h"

namespace bmp2txt {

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
    bool help = false;
    bool version = false;
};

struct ParsedArguments {
    Options options;
    std::string error;  // a usage error, said in one line; empty when the arguments hold
};

ParsedArguments ParseArguments(const std::vector<HostString>& arguments);

// DIR/NAME.txt, NAME being the input's file name without its last extension.
HostString OutputPathIn(const HostString& directory, const HostString& input);

}  // namespace bmp2txt
