// The command line turned into jobs: usage errors before any file is
// touched, then the batch.
#include <algorithm>
#include <new>
#include <set>

#include "holvane/bmp2txt.h"
#include "host.h"
#include "messages.h"
#include "options.h"

namespace bmp2txt {
namespace {

const HostString kStandardStream(1, HostChar('-'));

// A usage error in the options' combination, or "".
std::string CheckCombination(const Options& options) {
    if (options.output && options.outputDirectory) {
        return "options -o and -O cannot be used together";
    }
    if (options.output && options.inputs.size() > 1) {
        return "option -o takes one input, not " + std::to_string(options.inputs.size()) +
               " (use -O DIR to write several)";
    }
    if (options.outputDirectory) {
        if (std::find(options.inputs.begin(), options.inputs.end(), kStandardStream) != options.inputs.end()) {
            return "option -O writes DIR/NAME.txt, and standard input has no name (use -o)";
        }
        std::set<HostString> outputs;
        for (const HostString& input : options.inputs) {
            const HostString output = OutputPathIn(*options.outputDirectory, input);
            if (!outputs.insert(NameKey(output)).second) {
                return "two inputs would both write " + QuoteName(NameForMessage(output));
            }
        }
    }
    return "";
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

int Run(const std::vector<HostString>& arguments) {
    ParsedArguments parsed = ParseArguments(arguments);
    Options& options = parsed.options;
    if (parsed.error.empty() && !options.help && !options.version) {
        if (options.inputs.empty() && StandardInputIsTerminal()) {
            parsed.error = "no input given, and standard input is a terminal";
        } else if (options.inputs.empty()) {
            options.inputs.push_back(kStandardStream);
        }
        parsed.error = parsed.error.empty() ? CheckCombination(options) : parsed.error;
    }
    if (!parsed.error.empty()) {
        WriteStandardError(UsageError(parsed.error));
        return kExitUsage;
    }
    if (options.help || options.version) {
        const std::string failure = WriteStandardOutput(options.help ? kHelp : kVersion);
        if (!failure.empty()) {
            WriteStandardError("bmp2txt: cannot write to standard output: " + failure + "\n");
            return ExitStatusFor(HOLVANE_TEXT_NOT_WRITTEN);
        }
        return 0;
    }
    if (options.outputDirectory && !IsDirectory(*options.outputDirectory)) {
        WriteStandardError("bmp2txt: " + QuoteName(NameForMessage(*options.outputDirectory)) +
                           ": not a directory (-O needs an existing one)\n");
        return HOLVANE_TEXT_NOT_WRITTEN;
    }
    const std::vector<Job> jobs = JobsFor(options);
    // One input's check of standard output comes with its conversion; with
    // several, the texts before it would already have been written over it.
    if (jobs.size() > 1 && jobs[0].target == Target::kStandardOutput) {
        const std::size_t same = InputThatIsStandardOutput(options.inputs);
        if (same < jobs.size()) {
            WriteStandardError(DescribeFailure(jobs[same], Outcome{HOLVANE_TEXT_NOT_WRITTEN,
                "standard output is this very file; refused, and no other text written over it", {}}));
            return ExitStatusFor(HOLVANE_TEXT_NOT_WRITTEN);
        }
    }
    // The old form `bmp2txt IN OUT`: OUT is no bitmap, so nothing is converted.
    if (jobs.size() == 2 && !options.output && !options.outputDirectory) {
        const Outcome second = ProbeInput(jobs[1].input);
        if (second.result != 999) {
            WriteStandardError(DescribeSecondOperand(jobs[0].input, jobs[1].input, second));
            return ExitStatusFor(second.result);
        }
    }
    const int threads = std::min({options.jobs, static_cast<int>(jobs.size()), ConversionsAtOnce()});
    const int status = RunBatch(jobs, threads, options.invert);
    if (status == 0 && jobs[0].target == Target::kStandardOutput) {
        const std::string failure = FinishStandardOutput();
        if (!failure.empty()) {
            WriteStandardError("bmp2txt: cannot write to standard output: " + failure + "\n");
            return ExitStatusFor(HOLVANE_TEXT_NOT_WRITTEN);
        }
    }
    return status;
}

}  // namespace

int RunHost(const std::vector<HostString>& arguments) {
    try {
        return Run(arguments);
    } catch (const std::bad_alloc&) {
        WriteStandardError("bmp2txt: out of memory\n");
        ExitNow(HOLVANE_NO_MEMORY);
    }
}

}  // namespace bmp2txt
