// The command line turned into jobs: usage errors before any file is
// touched, then the batch.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fileio.h"
#include "host.h"
#include "messages.h"
#include "options.h"
#include "platform.h"
#include "util.h"

namespace bmp2txt {
namespace {

// As an input this is standard input; as the value of -o it leaves the text on standard output.
const HostString kStandardStream(1, HostChar('-'));

// A width or height of 0 means that none was given. Returns the usage error, or "" when the
// options agree.
std::string CheckSizes(const Options& options) {
    const bool sized = options.width != 0 || options.height != 0;
    if (options.fit && options.original) {
        return "options --fit and --original cannot be used together";
    }
    if (sized && (options.fit || options.original)) {
        return std::string("options --") + (options.fit ? "fit" : "original") +
               " and --width, --height or --size cannot be used together";
    }
    return "";
}

// What -O names each text: NAME.html for an HTML page.
std::string_view ExtensionFor(const Options& options) { return options.html ? "html" : "txt"; }

// Whether `a` and `b` name one existing file: `b` has the identity `a` has
// both before and after it is looked at. Once is not enough: racing runs
// replace texts, and a file replaced can hand its number on to another.
bool NameOneFile(const HostString& a, const HostString& b) {
    const platform::FileIdentity before = platform::IdentityOfName(a);
    const platform::FileIdentity other = platform::IdentityOfName(b);
    return platform::SameFile(before, other) && platform::SameFile(platform::IdentityOfName(a), other);
}

// Two outputs are one when their names are, or when both name one existing file (a hard link, an 8.3 name).
std::string CheckOutputsApart(const Options& options) {
    std::set<HostString> names;
    std::vector<std::pair<HostString, platform::FileIdentity>> files;
    for (const HostString& input : options.inputs) {
        const HostString output = OutputPathIn(*options.outputDirectory, input, ExtensionFor(options));
        const platform::FileIdentity file = platform::IdentityOfName(output);
        const bool sameFile = std::any_of(files.begin(), files.end(), [&](const auto& other) {
            return platform::SameFile(file, other.second) && NameOneFile(other.first, output);
        });
        if (!names.insert(platform::NameKey(output)).second || sameFile) {
            return "two inputs would both write " + QuoteName(platform::NameForMessage(output));
        }
        files.emplace_back(output, file);
    }
    return "";
}

// A usage error in the options' combination, or "".
std::string CheckCombination(const Options& options) {
    if (options.output && options.outputDirectory) {
        return "options -o and -O cannot be used together";
    }
    if (options.output && options.inputs.size() > 1) {
        return "option -o takes one input, not " + std::to_string(options.inputs.size()) +
               " (use -O DIR to write several)";
    }
    if (options.outputDirectory &&
        std::find(options.inputs.begin(), options.inputs.end(), kStandardStream) != options.inputs.end()) {
        return "option -O writes DIR/NAME." + std::string(ExtensionFor(options)) +
               ", and standard input has no name (use -o)";
    }
    return CheckSizes(options);
}

std::vector<Job> JobsFor(const Options& options) {
    std::vector<Job> jobs;
    jobs.reserve(options.inputs.size());
    for (const HostString& input : options.inputs) {
        Job job{input, Target::kStandardOutput, {}};
        if (options.output && *options.output != kStandardStream) {
            job.target = Target::kFile;
            job.output = *options.output;
        } else if (options.outputDirectory) {
            job.target = Target::kFile;
            job.output = OutputPathIn(*options.outputDirectory, input, ExtensionFor(options));
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// A number of columns or rows from the environment, 0 when it is not one.
unsigned FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    std::uint64_t number = 0;
    // "80" goes 8, then 80. In "8x" the x puts the number above the maximum, which ends the loop
    // and gives 0, as do an unset and an empty variable. Stopping there also keeps a long row of
    // digits from overflowing.
    for (const char* c = value; c != nullptr && *c != '\0' && number <= HOLVANE_MAX_TEXT_SIDE; ++c) {
        number = *c >= '0' && *c <= '9' ? number * 10 + static_cast<unsigned>(*c - '0') : HOLVANE_MAX_TEXT_SIDE + 1;
    }
    return number <= HOLVANE_MAX_TEXT_SIDE ? static_cast<unsigned>(number) : 0;
}

// Where the texts go, as colours, fitting and centering depend on it.
struct Screen {
    bool terminal = false;  // the texts go to standard output, and it is a terminal
    unsigned columns = 0;   // of standard output's terminal, else COLUMNS and LINES; 0: not known
    unsigned rows = 0;
};

Screen ScreenFor(const Options& options) {
    Screen screen;
    const bool toStandardOutput = !options.outputDirectory && (!options.output || *options.output == kStandardStream);
    screen.terminal = platform::StandardOutputIsTerminal(screen.columns, screen.rows) && toStandardOutput;
    screen.columns = screen.columns != 0 ? screen.columns : FromEnvironment("COLUMNS");
    screen.rows = screen.rows != 0 ? screen.rows : FromEnvironment("LINES");
    return screen;
}

bool EnvironmentIs(const char* name, std::string_view value) {
    const char* set = std::getenv(name);
    return set != nullptr && set == value;
}

bool EnvironmentHas(const char* name, std::string_view part) {
    const char* set = std::getenv(name);
    return set != nullptr && std::string_view(set).find(part) != std::string_view::npos;
}

// The library's format: colour when asked (--color, --html, --blocks, which
// has no plain form), or on a terminal that shows it unless NO_COLOR says no.
std::uint32_t FormatFor(const Options& options, const Screen& screen, const platform::TerminalColors& terminal) {
    if (options.color == ColorWhen::kNever) {
        return HOLVANE_FORMAT_TEXT;  // --blocks is then refused, as the library refuses it
    }
    const char* noColor = std::getenv("NO_COLOR");
    const bool colors = options.color == ColorWhen::kAlways || options.html || options.blocks ||
                        (screen.terminal && terminal.shown && (noColor == nullptr || *noColor == '\0'));
    return !colors ? HOLVANE_FORMAT_TEXT : options.html ? HOLVANE_FORMAT_HTML : HOLVANE_FORMAT_ANSI;
}

// --color-depth, else what the terminal says of itself, else COLORTERM and TERM.
std::uint32_t DepthFor(const Options& options, const platform::TerminalColors& terminal) {
    if (options.colorDepth) {
        return *options.colorDepth;
    }
    if (terminal.depth != 0) {
        return terminal.depth;
    }
    if (EnvironmentIs("COLORTERM", "truecolor") || EnvironmentIs("COLORTERM", "24bit")) {
        return 24;
    }
    return EnvironmentHas("TERM", "256color") ? 8 : 4;
}

// The library's options for the command line: the size and its bounds, the
// format, and the ramp (`ramp` in UTF-8, when --chars gave one). --fit
// takes the terminal's size wherever the text goes; without a size, a text
// for the terminal itself is fitted into it too.
holvane_draw_options LibraryOptions(const Options& options, const Screen& screen, std::uint32_t format,
                                    std::uint32_t depth, const std::string* ramp) {
    holvane_draw_options drawing{};
    drawing.size = sizeof drawing;
    const bool fill = options.fill && format != HOLVANE_FORMAT_TEXT;  // plain text has no background
    drawing.flags = (options.invert ? HOLVANE_DRAW_INVERT : 0u) | (options.strict ? 0u : HOLVANE_DRAW_ALL_KINDS) |
                    (fill ? HOLVANE_DRAW_FILL : 0u) | (options.blocks ? HOLVANE_DRAW_BLOCKS : 0u);
    drawing.width = options.width;
    drawing.height = options.height;
    drawing.format = format;
    drawing.color_depth = depth;
    drawing.ramp = ramp != nullptr ? ramp->c_str() : nullptr;
    drawing.max_text = !options.maxText ? 0 : *options.maxText == 0 ? HOLVANE_NO_MAX_TEXT : *options.maxText;
    const bool sized = options.original || options.width != 0 || options.height != 0;
    if (options.fit || (screen.terminal && !sized)) {
        drawing.max_width = screen.columns != 0 ? screen.columns : 80;
        drawing.max_height = screen.rows > 1 ? screen.rows - 1 : screen.rows == 1 ? 1 : 23;
    }
    return drawing;
}

// How the command line draws: the library's options, the page around an
// HTML text, and the margin that centers the art on a terminal.
Drawing DrawingFor(const Options& options, const std::string* ramp) {
    const Screen screen = ScreenFor(options);
    const platform::TerminalColors terminal =
        screen.terminal ? platform::PrepareTerminal(options.color != ColorWhen::kNever) : platform::TerminalColors{};
    const std::uint32_t format = FormatFor(options, screen, terminal);
    Drawing drawing;
    drawing.options = LibraryOptions(options, screen, format, DepthFor(options, terminal), ramp);
    drawing.frame.document = options.html;
    drawing.frame.escaped = options.html && format == HOLVANE_FORMAT_TEXT;
    drawing.frame.dark = options.invert;
    if (options.center && screen.terminal && !options.html) {
        drawing.frame.centerColumns = screen.columns != 0 ? screen.columns : 80;
    }
    return drawing;
}

// The library's sentence for the values it refuses, or "" when it takes them.
std::string RefusedValues(const holvane_draw_options& options) {
    holvane_draw_report report{};
    report.size = sizeof report;
    holvane_draw_options checked = options;
    checked.report = &report;
    return holvane_check_options(&checked) == HOLVANE_INVALID_ARGUMENT ? LibraryWords(report) : "";
}

int Run(const std::vector<HostString>& arguments) {
    ParsedArguments parsed = ParseArguments(arguments);
    Options& options = parsed.options;
    const std::optional<std::string> ramp =
        options.chars ? std::optional<std::string>(platform::NameForMessage(*options.chars)) : std::nullopt;
    const Drawing drawing = DrawingFor(options, ramp ? &*ramp : nullptr);
    if (parsed.error.empty() && !options.help && !options.version) {
        parsed.error = RefusedValues(drawing.options);
    }
    if (parsed.error.empty() && !options.help && !options.version) {
        if (options.inputs.empty() && platform::StandardInputIsTerminal()) {
            parsed.error = "no input given, and standard input is a terminal";
        } else if (options.inputs.empty()) {
            options.inputs.push_back(kStandardStream);
        }
        parsed.error = parsed.error.empty() ? CheckCombination(options) : parsed.error;
    }
    if (!parsed.error.empty()) {
        platform::WriteStandardError(UsageError(parsed.error));
        return kExitUsage;
    }
    if (options.help || options.version) {
        if (std::optional<Outcome> failure = platform::WriteStandardOutput(options.help ? HelpText() : std::string(kVersion))) {
            platform::WriteStandardError(DescribeStandardOutputFailure(*failure));
            return ExitStatusFor(failure->result);
        }
        return 0;
    }
    platform::HeldFolder folder;
    if (options.outputDirectory) {
        if (std::optional<Outcome> failure = platform::PrepareFolder(*options.outputDirectory, folder)) {
            platform::WriteStandardError(DescribeFolderFailure(*options.outputDirectory, *failure));
            return ExitStatusFor(failure->result);
        }
        const std::string error = CheckOutputsApart(options);
        if (!error.empty()) {
            platform::WriteStandardError(UsageError(error));
            platform::ReleaseFolder(*options.outputDirectory, folder, true);
            return kExitUsage;
        }
    }
    const std::vector<Job> jobs = JobsFor(options);
    // One input's check of standard output comes with its conversion; with
    // several, the texts before it would already have been written over it.
    if (jobs.size() > 1 && jobs[0].target == Target::kStandardOutput) {
        const platform::FileIdentity output = platform::IdentityOf(platform::StandardOutput());
        for (const Job& job : jobs) {
            const platform::FileIdentity input = job.input == kStandardStream
                                                     ? platform::IdentityOf(platform::StandardInput())
                                                     : platform::IdentityOfName(job.input);
            if (platform::SameFile(input, output)) {
                platform::WriteStandardError(
                    DescribeFailure(job, Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kStandardOutputIsAnInput)));
                return ExitStatusFor(HOLVANE_TEXT_NOT_WRITTEN);
            }
        }
    }
    // The old form `bmp2txt IN OUT`: OUT is no bitmap, so nothing is converted.
    if (jobs.size() == 2 && !options.output && !options.outputDirectory) {
        const Outcome second = ProbeInput(jobs[1].input);
        if (second.result != HOLVANE_TEXT_WRITTEN) {
            platform::WriteStandardError(DescribeSecondOperand(jobs[0].input, jobs[1].input, second));
            return ExitStatusFor(second.result);
        }
    }
    const int threads = std::min({options.jobs, static_cast<int>(jobs.size()), platform::ConversionsAtOnce()});
    const int status = RunBatch(jobs, threads, drawing);
    if (options.outputDirectory) {
        platform::ReleaseFolder(*options.outputDirectory, folder, status != 0);
    }
    if (status == 0 && jobs[0].target == Target::kStandardOutput) {
        if (std::optional<Outcome> failure = platform::FinishStandardOutput()) {
            platform::WriteStandardError(DescribeStandardOutputFailure(*failure));
            return ExitStatusFor(failure->result);
        }
    }
    return status;
}

}  // namespace

int RunHost(const std::vector<HostString>& arguments) {
    try {
        return Run(arguments);
    } catch (const std::bad_alloc&) {
        platform::WriteStandardError(kOutOfMemoryLine);
        platform::ExitNow(HOLVANE_NO_MEMORY);
    }
}

}  // namespace bmp2txt
