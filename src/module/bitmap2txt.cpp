#include "module/bitmap2txt.h"

#if defined(__GLIBC__)
#include <cxxabi.h>
#endif

#include <type_traits>

#include "convert/bitmap_decoder.h"
#include "platform/files.h"

namespace holvane {
namespace {

// Bitmap2Txt's paths go to the platform layer as they come.
static_assert(std::is_same_v<holvane_char16, platform::PathUnit>);

bool ReadFromFile(void* file, std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) {
    return platform::ReadInputAt(*static_cast<platform::InputFile*>(file), offset, into, got);
}

bool WriteToFile(void* file, std::span<const char> bytes) {
    return platform::WriteOutput(*static_cast<platform::OutputFile*>(file), bytes);
}

void ReserveInFile(void* file, std::uint64_t bytes) {
    platform::ReserveOutput(*static_cast<platform::OutputFile*>(file), bytes);
}

Result Draw(platform::InputFile& bitmap, platform::OutputFile& text) {
    // Whatever the standard library throws (in practice, only on exhausted
    // memory) becomes a result, and the text is still emptied.
    try {
        TextSink sink;
        OpenTextSink(sink, WriteToFile, &text, ReserveInFile);
        return DecodeBitmap(ByteSource{bitmap.length, ReadFromFile, &bitmap}, sink);
#if defined(__GLIBC__)
    } catch (abi::__forced_unwind&) {
        // The thread is being cancelled in a read or a write: the text is
        // emptied, and the cancellation goes on, as it must.
        platform::DiscardOutput(text);
        throw;
#endif
    } catch (...) {
        return Result::kNoMemory;
    }
}

Result Convert(const holvane_char16* bmpPath, const holvane_char16* txtPath) {
    platform::NativePath bitmapName;
    platform::NativePath textName;
    const bool bitmapNamed = platform::ToNativePath(bmpPath, bitmapName);
    if (!platform::ToNativePath(txtPath, textName)) {
        return Result::kTextNotWritten;
    }
    // The bitmap is opened first, so that the text file is judged against
    // the file that will be read, not against a name that may change; one
    // that cannot be opened is still known, so that it is never emptied.
    platform::InputFile bitmap;
    const bool bitmapOpened = bitmapNamed && platform::OpenInputFile(bitmapName, bitmap);
    platform::OutputFile text;
    if (platform::OpenOutputFile(textName, bitmap.identity, text) != platform::OutputOpen::kOpened) {
        return Result::kTextNotWritten;
    }
    const Result result = bitmapOpened ? Draw(bitmap, text) : Result::kFileNotOpened;
    if (result != Result::kTextWritten) {
        // No partial picture is ever left behind, or the failure says so.
        return platform::DiscardOutput(text) ? result : Result::kTextNotWritten;
    }
    return platform::CloseOutput(text) ? Result::kTextWritten : Result::kTextNotWritten;
}

}  // namespace

Result ConvertBitmapFile(const holvane_char16* bmpPath, const holvane_char16* txtPath) {
    // Nothing may escape into the host: naming the files may run out of memory.
    try {
        return Convert(bmpPath, txtPath);
#if defined(__GLIBC__)
    } catch (abi::__forced_unwind&) {
        throw;
#endif
    } catch (...) {
        return Result::kNoMemory;
    }
}

}  // namespace holvane
