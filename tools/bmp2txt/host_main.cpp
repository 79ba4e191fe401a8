// The command line turned into jobs: usage errors before any file is
// touched, then the batch.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <set>

#include "fileio.h"
#include "host.h"
#include "messages.h"
#include "options.h"
#include "platform.h"
#include "util.h"

namespace bmp2txt {
namespace {

const HostString kStandardStream(1, HostChar('-'));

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

// Two outputs are one when their names are, or when both name one existing file (a hard link, an 8.3 name).
std::string CheckOutputsApart(const Options& options) {
    std::set<HostString> names;
    std::vector<platform::FileIdentity> files;
    for (const HostString& input : options.inputs) {
        const HostString output = OutputPathIn(*options.outputDirectory, input);
        const platform::FileIdentity file = platform::IdentityOfName(output);
        const bool sameFile = std::any_of(files.begin(), files.end(),
                                          [&](const platform::FileIdentity& other) { return platform::SameFile(file, other); });
        if (!names.insert(platform::NameKey(output)).second || sameFile) {
            return "two inputs would both write " + QuoteName(platform::NameForMessage(output));
        }
        files.push_back(file);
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
        return "option -O writes DIR/NAME.txt, and standard input has no name (use -o)";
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
            job.output = OutputPathIn(*options.outputDirectory, input);
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// A number of columns or rows from the environment, 0 when it is not one.
unsigned FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    std::uint64_t number = 0;
    for (const char* c = value; c != nullptr && *c != '\0' && number <= HOLVANE_MAX_TEXT_SIDE; ++c) {
        number = *c >= '0' && *c <= '9' ? number * 10 + static_cast<unsigned>(*c - '0') : HOLVANE_MAX_TEXT_SIDE + 1;
    }
    return number <= HOLVANE_MAX_TEXT_SIDE ? static_cast<unsigned>(number) : 0;
}

// The library's options for what the command line asks.
holvane_draw_options Requested(const Options& options) {
    holvane_draw_options drawing{};
    drawing.size = sizeof drawing;
    drawing.flags = (options.invert ? HOLVANE_DRAW_INVERT : 0u) | (options.strict ? 0u : HOLVANE_DRAW_ALL_KINDS);
    drawing.width = options.width;
    drawing.height = options.height;
    return drawing;
}

// The library's sentence for the values it refuses, or "" when it takes them.
std::string RefusedValues(const Options& options) {
    holvane_draw_report report{};
    report.size = sizeof report;
    holvane_draw_options drawing = Requested(options);
    drawing.report = &report;
    return holvane_check_options(&drawing) == HOLVANE_INVALID_ARGUMENT ? LibraryWords(report) : "";
}

// The library's options for the command line: the size, and fitting to a
// terminal. --fit takes the terminal's size wherever the text goes; without
// a size, only a text for the terminal itself is fitted, to its width.
holvane_draw_options DrawOptions(const Options& options, bool toStandardOutput) {
    holvane_draw_options drawing = Requested(options);
    unsigned columns = 0;
    unsigned rows = 0;
    const bool terminal = platform::StandardOutputIsTerminal(columns, rows);
    const bool sized = options.original || options.width != 0 || options.height != 0;
    if (!options.fit && (sized || !terminal || !toStandardOutput)) {
        return drawing;
    }
    columns = columns != 0 ? columns : FromEnvironment("COLUMNS");
    rows = rows != 0 ? rows : FromEnvironment("LINES");
    drawing.max_width = columns != 0 ? columns : 80;
    if (options.fit) {
        drawing.max_height = rows > 1 ? rows - 1 : rows == 1 ? 1 : 23;
    }
    return drawing;
}

int Run(const std::vector<HostString>& arguments) {
    ParsedArguments parsed = ParseArguments(arguments);
    Options& options = parsed.options;
    if (parsed.error.empty() && !options.help && !options.version) {
        parsed.error = RefusedValues(options);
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
        if (std::optional<Outcome> failure = platform::WriteStandardOutput(options.help ? kHelp : kVersion)) {
            platform::WriteStandardError(DescribeStandardOutputFailure(*failure));
            return ExitStatusFor(failure->result);
        }
        return 0;
    }
    bool madeFolder = false;
    if (options.outputDirectory) {
        if (std::optional<Outcome> failure = platform::PrepareFolder(*options.outputDirectory, madeFolder)) {
            platform::WriteStandardError(DescribeFolderFailure(*options.outputDirectory, *failure));
            return ExitStatusFor(failure->result);
        }
        const std::string error = CheckOutputsApart(options);
        if (!error.empty()) {
            platform::WriteStandardError(UsageError(error));
            platform::RemoveFolderIfEmpty(*options.outputDirectory, madeFolder);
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
    const int status = RunBatch(jobs, threads, DrawOptions(options, jobs[0].target == Target::kStandardOutput));
    if (options.outputDirectory && status != 0) {
        platform::RemoveFolderIfEmpty(*options.outputDirectory, madeFolder);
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
