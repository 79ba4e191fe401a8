#include "fileio.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "decoders.h"
#include "messages.h"
#include "spool.h"
#include "text_frame.h"
#include "util.h"

namespace bmp2txt {
namespace {

using platform::Native;
using platform::Raw;
using platform::SystemError;

const HostString kStandardStream(1, HostChar('-'));

std::mutex standardInputTurn;  // two "-" operands on two threads read it in turn

// A file read at offsets, with the error of a read that failed.
struct FileReader {
    Native file = platform::kNoFile;
    SystemError error = 0;
};

int ReadFileAt(void* context, std::uint64_t offset, void* buffer, std::size_t size, std::size_t* got) {
    FileReader& reader = *static_cast<FileReader*>(context);
    *got = 0;
    if (size == 0) {
        return 0;  // a file keeps every byte anyway
    }
    if (platform::ReadAt(reader.file, offset, buffer, size, *got)) {
        return 0;
    }
    reader.error = platform::LastError();
    return 1;
}

// Where the bitmap's bytes come from, and why a read of them failed.
struct Bitmap {
    holvane_source source;
    const FileReader* file;  // or the spool
    const Spool* spool;
    SystemError Error() const { return spool != nullptr ? spool->error : file->error; }
    bool Holding() const { return spool != nullptr && spool->holding; }
};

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
Outcome ExplainFailure(const Job& job, const holvane_draw_report& report, const Bitmap& bitmap, SystemError writeError,
                       bool stream) {
    Outcome outcome;
    outcome.result = report.result;
    outcome.report = report;
    const bool bitmapSide = report.failed_side == HOLVANE_SIDE_BITMAP;
    const bool callback = report.result == HOLVANE_CALLBACK_FAILED;
    const SystemError error = callback ? (bitmapSide ? bitmap.Error() : writeError)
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
        outcome.reason = bitmap.Holding() ? Reason::kCannotHoldStream : Reason::kCannotRead;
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

// The bitmap's first bytes, as the library would report them: which format
// they are. A stream keeps them for whoever reads it next. As the library
// reads a stream's head: the first two bytes, then, when they do not say
// already, what has come of a signature in one more read, never a wait for
// more, so that a writer holding its pipe open after a few bytes of
// anything gets its answer at once.
std::uint32_t IdentifyHead(const holvane_source& source, holvane_draw_report& report) {
    std::size_t length = 0;
    auto readOnce = [&](std::size_t most) {
        std::size_t got = 0;
        const bool read = source.read_at(source.context, length, report.head + length, most - length, &got) == 0;
        length += read ? std::min(got, most - length) : 0;
        return read && got != 0;
    };
    while (length < 2 && readOnce(2)) {
    }
    if (length == 2 && holvane_identify(report.head, length) == HOLVANE_FILE_UNKNOWN) {
        readOnce(sizeof report.head);  // the drawing library, reading again, finds what this was
    }
    report.head_length = static_cast<std::uint32_t>(length);
    report.file_format = holvane_identify(report.head, length);
    return report.file_format;
}

// A picture of another format than BMP, through its decoder. --strict
// draws only Bitmap2Txt's kinds: the library says what the file is (and
// what converts it), and it is a kind not drawn.
Outcome DrawPicture(const Job& job, decoders::Decode decoder, const Bitmap& bitmap, const holvane_sink& out,
                    const SystemError& writeError, const holvane_draw_options& drawing, const Frame& frame,
                    bool stream) {
    holvane_draw_report& report = *drawing.report;
    const holvane_draw_report identified = report;
    Outcome outcome;
    if ((drawing.flags & HOLVANE_DRAW_ALL_KINDS) == 0) {
        char* none = nullptr;
        std::size_t noLength = 0;
        holvane_draw_memory(identified.head, identified.head_length, &none, &noLength, &drawing);
        report.result = HOLVANE_NOT_DRAWN;
        outcome.result = report.result;
        outcome.report = report;
        return outcome;
    }
    decoders::Input input{&bitmap.source, 0, false};
    FramedText framed;
    const bool framing = IsFramed(frame);
    if (framing) {
        const bool standardInput = job.input == kStandardStream;
        StartFrame(framed, frame, out, standardInput ? "standard input" : EscapeName(platform::NameForMessage(job.input)));
    }
    decoders::Decoded decoded = decoder(input, framing ? FramedSink(framed) : out, drawing);
    if (framing && decoded.result == HOLVANE_TEXT_WRITTEN && !FinishFrame(framed)) {
        decoded.result = HOLVANE_CALLBACK_FAILED;  // what follows the text could not be written
        report.failed_side = HOLVANE_SIDE_TEXT;
    }
    std::memcpy(report.head, identified.head, sizeof report.head);
    report.head_length = identified.head_length;
    report.file_format = identified.file_format;
    report.result = decoded.result;
    switch (decoded.refusal) {
        case decoders::Refusal::kNone: break;
        case decoders::Refusal::kReadFailed:
            report.result = HOLVANE_CALLBACK_FAILED;
            report.failed_side = HOLVANE_SIDE_BITMAP;
            break;
        case decoders::Refusal::kMalformed:
        case decoders::Refusal::kTooLarge:
            outcome = Failure(decoded.result,
                              decoded.refusal == decoders::Refusal::kMalformed ? Reason::kMalformedPicture
                                                                               : Reason::kPictureTooLarge);
            outcome.detail = decoded.words;
            outcome.needed = decoded.needed;
            outcome.report = report;
            return outcome;
    }
    return ExplainFailure(job, report, bitmap, writeError, stream);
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
    const bool fromStream = input.kind == platform::InputKind::kStream;
    Spool spool;
    FileReader file{Raw(input.file), 0};
    if (fromStream) {
        StartSpool(Raw(input.file), spool);
    }
    const Bitmap bitmap{fromStream ? holvane_source{HOLVANE_LENGTH_UNKNOWN, ReadSpooled, &spool}
                                   : holvane_source{input.length, ReadFileAt, &file},
                        &file, fromStream ? &spool : nullptr};
    FileSink sink{text, 0};
    const holvane_sink own{WriteToFile, &sink};
    const holvane_sink& out = sharing ? shared->sink : own;
    const SystemError& writeError = sharing ? *shared->error : sink.error;
    const bool stream = pending != nullptr && platform::IsStream(*pending);
    Outcome outcome;
    if (const decoders::Decode decoder = decoders::DecoderFor(IdentifyHead(bitmap.source, report))) {
        outcome = DrawPicture(job, decoder, bitmap, out, writeError, drawing, how.frame, stream);
    } else {
        std::int32_t result = 0;
        if (!fromStream && !sharing && !IsFramed(how.frame)) {
            result = platform::DrawFile(Raw(input.file), text, drawing);
        } else {
            result = DrawFramed(bitmap.source, out, drawing, how.frame, job.input);
        }
        report.result = result;
        outcome = ExplainFailure(job, report, bitmap, writeError, stream);
    }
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
    if (report.file_format == HOLVANE_FILE_BMP || decoders::DecoderFor(report.file_format) != nullptr) {
        return Outcome{};
    }
    probed.result = report.result = HOLVANE_NOT_A_BMP;
    return probed;
}

}  // namespace bmp2txt
