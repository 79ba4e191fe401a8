// bmp2txt: the command-line host of the library.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "holvane/bmp2txt.h"
#include "holvane_framework.h"
#include "utf8_to_utf16.h"

namespace {

constexpr const char* kUsage =
    "usage: bmp2txt INPUT.bmp [OUTPUT.txt]\n"
    "Draws a Windows bitmap as character art, one character per pixel.\n"
    "With no OUTPUT, or '-', the art goes to standard output.\n"
    "Exit status: 0 when written; otherwise the library's result:\n"
    "  1 bitmap not opened, 2 malformed, 3 text not written, 4 not a BMP,\n"
    "  5 bad bit count, 6 out of memory, 234 depth or compression not drawn.\n";

std::string Describe(int result, const std::string& input, const std::string& output) {
    switch (result) {
        case HOLVANE_BITMAP_NOT_OPENED: return "cannot open the bitmap '" + input + "' (missing, unreadable or not a regular file)";
        case HOLVANE_BITMAP_MALFORMED: return "the bitmap '" + input + "' is malformed or truncated";
        case HOLVANE_TEXT_NOT_WRITTEN: return "cannot write the text file '" + output + "' for '" + input + "'";
        case HOLVANE_NOT_A_BMP: return "'" + input + "' is not a BMP file";
        case HOLVANE_BAD_BIT_COUNT: return "the bitmap '" + input + "' has an invalid bit count";
        case HOLVANE_NO_MEMORY: return "out of memory while converting '" + input + "'";
        case HOLVANE_NOT_DRAWN: return "the bitmap '" + input + "' is of a kind that is not drawn (only 8-bit, 8-bit RLE and 24-bit are)";
        default: return "unexpected result " + std::to_string(result) + " for '" + input + "'";
    }
}

// The module is loaded through the host framework at run time, as any host
// application loads it: from the library folder beside this program's
// folder, else wherever the system finds it.
HolvaneBitmap2TxtFunction LoadModule() {
    // Passing an error code keeps read_symlink from throwing: where /proc is not there, the first
    // attempt is skipped and the loader's own search still gets its turn.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    void* module = nullptr;
    if (!error) {
        module = HolvaneLoadExtension((self.parent_path() / HOLVANE_MODULE_FROM_BINDIR).c_str());
    }
    if (module == nullptr) {
        module = HolvaneLoadExtension(std::filesystem::path(HOLVANE_MODULE_FROM_BINDIR).filename().c_str());
    }
    // Null tells Convert that no module was loaded. The export is found by name alone, so the cast
    // must match its real signature.
    return module == nullptr ? nullptr
                             : reinterpret_cast<HolvaneBitmap2TxtFunction>(HolvaneFindExport(module, "Bitmap2Txt"));
}

// The library takes UTF-16 names, so both are translated before anything is loaded. A name that is
// not UTF-8 gets the result of the file it stands for: 1 for the bitmap, 3 for the text.
int Convert(const std::string& input, const std::string& output) {
    std::u16string input16;
    std::u16string output16;
    if (!holvane::tools::Utf8ToUtf16(input, input16)) {
        std::cerr << "bmp2txt: the name '" << input << "' is not valid UTF-8\n";
        return HOLVANE_BITMAP_NOT_OPENED;
    }
    if (!holvane::tools::Utf8ToUtf16(output, output16)) {
        std::cerr << "bmp2txt: the name '" << output << "' is not valid UTF-8\n";
        return HOLVANE_TEXT_NOT_WRITTEN;
    }
    // Loaded on the first call that gets here and kept, a failure included, for the rest of the
    // run.
    static const HolvaneBitmap2TxtFunction bitmap2Txt = LoadModule();
    if (bitmap2Txt == nullptr) {
        std::cerr << "bmp2txt: cannot load the module " << HOLVANE_MODULE_FROM_BINDIR << '\n';
        // Not among the statuses kUsage lists, so a script can tell a missing module from a bad
        // bitmap.
        return 70;  // EX_SOFTWARE
    }
    const int result = bitmap2Txt(input16.c_str(), output16.c_str());
    if (result != HOLVANE_TEXT_WRITTEN) {
        std::cerr << "bmp2txt: " << Describe(result, input, output) << '\n';
    }
    return result;
}

// The library writes files only, so standard output goes through a private
// temporary file.
int ConvertToStandardOutput(const std::string& input) {
    // mkstemp overwrites the six X's in place, so it needs this writable string, which afterwards
    // holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "bmp2txt-XXXXXX").string();
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
        std::cerr << "bmp2txt: cannot create a temporary file: " << std::strerror(errno) << '\n';
        return HOLVANE_TEXT_NOT_WRITTEN;
    }
    ::close(descriptor);
    // The empty file already exists under that name, which the library now writes to; no art
    // reaches standard output until the whole conversion has succeeded.
    int result = Convert(input, pattern);
    if (result == HOLVANE_TEXT_WRITTEN) {
        std::ifstream text(pattern, std::ios::binary);
        std::cout << text.rdbuf();
        // Buffered output can fail as late as this flush, on a full disk for instance, so the
        // stream is tested only after it.
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "bmp2txt: cannot write to standard output\n";
            result = HOLVANE_TEXT_NOT_WRITTEN;
        }
    }
    // Reached after a failed conversion or a failed copy too, so neither leaves the temporary file
    // behind.
    std::filesystem::remove(pattern);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // Options count only as the first argument: in 'bmp2txt a.bmp --help' the second word is the
    // output's name.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << kUsage;
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "bmp2txt (HolvaneBMP2TXT) 1.0.0.1\n";
        return 0;
    }
    if (argc < 2 || argc > 3) {
        std::cerr << kUsage;
        return 64;  // EX_USAGE
    }
    const std::string input = argv[1];
    // A missing OUTPUT becomes '-', so both spellings take the one path below.
    const std::string output = argc == 3 ? argv[2] : "-";
    const int result = output == "-" ? ConvertToStandardOutput(input) : Convert(input, output);
    // Results double as exit statuses; the largest listed, 234, fits the eight bits a parent
    // process sees.
    return result == HOLVANE_TEXT_WRITTEN ? 0 : result;
}
