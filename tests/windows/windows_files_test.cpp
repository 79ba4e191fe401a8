// Windows file cases: the many names one file has, files held open by
// others, long paths, devices, streams, read-only files and folders. Each
// case gives the result and the state of both files afterwards; the bitmap
// always survives, and no call waits.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cwctype>
#include <functional>

#include "holvane/bmp2txt.h"
#include "platform/paths.h"
#include "support/bmp_writer.h"
#include "support/conversion.h"

namespace holvane::testing {
namespace {

const Bytes kTwoByTwo = Picture24({{{255, 255, 255}, {255, 255, 255}}, {{0, 0, 0}, {0, 0, 0}}});
const std::string kOldText = "old text";

// What the text path holds after the call.
enum class TextAfter { kOld, kEmpty, kArt, kTheBitmap, kNotAFile };

struct Folder {
    std::wstring path;     // the case's own folder
    std::wstring bitmap;   // a bitmap in it with a long name, so that it has a short one
    std::wstring text;     // an existing text file in it
    std::wstring deep;     // a folder whose paths are longer than MAX_PATH
};

struct FileCase {
    std::string name;
    std::function<std::wstring(const Folder&)> bitmapPath;
    std::function<std::wstring(const Folder&)> textPath;
    int result;
    TextAfter text;
    bool holdBitmap = false;  // open without sharing during the call, as another program may
    bool holdText = false;
    bool readOnlyText = false;
};

std::wstring Upper(std::wstring path) {
    for (wchar_t& c : path) {
        c = static_cast<wchar_t>(std::towupper(c));
    }
    return path;
}

std::wstring Slashes(std::wstring path) {
    for (wchar_t& c : path) {
        c = c == L'\\' ? L'/' : c;
    }
    return path;
}

std::wstring ShortName(const std::wstring& path) {
    wchar_t name[MAX_PATH];
    const DWORD length = GetShortPathNameW(path.c_str(), name, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(name, length) : L"<no short name>";
}

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

// Whether a device takes writing here: a console exists only when the tests
// run in one, and COM1 only where a serial port is configured (under Wine, a
// /dev/ttyS0). The library must then write to it, or refuse it at once.
int ResultForDevice(const wchar_t* device) {
    HANDLE handle = CreateFileW(device, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return HOLVANE_TEXT_NOT_WRITTEN;
    }
    CloseHandle(handle);
    return HOLVANE_TEXT_WRITTEN;
}

std::vector<FileCase> Cases() {
    auto bitmap = [](const Folder& f) { return f.bitmap; };
    auto text = [](const Folder& f) { return f.text; };
    auto named = [](const wchar_t* name) { return [name](const Folder&) { return std::wstring(name); }; };
    using T = TextAfter;
    return {
        {"HardLinkToTheBitmap", bitmap, [](const Folder& f) { return f.path + L"\\hard link.txt"; }, 3, T::kTheBitmap},
        {"TheBitmapInOtherCase", bitmap, [](const Folder& f) { return Upper(f.bitmap); }, 3, T::kTheBitmap},
        {"TheBitmapWithForwardSlashes", bitmap, [](const Folder& f) { return Slashes(f.bitmap); }, 3, T::kTheBitmap},
        {"TheBitmapWithTheLongPathPrefix", bitmap, [](const Folder& f) { return L"\\\\?\\" + f.bitmap; }, 3, T::kTheBitmap},
        {"TheBitmapByItsShortName", bitmap, [](const Folder& f) { return ShortName(f.bitmap); }, 3, T::kTheBitmap},
        {"BitmapHeldWithoutSharing", bitmap, text, 1, T::kEmpty, true},
        {"TextHeldWithoutSharing", bitmap, text, 3, T::kOld, false, true},
        {"PathsLongerThanMaxPath", [](const Folder& f) { return f.deep + L"\\picture.bmp"; },
         [](const Folder& f) { return f.deep + L"\\picture.txt"; }, 999, T::kArt},
        {"LongPathsInTheLongPathForm", [](const Folder& f) { return L"\\\\?\\" + f.deep + L"\\picture.bmp"; },
         [](const Folder& f) { return L"\\\\?\\" + f.deep + L"\\picture.txt"; }, 999, T::kArt},
        {"NulAsTheText", bitmap, named(L"NUL"), 999, T::kNotAFile},
        {"ConAsTheText", bitmap, named(L"CON"), ResultForDevice(L"CONOUT$"), T::kNotAFile},
        {"Com1AsTheText", bitmap, named(L"COM1"), ResultForDevice(L"COM1"), T::kNotAFile},
        {"NulAsTheBitmap", named(L"NUL"), text, 1, T::kEmpty},
        // Disks and volumes are never written as the text.
        {"ADriveAsTheText", bitmap, named(L"\\\\.\\C:"), 3, T::kNotAFile},
        {"ADriveInTheLongPathFormAsTheText", bitmap, named(L"\\\\?\\C:"), 3, T::kNotAFile},
        {"ADiskAsTheText", bitmap, named(L"\\\\.\\PhysicalDrive0"), 3, T::kNotAFile},
        {"ConAsTheBitmap", named(L"CON"), text, 1, T::kEmpty},
        {"Com1AsTheBitmap", named(L"COM1"), text, 1, T::kEmpty},
        // Into the stream; the file's own data stays as it was.
        {"AlternateDataStreamAsTheText", bitmap, [](const Folder& f) { return f.text + L":art"; }, 999, T::kArt},
        {"AReadOnlyTextFile", bitmap, text, 3, T::kOld, false, false, true},
        {"AFolderAsTheBitmap", [](const Folder& f) { return f.path; }, text, 1, T::kEmpty},
        {"AFolderAsTheText", bitmap, [](const Folder& f) { return f.path; }, 3, T::kNotAFile},
    };
}

void Write(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string Read(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "<cannot be read>";
    }
    std::string bytes(1 << 16, '\0');
    DWORD got = 0;
    ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
}

HANDLE Hold(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

class WindowsFiles : public ::testing::TestWithParam<FileCase> {
protected:
    TempDir dir;
    Folder folder;

    void SetUp() override {
        folder.path = dir.path.wstring();
        folder.bitmap = folder.path + L"\\picture with a long name.bmp";
        folder.text = folder.path + L"\\picture.txt";
        Write(folder.bitmap, std::string(kTwoByTwo.begin(), kTwoByTwo.end()));
        Write(folder.text, kOldText);
        ASSERT_TRUE(CreateHardLinkW((folder.path + L"\\hard link.txt").c_str(), folder.bitmap.c_str(), nullptr));
        // Each level under the 248 characters a folder may have, all of
        // them far over MAX_PATH.
        folder.deep = folder.path;
        while (folder.deep.size() < 2 * MAX_PATH) {
            folder.deep += L"\\" + std::wstring(100, L'd');
            ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder.deep).c_str(), nullptr));
        }
        Write(L"\\\\?\\" + folder.deep + L"\\picture.bmp", std::string(kTwoByTwo.begin(), kTwoByTwo.end()));
    }

