// A Windows host of the module, run under Wine: loads HOLVANEBMP2TXT.dll as
// hosts do, checks what the framework saw at each step, and converts a table
// of fixtures with non-ASCII wide paths.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "holvane/bmp2txt.h"
#include "holvane_framework.h"
#include "holvane_framework_testing.h"
#include "support/bmp_writer.h"

namespace {

using namespace holvane::testing;

// Only the main thread calls Check, so plain ints are enough; Idle runs on another thread and
// touches neither counter.
int passed = 0;
int failed = 0;

// A failed check is printed and counted but does not stop the run, so a caller must return by
// itself when later steps depend on the result, as LoadConvertUnload does for a null module.
void Check(bool holds, const std::string& what) {
    if (holds) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

// Spells the handle as the framework's log is expected to spell it after "init instance=", so that
// the two can be compared as text.
std::string Address(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

std::wstring TempFolder() {
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    // GetTempPathW ends its path with a backslash, so the name is appended directly. The process
    // id keeps two runs apart, and the surrogate pair \xD83D\xDDBC puts a character outside the
    // 16-bit range into every fixture's path.
    std::wstring folder = std::wstring(path) + L"holvane-wine-\x00FC\x753B\xD83D\xDDBC-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// Replaces any earlier file. The handle shares nothing, so it has to be closed before the module
// opens the same path.
void Write(const std::wstring& path, const Bytes& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string Read(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Differs from the empty string, so a case that expects "" passes only when the text file
        // exists and is empty.
        return "<missing>";
    }
    // At most 65536 bytes are read; a longer text would be compared cut off. The fixtures' texts
    // are a few bytes each.
    std::string text(1 << 16, '\0');
    DWORD got = 0;
    ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr);
    CloseHandle(file);
    text.resize(got);
    return text;
}

DWORD WINAPI Idle(LPVOID) { return 0; }

void RefusedModuleIsNotLoaded() {
    HolvaneClearFrameworkCalls();
    HolvaneRefuseNextInit();
    HMODULE module = LoadLibraryW(L"HOLVANEBMP2TXT.dll");
    // Read straight after the load, before Check and its string building can make calls that
    // change the thread's last error.
    const DWORD error = GetLastError();
    Check(module == nullptr, "a refused module does not load");
    Check(error == ERROR_DLL_INIT_FAILED, "LoadLibraryW fails with ERROR_DLL_INIT_FAILED, got " + std::to_string(error));
    Check(GetModuleHandleW(L"HOLVANEBMP2TXT.dll") == nullptr, "Bitmap2Txt is unreachable after a refusal");
    const std::string calls = HolvaneFrameworkCalls();
    Check(calls.find("allocate") == std::string::npos, "a refused module allocates nothing: " + calls);
    // rfind with position 0 tests for a prefix. The address after "instance=" is left out because
    // a refused load returns no handle to compare it with.
    Check(calls.rfind("get-module-state\ninit instance=", 0) == 0, "the early hook runs before the init: " + calls);
    if (module != nullptr) {
        // A module left loaded would spoil LoadConvertUnload: its LoadLibraryW would only raise
        // the reference count, with no attach to log.
        FreeLibrary(module);
    }
}

struct Case {
    std::wstring name;
    Bytes file;
    int result;
    std::string text;
};

std::vector<Case> Cases() {
    const Rgb black{0, 0, 0};
    const Rgb white{255, 255, 255};
    BmpLayout rle;
    rle.bitCount = 8;
    rle.compression = 1;
    rle.width = 4;
    rle.height = 2;
    rle.palette = {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {255, 0, 0}};
    // Pairs of count and palette index, bottom row first: 4,2 is four grey pixels, 0,0 ends the
    // row, 2,0 and 2,3 are two black and two red, 0,1 ends the bitmap. The text starts at the top,
    // hence "##XX" before "////".
    rle.pixels = {4, 2, 0, 0, 2, 0, 2, 3, 0, 1};
    return {
        {L"two by two \x00E9t\x00E9.bmp", Picture24({{white, white}, {black, black}}), HOLVANE_TEXT_WRITTEN, "  \r\n##\r\n"},
        {L"top-down \x6771\x4EAC.bmp", Picture24({{white, black, {255, 0, 0}}}, true), HOLVANE_TEXT_WRITTEN, " #X\r\n"},
        {L"palette \xD83C\xDFA8.bmp", Picture8(GreyPalette(256), {{0, 128, 255}, {255, 40, 0}}), HOLVANE_TEXT_WRITTEN, "#/ \r\n @#\r\n"},
        {L"rle8 \x0436.bmp", WriteBmp(rle), HOLVANE_TEXT_WRITTEN, "##XX\r\n////\r\n"},
        {L"not a bitmap.bmp", Bytes(80, 'x'), HOLVANE_NOT_A_BMP, ""},
        {L"cut short.bmp", Bytes(20, 'B'), HOLVANE_NOT_A_BMP, ""},
    };
}

void Conversions(HolvaneBitmap2TxtFunction convert) {
    const std::wstring folder = TempFolder();
    // Every case writes to this one file, so an empty text expected after "##XX" also proves that
    // the older text was cleared.
    const std::wstring text = folder + L"\\text \x00DF.txt";
    const std::vector<Case> cases = Cases();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        const std::wstring bitmap = folder + L"\\" + c.name;
        Write(bitmap, c.file);
        const int result = convert(bitmap.c_str(), text.c_str());
        Check(result == c.result, "result of case " + std::to_string(index) + ": got " + std::to_string(result));
        Check(Read(text) == c.text, "text of a case: got '" + Read(text) + "'");
        DeleteFileW(bitmap.c_str());
    }
    const std::wstring bitmap = folder + L"\\kept \x00E5.bmp";
    const Bytes kept = Picture24({{{0, 0, 0}}});
    Write(bitmap, kept);
    Check(convert(folder.c_str(), text.c_str()) == HOLVANE_BITMAP_NOT_OPENED, "a folder as the bitmap gives 1");
    Check(Read(text).empty(), "... and an empty text file");
    Check(convert((folder + L"\\missing.bmp").c_str(), text.c_str()) == HOLVANE_BITMAP_NOT_OPENED, "a missing bitmap gives 1");
    // The result alone would not show whether the bitmap was emptied before the refusal, so its
    // bytes are compared as well.
    Check(convert(bitmap.c_str(), bitmap.c_str()) == HOLVANE_TEXT_NOT_WRITTEN, "the bitmap as its own text gives 3");
    const std::string left = Read(bitmap);
    Check(Bytes(left.begin(), left.end()) == kept, "... and the bitmap survives");
    const std::wstring lone = folder + L"\\lone \xD800.txt";
    Check(convert(bitmap.c_str(), lone.c_str()) == HOLVANE_TEXT_NOT_WRITTEN, "an unpaired surrogate names no file");
    DeleteFileW(bitmap.c_str());
    DeleteFileW(text.c_str());
    // RemoveDirectoryW removes only an empty folder, so both files go first.
    RemoveDirectoryW(folder.c_str());
}

void LoadConvertUnload() {
    HolvaneClearFrameworkCalls();
    HMODULE module = LoadLibraryW(L"HOLVANEBMP2TXT.dll");
    Check(module != nullptr, "the module loads");
    if (module == nullptr) {
        return;
    }
    // The whole log is compared, so an additional, absent or reordered call fails the check.
    Check(HolvaneFrameworkCalls() == "get-module-state\ninit instance=" + Address(module) +
                                         "\nallocate 64\nconstruct-chain flag=0\n",
          std::string("attach sequence: ") + HolvaneFrameworkCalls());
    Check(HolvaneAnnouncedModules() == 1, "the module is announced");
    auto convert = reinterpret_cast<HolvaneBitmap2TxtFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "Bitmap2Txt")));
    Check(convert != nullptr, "Bitmap2Txt is found by name");
    Check(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1))) == reinterpret_cast<void*>(convert),
          "ordinal 1 is Bitmap2Txt");

    HolvaneClearFrameworkCalls();
    HANDLE thread = CreateThread(nullptr, 0, Idle, nullptr, 0, nullptr);
    // The wait ends once the thread has finished, after its attach and detach notifications, so
    // the log can then be read.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    Check(std::string(HolvaneFrameworkCalls()).empty(), "a thread's attach and detach change nothing");

    if (convert != nullptr) {
        Conversions(convert);
    }
    // Drops whatever the conversions logged, leaving only the detach. After FreeLibrary the
    // pointer in convert must not be called.
    HolvaneClearFrameworkCalls();
    FreeLibrary(module);
    Check(std::string(HolvaneFrameworkCalls()) == "term flag=0\n",
          std::string("detach terminates the extension module: ") + HolvaneFrameworkCalls());
    Check(HolvaneAnnouncedModules() == 0, "the module is withdrawn");
}

}  // namespace

int main() {
    RefusedModuleIsNotLoaded();
    LoadConvertUnload();
    std::printf("%d passed, %d failed\n", passed, failed);
    // The exit status tells a script what the printed line tells a reader: 0 only when no check
    // failed.
    return failed == 0 ? 0 : 1;
}
