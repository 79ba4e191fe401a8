#include "options.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "messages.h"
#include "platform.h"

namespace bmp2txt {
namespace {

using HostView = std::basic_string_view<HostChar>;

#if defined(_WIN32)
#define L_OR_PLAIN(text) L##text
constexpr bool kHelpSpellings = true;  // "/?"
#else
#define L_OR_PLAIN(text) text
constexpr bool kHelpSpellings = false;
#endif

enum class Option {
    kOutput, kOutputDirectory, kJobs, kWidth, kHeight, kSize, kFit, kOriginal, kInvert, kStrict, kHelp, kVersion
};

struct Spelling {
    Option option;
    char shortName;  // '\0': long only
    std::string_view longName;
};

constexpr Spelling kSpellings[] = {
    {Option::kOutput, 'o', "output"},   {Option::kOutputDirectory, 'O', "output-dir"}, {Option::kJobs, 'j', "jobs"},
    {Option::kWidth, '\0', "width"},    {Option::kHeight, '\0', "height"},            {Option::kSize, '\0', "size"},
    {Option::kFit, '\0', "fit"},        {Option::kOriginal, '\0', "original"},        {Option::kInvert, '\0', "invert"},
    {Option::kStrict, '\0', "strict"},  {Option::kHelp, 'h', "help"},                  {Option::kVersion, '\0', "version"},
};

bool TakesValue(Option option) {
    return option == Option::kOutput || option == Option::kOutputDirectory || option == Option::kJobs ||
           option == Option::kWidth || option == Option::kHeight || option == Option::kSize;
}

bool Is(HostView text, std::string_view ascii) {
    return std::equal(text.begin(), text.end(), ascii.begin(), ascii.end(),
                      [](HostChar a, char b) { return a == HostChar(b); });
}

std::string Shown(HostView text) { return QuoteName(platform::NameForMessage(HostString(text))); }

// Decimal digits, at least one; a number too large for 32 bits is the
// largest, which the library then refuses as out of range.
bool ParseNumber(HostView text, std::uint32_t& value) {
    constexpr std::uint32_t kLargest = std::numeric_limits<std::uint32_t>::max();
    value = 0;
    for (HostChar c : text) {
        if (c < HostChar('0') || c > HostChar('9')) {
            return false;
        }
        const auto digit = static_cast<std::uint32_t>(c - HostChar('0'));
        value = value > (kLargest - digit) / 10 ? kLargest : value * 10 + digit;
    }
    return !text.empty();
}

// 1 to `largest`, else 0.
std::uint32_t ParseCount(HostView text, std::uint32_t largest) {
    std::uint32_t value = 0;
    return ParseNumber(text, value) && value <= largest ? value : 0;
}

// --size=WxH.
std::string ParseSize(HostView value, const std::string& shownName, Options& options) {
    const std::size_t by = value.find_first_of(HostView(L_OR_PLAIN("xX")));
    if (by == HostView::npos || !ParseNumber(value.substr(0, by), options.width) ||
        !ParseNumber(value.substr(by + 1), options.height)) {
        return "option " + shownName + " takes WIDTHxHEIGHT, two numbers of characters, not " + Shown(value);
    }
    return "";
}

// Applies one option; returns a usage error, or "".
std::string Apply(const Spelling& spelling, HostView value, const std::string& shownName, Options& options) {
    switch (spelling.option) {
        case Option::kOutput:
        case Option::kOutputDirectory:
            if (value.empty()) {
                return "option " + shownName + " needs a name, not ''";
            }
            (spelling.option == Option::kOutput ? options.output : options.outputDirectory) = HostString(value);
            return "";
        case Option::kJobs:
            options.jobs = static_cast<int>(ParseCount(value, kMaxJobs));
            if (options.jobs == 0) {
                return "option " + shownName + " takes a number of threads from 1 to " + std::to_string(kMaxJobs) +
                       ", not " + Shown(value);
            }
            return "";
        case Option::kWidth:
        case Option::kHeight:
            if (!ParseNumber(value, spelling.option == Option::kWidth ? options.width : options.height)) {
                return "option " + shownName + " takes a number of characters, not " + Shown(value);
            }
            return "";
        case Option::kSize: return ParseSize(value, shownName, options);
        case Option::kFit: options.fit = true; return "";
        case Option::kOriginal: options.original = true; return "";
        case Option::kInvert: options.invert = true; return "";
        case Option::kStrict: options.strict = true; return "";
        case Option::kHelp: options.help = true; return "";
        case Option::kVersion: options.version = true; return "";
    }
    return "";
}

const Spelling* FindLong(HostView name) {
    const auto found = std::find_if(std::begin(kSpellings), std::end(kSpellings),
                                    [&](const Spelling& spelling) { return Is(name, spelling.longName); });
    return found != std::end(kSpellings) ? found : nullptr;
}

const Spelling* FindShort(HostChar name) {
    const auto found = std::find_if(std::begin(kSpellings), std::end(kSpellings), [&](const Spelling& spelling) {
        return spelling.shortName != '\0' && HostChar(spelling.shortName) == name;
    });
    return found != std::end(kSpellings) ? found : nullptr;
}

// "--name" or "--name=value"; `next` is the argument after it, if any.
std::string ParseLong(HostView argument, const HostString* next, bool& usedNext, Options& options) {
    const HostView body = argument.substr(2);
    const std::size_t equals = body.find(HostChar('='));
    const Spelling* spelling = FindLong(body.substr(0, equals));
    if (spelling == nullptr) {
        return "unknown option " + Shown(argument.substr(0, equals == HostView::npos ? argument.size() : equals + 2));
    }
    const std::string shownName = "--" + std::string(spelling->longName);
    if (!TakesValue(spelling->option)) {
        return equals == HostView::npos ? Apply(*spelling, {}, shownName, options) : "option " + shownName + " takes no value";
    }
    if (equals != HostView::npos) {
        return Apply(*spelling, body.substr(equals + 1), shownName, options);
    }
    if (next == nullptr) {
        return "option " + shownName + " needs a value";
    }
    usedNext = true;
    return Apply(*spelling, *next, shownName, options);
}

// A cluster of short options, "-h", "-oFILE", "-j4": one that takes a value ends it.
std::string ParseShort(HostView argument, const HostString* next, bool& usedNext, Options& options) {
    for (std::size_t k = 1; k < argument.size(); ++k) {
        const Spelling* spelling = FindShort(argument[k]);
        if (spelling == nullptr) {
            return "unknown option " + Shown(HostString{HostChar('-'), argument[k]});
        }
        const std::string shownName = std::string("-") + spelling->shortName;
        if (!TakesValue(spelling->option)) {
            Apply(*spelling, {}, shownName, options);
        } else if (k + 1 < argument.size()) {
            return Apply(*spelling, argument.substr(k + 1), shownName, options);
        } else if (next == nullptr) {
            return "option " + shownName + " needs a value";
        } else {
            usedNext = true;
            return Apply(*spelling, *next, shownName, options);
        }
    }
    return "";
}

}  // namespace

ParsedArguments ParseArguments(const std::vector<HostString>& arguments) {
    ParsedArguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size() && parsed.error.empty(); ++i) {
        const HostView argument = arguments[i];
        const HostString* next = i + 1 < arguments.size() ? &arguments[i + 1] : nullptr;
        bool usedNext = false;
        if (!optionsEnded && kHelpSpellings && Is(argument, "/?")) {
            parsed.options.help = true;  // as Windows programs take it
        } else if (optionsEnded || argument.size() < 2 || argument[0] != HostChar('-')) {
            parsed.options.inputs.emplace_back(argument);
        } else if (Is(argument, "--")) {
            optionsEnded = true;
        } else if (argument[1] == HostChar('-')) {
            parsed.error = ParseLong(argument, next, usedNext, parsed.options);
        } else {
            parsed.error = ParseShort(argument, next, usedNext, parsed.options);
        }
        i += usedNext ? 1 : 0;
    }
    return parsed;
}

HostString OutputPathIn(const HostString& directory, const HostString& input) {
    const std::size_t slash = input.find_last_of(kPathSeparators);
    HostString name = slash == HostString::npos ? input : input.substr(slash + 1);
    const std::size_t dot = name.find_last_of(HostChar('.'));
    if (dot != HostString::npos && dot > 0) {
        name.resize(dot);
    }
    for (char c : std::string_view(".txt")) {
        name += HostChar(c);
    }
    const bool separated = !directory.empty() && kPathSeparators.find(directory.back()) != HostView::npos;
    return separated ? directory + name : directory + kPathSeparators[0] + name;
}

}  // namespace bmp2txt