    void TearDown() override {
        SetFileAttributesW(folder.text.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW((L"\\\\?\\" + folder.deep + L"\\picture.bmp").c_str());
        DeleteFileW((L"\\\\?\\" + folder.deep + L"\\picture.txt").c_str());
        for (std::wstring level = folder.deep; level.size() > folder.path.size(); level.resize(level.rfind(L'\\'))) {
            RemoveDirectoryW((L"\\\\?\\" + level).c_str());
        }
    }
};

TEST_P(WindowsFiles, GivesItsResultAndKeepsTheBitmap) {
    const FileCase& c = GetParam();
    const std::wstring bitmapPath = c.bitmapPath(folder);
    const std::wstring textPath = c.textPath(folder);
    HANDLE held = c.holdBitmap ? Hold(folder.bitmap) : c.holdText ? Hold(folder.text) : INVALID_HANDLE_VALUE;
    if (c.readOnlyText) {
        SetFileAttributesW(folder.text.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    const auto start = std::chrono::steady_clock::now();
    const int result = ConvertPaths(bitmapPath.c_str(), textPath.c_str());
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (held != INVALID_HANDLE_VALUE) {
        CloseHandle(held);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_LT(seconds, 5.0) << "the call waited";
    const std::string bitmapBytes(kTwoByTwo.begin(), kTwoByTwo.end());
    EXPECT_EQ(Read(folder.bitmap), bitmapBytes) << "the bitmap changed";
    const std::string art = Lines("  \n##\n");
    switch (c.text) {
        case TextAfter::kOld: EXPECT_EQ(Read(textPath), kOldText); break;
        case TextAfter::kEmpty: EXPECT_EQ(Read(textPath), ""); break;
        case TextAfter::kArt: EXPECT_EQ(Read(textPath), art); break;
        case TextAfter::kTheBitmap: EXPECT_EQ(Read(textPath), bitmapBytes); break;
        case TextAfter::kNotAFile: break;
    }
    // The existing text file is only ever emptied, by a call that names it.
    const std::string left = Read(folder.text);
    EXPECT_TRUE(left == kOldText || (textPath == folder.text && (left.empty() || left == art))) << "left '" << left << "'";
}

TEST(WindowsPaths, PathsAreMadeFullAndLongOnesGivenInTheLongPathForm) {
    // Wine does not hold Win32 to MAX_PATH as Windows does, so the form
    // itself is checked: absolute, backslashes, no "." or "..".
    wchar_t current[MAX_PATH];
    std::wstring folder(current, GetCurrentDirectoryW(MAX_PATH, current));
    if (folder.back() != L'\\') {
        folder += L'\\';
    }
    const std::wstring level(100, L'd');
    const struct {
        std::wstring given;
        std::wstring wanted;
    } cases[] = {
        {level + L"/./" + level + L"/x/../" + level + L"/picture.txt",
         L"\\\\?\\" + folder + level + L"\\" + level + L"\\" + level + L"\\picture.txt"},
        {L"a/./b.txt", folder + L"a\\b.txt"},  // short enough: no prefix
        {L"\\\\?\\C:\\" + level + L"\\.\\" + level + L"\\" + level, L"\\\\?\\C:\\" + level + L"\\.\\" + level + L"\\" + level},
        {L"\\??\\C:\\" + level + L"\\.\\" + level, L"\\??\\C:\\" + level + L"\\.\\" + level},  // the NT form, as given
        // A DOS device's name after a folder is a file there, which only the long-path form reaches.
        {L"art/nul.txt", L"\\\\?\\" + folder + L"art\\nul.txt"},
        {L"art\\COM1", L"\\\\?\\" + folder + L"art\\COM1"},
        {L"art\\aux .bmp", L"\\\\?\\" + folder + L"art\\aux .bmp"},
        {L"NUL", L"\\\\.\\NUL"},  // alone, the device
    };
    for (const auto& c : cases) {
        platform::NativePath native;
        ASSERT_TRUE(platform::ToNativePath(Utf16(c.given.begin(), c.given.end()).c_str(), native));
        EXPECT_EQ(native, c.wanted) << "for " << ::testing::PrintToString(c.given);
    }
}

// Every spelling that reaches a pipe: the device namespace under its three
// prefixes, with slashes, through "Global\" (which leads back to it).
class WindowsPipes : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(WindowsPipes, APipeAsTheBitmapIsRefusedBeforeItIsOpened) {
    const std::wstring base = L"holvane-bitmap-" + std::to_wstring(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeW((L"\\\\.\\pipe\\" + base).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0,
                                     nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring text = std::wstring(folder) + L"holvane-pipe-bitmap.txt";
    const std::wstring name = GetParam() + base;
    EXPECT_EQ(ConvertPaths(name.c_str(), text.c_str()), HOLVANE_BITMAP_NOT_OPENED);
    // The pipe's one instance is still free: no client took it.
    HANDLE client = CreateFileW((L"\\\\.\\pipe\\" + base).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(client, INVALID_HANDLE_VALUE) << "the library connected to the pipe";
    if (client != INVALID_HANDLE_VALUE) {
        CloseHandle(client);
    }
    CloseHandle(server);
    DeleteFileW(text.c_str());
}

INSTANTIATE_TEST_SUITE_P(Spellings, WindowsPipes,
                         ::testing::Values(L"\\\\.\\pipe\\", L"\\\\?\\pipe\\", L"\\??\\pipe\\", L"//./pipe/", L"//?/pipe/",
                                           L"\\\\.\\PIPE\\", L"\\\\.\\Global\\pipe\\", L"\\\\?\\GLOBAL\\pipe\\",
                                           L"\\\\.\\Global\\Global\\pipe\\", L"\\\\.\\GLOBALROOT\\Device\\NamedPipe\\"));

// A device that holds data as a disk does (under Wine, a file in the
// prefix's dosdevices, which \\.\NAME opens): never written as the text,
// whichever prefix names it.
TEST(WindowsDevices, ADeviceThatIsADiskIsNeverWrittenAsTheText) {
    wchar_t prefix[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        GTEST_SKIP() << "not under Wine: no device can be made to stand for a disk";
    }
    const std::wstring device = L"holvane-disk-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring image = L"Z:" + std::wstring(prefix, length) + L"\\dosdevices\\" + device;
    const std::string contents = "a disk's first sector";
    Write(image, contents);
    TempDir dir;
    const std::wstring bitmap = dir.path.wstring() + L"\\picture.bmp";
    Write(bitmap, std::string(kTwoByTwo.begin(), kTwoByTwo.end()));
    const bool opens = Read(L"\\\\.\\" + device) == contents;
    EXPECT_TRUE(opens) << "the device does not open its file";
    for (const std::wstring& name : opens ? std::vector<std::wstring>{L"\\\\.\\" + device, L"\\\\?\\" + device, L"\\??\\" + device, L"//./" + device} : std::vector<std::wstring>{}) {
        EXPECT_EQ(ConvertPaths(bitmap.c_str(), name.c_str()), HOLVANE_TEXT_NOT_WRITTEN) << std::filesystem::path(name).string();
        EXPECT_EQ(Read(image), contents) << std::filesystem::path(name).string() << " was written";
    }
    DeleteFileW(image.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsFiles, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace holvane::testing
