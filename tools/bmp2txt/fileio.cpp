#include "fileio.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "text_frame.h"
#include "util.h"

namespace bmp2txt {
namespace {

using platform::Native;
using platform::Raw;
using platform::SystemError;

const HostString kStandardStream(1, HostChar('-'));

std::mutex standardInputTurn;  // two "-" operands on two threads read it in turn

// A stream read only as far as the library asks, each byte kept in a file
// without a name, so that the library can go back to earlier offsets.
struct Spool {
    Native stream = platform::kNoFile;
    platform::UniqueFile file;
    std::unique_ptr<char[]> block;
    std::uint64_t stored = 0;  // bytes read from the stream, and kept
    bool ended = false;
    bool failed = false;
    bool holding = false;  // the failure was keeping, not reading
    SystemError error = 0;
};

// Reads the next bytes of the stream, at most `wanted`, into the spool.
bool SpoolMore(Spool& spool, std::size_t wanted) {
    std::size_t got = 0;
    if (!platform::ReadStream(spool.stream, spool.block.get(), std::min(wanted, platform::kBlock), got)) {
        spool.error = platform::LastError();
        return false;
    }
    if (got == 0) {
        spool.ended = true;
        return true;
    }
    if (!platform::WriteAll(Raw(spool.file), spool.block.get(), got)) {
        spool.error = platform::LastError();
        spool.holding = true;
        return false;
    }
    spool.stored += got;
    return true;
}

bool StartSpool(Native stream, Spool& spool) {
    spool.stream = stream;
    spool.block = std::make_unique<char[]>(platform::kBlock);
    spool.file = platform::CreateSpool();
    spool.error = spool.file ? 0 : platform::LastError();
    return static_cast<bool>(spool.file);
}

int ReadSpooled(void* context, std::uint64_t offset, void* buffer, std::size_t size, std::size_t* got) {
    Spool& spool = *static_cast<Spool*>(context);
    *got = 0;
    while (!spool.ended && spool.stored < offset + size) {
        // Exactly what is asked, so that nothing past the bitmap's end is taken from the stream.
        const std::uint64_t wanted = offset + size - spool.stored;
        if (!SpoolMore(spool, static_cast<std::size_t>(std::min<std::uint64_t>(wanted, platform::kBlock)))) {
            spool.failed = true;
            return 1;
        }
        if (spool.stored > offset) {
            break;  // some of it is here: a short read is fine
        }
    }
    if (offset >= spool.stored) {
        return 0;  // the stream ends before it
    }
    const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(size, spool.stored - offset));
    if (!platform::ReadAt(Raw(spool.file), offset, buffer, available, *got)) {
        spool.error = platform::LastError();
        spool.failed = spool.holding = true;
        return 1;
    }
    return 0;
}

int ReadFileAt(void* context, std::uint64_t offset, void* buffer, std::size_t size, std::size_t* got) {
    return platform::ReadAt(*static_cast<Native*>(context), offset, buffer, size, *got) ? 0 : 1;
}

struct FileSink {
    Native file = platform::kNoFile;
    SystemError error = 0;
};

int WriteToFile(void* context, const char* bytes, std::size_t size) {
    FileSink& sink = *static_cast<FileSink*>(context);
    if (platform::WriteAll(sink.file, bytes, size)) {
        return 0;
    }
    sink.error = platform::LastError();
    return 1;
}

// The outcome of a read or write failure: what the library or a callback of ours found.
Outcome ExplainFailure(const Job& job, const holvane_draw_report& report, const Spool* spool, SystemError writeError,
                       bool stream) {
    Outcome outcome;
    outcome.result = report.result;
    outcome.report = report;
    const bool bitmapSide = report.failed_side == HOLVANE_SIDE_BITMAP;
    const bool callback = report.result == HOLVANE_CALLBACK_FAILED;
    const SystemError error = callback ? (bitmapSide ? (spool != nullptr ? spool->error : 0) : writeError)
                                       : static_cast<SystemError>(report.system_error);
    // A text refused for being the bitmap's own file: the library's words.
    const bool overItself = report.result == HOLVANE_TEXT_NOT_WRITTEN && report.failed_side == HOLVANE_SIDE_TEXT &&
                            error == 0;
    if ((!callback && report.result != HOLVANE_BITMAP_NOT_OPENED && report.result != HOLVANE_TEXT_NOT_WRITTEN) ||
        overItself) {
        return outcome;
    }
    outcome.error = error;
    if (bitmapSide || report.result == HOLVANE_BITMAP_NOT_OPENED) {
        outcome.result = platform::IsOutOfMemory(error) ? HOLVANE_NO_MEMORY : HOLVANE_BITMAP_NOT_OPENED;
        outcome.reason = spool != nullptr && spool->holding ? Reason::kCannotHoldStream : Reason::kCannotRead;
        return outcome;
    }
    outcome.result = platform::IsOutOfMemory(error) ? HOLVANE_NO_MEMORY : HOLVANE_TEXT_NOT_WRITTEN;
    if (job.target == Target::kStandardOutput) {
        outcome.brokenStandardOutput = platform::IsBrokenPipe(error);
        outcome.reason = Reason::kCannotWriteStandardOutput;
    } else {
        outcome.reason = stream ? Reason::kCannotWriteText : Reason::kTextNotReplaced;
    }
    return outcome;
}

}  // namespace

