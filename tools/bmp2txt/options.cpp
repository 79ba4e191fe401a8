/*
 * Turns the argument list into an Options value, or into one line of text for the first usage
 * error. ParseArguments walks the arguments once and sorts each into operand, "--", long option or
 * short cluster. ParseLong and ParseShort look the name up in kSpellings and settle where its
 * value comes from, then Apply stores it. Errors travel back as strings, an empty one meaning
 * success, and a non-empty one ends the walk. OutputPathIn stands apart and only builds a path
 * from strings.
 */
#include "options.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "messages.h"
#include "platform.h"

namespace bmp2txt {
namespace {

using HostView = std::basic_string_view<HostChar>;

#if defined(_WIN32)
// Gives a literal the character type of HostChar, so that it can form a HostView on either
// platform.
#define L_OR_PLAIN(text) L##text
constexpr bool kHelpSpellings = true;  // "/?"
#else
#define L_OR_PLAIN(text) text
constexpr bool kHelpSpellings = false;
#endif

enum class Option {
    kOutput, kOutputDirectory, kJobs, kWidth, kHeight, kSize, kFit, kOriginal, kInvert, kStrict, kColor, kColorDepth,
    kHtml, kFill, kBlocks, kChars, kCenter, kMaxText, kHelp, kVersion
};

// Decides where ParseLong and ParseShort look for a value, and whether the following argument may
// be consumed.
enum class Value { kNone, kRequired, kOptional };  // kOptional: given only as --name=VALUE

// One row of the option table. A row that leaves out the last field takes no value.
struct Spelling {
    Option option;
    char shortName;  // '\0': long only
    std::string_view longName;
    Value value = Value::kNone;
};

// The lookups return pointers into this table, which stay good for the whole run. A new option
// needs a row here and a case in Apply.
constexpr Spelling kSpellings[] = {
    {Option::kOutput, 'o', "output", Value::kRequired},
    {Option::kOutputDirectory, 'O', "output-dir", Value::kRequired},
    {Option::kJobs, 'j', "jobs", Value::kRequired},
    {Option::kWidth, '\0', "width", Value::kRequired},
    {Option::kHeight, '\0', "height", Value::kRequired},
    {Option::kSize, '\0', "size", Value::kRequired},
    {Option::kFit, '\0', "fit"},
    {Option::kOriginal, '\0', "original"},
    {Option::kInvert, '\0', "invert"},
    {Option::kStrict, '\0', "strict"},
    {Option::kColor, '\0', "color", Value::kOptional},
    {Option::kColorDepth, '\0', "color-depth", Value::kRequired},
    {Option::kHtml, '\0', "html"},
    {Option::kFill, '\0', "fill"},
    {Option::kBlocks, '\0', "blocks"},
    {Option::kChars, '\0', "chars", Value::kRequired},
    {Option::kCenter, '\0', "center"},
    {Option::kMaxText, '\0', "max-text", Value::kRequired},
    {Option::kHelp, 'h', "help"},
    {Option::kVersion, '\0', "version"},
};

// Compares lengths as well as characters, so a shortened name such as "--out" does not match
// "output".
bool Is(HostView text, std::string_view ascii) {
    return std::equal(text.begin(), text.end(), ascii.begin(), ascii.end(),
                      [](HostChar a, char b) { return a == HostChar(b); });
}

// User text goes into an error through here: converted to UTF-8 bytes, then quoted and escaped, so
// a newline in an argument cannot break the one-line message.
std::string Shown(HostView text) { return QuoteName(platform::NameForMessage(HostString(text))); }

// Decimal digits, at least one; a number too large for its type is the
// largest, which the library then refuses as out of range.
template <typename Number>
bool ParseNumber(HostView text, Number& value) {
    constexpr Number kLargest = std::numeric_limits<Number>::max();
    value = 0;
    for (HostChar c : text) {
        // Signs, spaces and a prefix such as "0x" are refused here, since only 0 to 9 pass.
        if (c < HostChar('0') || c > HostChar('9')) {
            return false;
        }
        const auto digit = static_cast<Number>(c - HostChar('0'));
        // Tests before multiplying, so nothing wraps. For 32 bits, 429496729 followed by 5 gives
        // exactly 4294967295. Followed by 6, the limit is (4294967295 - 6) / 10 = 429496728, which
        // is exceeded, so the value becomes the largest. It then stays there whatever digits
        // follow.
        value = value > (kLargest - digit) / 10 ? kLargest : static_cast<Number>(value * 10 + digit);
    }
    // An empty text never enters the loop, so it is refused here and not taken as 0.
    return !text.empty();
}

// 1 to `largest`, else 0.
std::uint32_t ParseCount(HostView text, std::uint32_t largest) {
    std::uint32_t value = 0;
    // Zero stands for failure, so "0", "abc" and a number above `largest` look the same to the
    // caller.
    return ParseNumber(text, value) && value <= largest ? value : 0;
}

// --size=WxH.
std::string ParseSize(HostView value, const std::string& shownName, Options& options) {
    // Splits at the first x of either case. "80x40" gives 80 and 40; "80x" and "x40" fail on an
    // empty half, and "80x40x2" fails because "40x2" is not all digits.
    const std::size_t by = value.find_first_of(HostView(L_OR_PLAIN("xX")));
    if (by == HostView::npos || !ParseNumber(value.substr(0, by), options.width) ||
        !ParseNumber(value.substr(by + 1), options.height)) {
        return "option " + shownName + " takes WIDTHxHEIGHT, two numbers of characters, not " + Shown(value);
    }
    return "";
}

// --color=WHEN.
std::string ParseColor(HostView value, const std::string& shownName, Options& options) {
    constexpr std::pair<std::string_view, ColorWhen> kWhens[] = {
        {"auto", ColorWhen::kAuto}, {"always", ColorWhen::kAlways}, {"never", ColorWhen::kNever}};
    for (const auto& [name, when] : kWhens) {
        if (Is(value, name)) {
            options.color = when;
            return "";
        }
    }
    return "option " + shownName + " takes auto, always or never, not " + Shown(value);
}

// A number the library checks, into `into`.
template <typename Number>
std::string ParseValue(HostView value, const std::string& shownName, std::string_view what,
                       std::optional<Number>& into) {
    Number number = 0;
    if (!ParseNumber(value, number)) {
        return "option " + shownName + " takes " + std::string(what) + ", not " + Shown(value);
    }
    // Stored only after the whole text has parsed, so the optional stays unset on an error and a
    // given 0 remains distinct from nothing given.
    into = number;
    return "";
}

// Applies one option; returns a usage error, or "".
std::string Apply(const Spelling& spelling, HostView value, const std::string& shownName, Options& options) {
    // There is no default label, so compilers can warn when an Option has no case. Repeating an
    // option overwrites what the earlier one stored.
    switch (spelling.option) {
        case Option::kOutput:
        case Option::kOutputDirectory:
            // "--output=" and an empty following argument both arrive here as an empty value.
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
        case Option::kColor: return ParseColor(value, shownName, options);
        case Option::kColorDepth: return ParseValue(value, shownName, "a number of bits of colour", options.colorDepth);
        case Option::kHtml: options.html = true; return "";
        case Option::kFill: options.fill = true; return "";
        case Option::kBlocks: options.blocks = true; return "";
        case Option::kChars: options.chars = HostString(value); return "";
        case Option::kCenter: options.center = true; return "";
        case Option::kMaxText:
            return ParseValue(value, shownName, "a number of characters (0: no limit)", options.maxText);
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
        // Long-only rows hold '\0', which must not count as a letter that could match.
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
        // `equals` counts from after the dashes, hence the 2 added back: for "--foo=bar" it is 3,
        // and the first 5 characters, "--foo", are shown without the value.
        return "unknown option " + Shown(argument.substr(0, equals == HostView::npos ? argument.size() : equals + 2));
    }
    const std::string shownName = "--" + std::string(spelling->longName);
    if (spelling->value == Value::kNone) {
        return equals == HostView::npos ? Apply(*spelling, {}, shownName, options) : "option " + shownName + " takes no value";
    }
    if (equals != HostView::npos) {
        return Apply(*spelling, body.substr(equals + 1), shownName, options);
    }
    // The next argument is left alone: in "--color never", colour is set to always and "never"
    // becomes an operand. "--color=" does not come here; its empty value is refused by ParseColor.
    if (spelling->value == Value::kOptional) {
        return Apply(*spelling, HostView(L_OR_PLAIN("always")), shownName, options);  // --color alone
    }
    if (next == nullptr) {
        return "option " + shownName + " needs a value";
    }
    // Tells ParseArguments to skip the argument just taken. It is taken whatever it looks like, so
    // "--output --" names a file "--".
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
        if (spelling->value == Value::kNone) {
            // The result can be dropped because the cases for options without a value return "".
            Apply(*spelling, {}, shownName, options);
        } else if (k + 1 < argument.size()) {
            // The rest of the cluster is the value, taken literally: "-hj4" asks for help and 4
            // jobs, while "-j=4" passes "=4" and is refused.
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

// After an error, the options still hold what was applied before it, so `error` must be looked at
// first.
ParsedArguments ParseArguments(const std::vector<HostString>& arguments) {
    ParsedArguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size() && parsed.error.empty(); ++i) {
        const HostView argument = arguments[i];
        const HostString* next = i + 1 < arguments.size() ? &arguments[i + 1] : nullptr;
        bool usedNext = false;
        // Tested ahead of the operands, because "/?" has no leading dash and would be taken for an
        // input.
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

// Inputs from different folders with the same file name give the same path: "a/x.bmp" and
// "b/x.bmp" both end in "x.txt" for the extension "txt".
HostString OutputPathIn(const HostString& directory, const HostString& input, std::string_view extension) {
    const std::size_t slash = input.find_last_of(kPathSeparators);
    HostString name = slash == HostString::npos ? input : input.substr(slash + 1);
    const std::size_t dot = name.find_last_of(HostChar('.'));
    // Cuts at the last dot only, so "b.tar.bmp" becomes "b.tar". A leading dot is part of the
    // name: ".bmp" is kept whole and gives ".bmp.txt".
    if (dot != HostString::npos && dot > 0) {
        name.resize(dot);
    }
    name += HostChar('.');
    for (char c : extension) {
        name += HostChar(c);
    }
    // A folder given with its separator, such as "out/", does not get a second one.
    const bool separated = !directory.empty() && kPathSeparators.find(directory.back()) != HostView::npos;
    return separated ? directory + name : directory + kPathSeparators[0] + name;
}

}  // namespace bmp2txt