Outcome Convert(const Job& job, const Drawing& how, const SharedOutput* shared) {
    std::unique_lock<std::mutex> turn(standardInputTurn, std::defer_lock);
    if (job.input == kStandardStream) {
        turn.lock();
    }
    platform::Input input;
    if (std::optional<Outcome> failure = platform::OpenInput(job.input, input)) {
        return *failure;
    }
    platform::PendingTextPtr pending;
    Native text = platform::StandardOutput();
    if (job.target == Target::kFile) {
        if (std::optional<Outcome> failure = platform::OpenOutput(job.output, input.identity, pending)) {
            return *failure;
        }
        text = platform::TextFile(*pending);
    } else if (platform::SameFile(platform::IdentityOf(text), input.identity)) {
        return Failure(HOLVANE_TEXT_NOT_WRITTEN, Reason::kStandardOutputIsInput);
    }
    holvane_draw_report report{};
    report.size = sizeof report;
    holvane_draw_options drawing = how.options;
    drawing.report = &report;

    const bool sharing = shared != nullptr && job.target == Target::kStandardOutput;
    Spool spool;
    FileSink sink{text, 0};
    std::int32_t result = 0;
    if (input.kind == platform::InputKind::kStream && !StartSpool(Raw(input.file), spool)) {
        return InputFailure(Reason::kCannotHoldStream, spool.error);
    }
    if (input.kind == platform::InputKind::kFile && !sharing && !IsFramed(how.frame)) {
        result = platform::DrawFile(Raw(input.file), text, drawing);
    } else {
        Native bitmap = Raw(input.file);
        const holvane_source source = input.kind == platform::InputKind::kFile
                                          ? holvane_source{input.length, ReadFileAt, &bitmap}
                                          : holvane_source{HOLVANE_LENGTH_UNKNOWN, ReadSpooled, &spool};
        const holvane_sink own{WriteToFile, &sink};
        result = DrawFramed(source, sharing ? shared->sink : own, drawing, how.frame, job.input);
        sink.error = sharing ? *shared->error : sink.error;
    }
    report.result = result;
    const bool stream = pending != nullptr && platform::IsStream(*pending);
    Outcome outcome = ExplainFailure(job, report, input.kind == platform::InputKind::kStream ? &spool : nullptr,
                                     sink.error, stream);
    if (outcome.result == HOLVANE_TEXT_WRITTEN && pending) {
        if (std::optional<Outcome> failure = platform::CommitText(std::move(pending))) {
            return *failure;
        }
    }
    return outcome;
}

Outcome ProbeInput(const HostString& name) {
    if (name == kStandardStream) {
        return Outcome{};
    }
    const platform::NameKind kind = platform::KindOf(name);
    if (kind == platform::NameKind::kMissing) {
        return Failure(HOLVANE_BITMAP_NOT_OPENED, Reason::kNoSuchFile);
    }
    platform::Input input;
    if (kind != platform::NameKind::kRegular || platform::OpenInput(name, input)) {
        return Outcome{};  // the conversion will say what it is
    }
    // What the library would find the file to be, as it would report it.
    Outcome probed;
    holvane_draw_report& report = probed.report;
    std::size_t got = 0;
    if (!platform::ReadAt(Raw(input.file), 0, report.head, sizeof report.head, got)) {
        return Outcome{};
    }
    report.size = sizeof report;
    report.head_length = static_cast<std::uint32_t>(got);
    report.file_format = holvane_identify(report.head, got);
    if (report.file_format == HOLVANE_FILE_BMP) {
        return Outcome{};
    }
    probed.result = report.result = HOLVANE_NOT_A_BMP;
    return probed;
}

}  // namespace bmp2txt
