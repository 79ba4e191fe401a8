// holvane_draw_handle on the handles a Windows caller holds: disk files,
// pipes, files opened to append or for overlapped reads, and the bitmap's
// own file as the text.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "holvane/draw.h"
#include "support/bmp_writer.h"

namespace holvane::testing {
namespace {

// One row, black then white.
const Bytes kPicture = Picture24({{{0, 0, 0}, {255, 255, 255}}});
// The text of kPicture: "#" for black, a space for white, then CR LF, 4 bytes in all. The expected
// file contents below are worked out from that length.
const std::string kText = "# \r\n";

// A directory of its own for a case, named from the process id and the tick count so that parallel
// test processes stay apart. Handles on its files must be closed before it goes out of scope, as
// the destructor checks.
struct Folder {
    Folder() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path = std::wstring(temp) + L"holvane-draw-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64());
        CreateDirectoryW(path.c_str(), nullptr);
    }
    ~Folder() {
        // Only these two names are deleted, and a missing one is ignored. RemoveDirectoryW refuses
        // a directory that is not empty, so a test that creates another file here must add its
        // name.
        for (const wchar_t* name : {L"\\in.bmp", L"\\out.txt"}) {
            DeleteFileW((path + name).c_str());
        }
        // Nothing is left in %TEMP%: a file a handle still holds could not be deleted.
        EXPECT_TRUE(RemoveDirectoryW(path.c_str())) << "the folder " << std::string(path.begin(), path.end())
                                                    << " is left: error " << GetLastError();
    }
    std::wstring path;
};

// Creates or replaces the file without sharing it, so it must run before a case opens its own
// handles. A failed ASSERT leaves only this function, not the test that called it.
void Write(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
    CloseHandle(file);
}

// Shares reading and writing, so it works beside handles from Open. A file that cannot be opened
// gives "<missing>", which a comparison can tell from an empty file's "".
std::string Read(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "<missing>";
    }
    std::string bytes;
    char block[4096];
    DWORD got = 0;
    while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) {
        bytes.append(block, got);
    }
    CloseHandle(file);
    return bytes;
}

// OPEN_EXISTING keeps the old bytes, so what a drawing leaves untouched can be seen afterwards.
// Sharing both ways lets bitmap and text be the same file; deletion is not shared, so a handle
// left open makes Folder's cleanup fail.
HANDLE Open(const std::wstring& path, DWORD access, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
}

// The picture as a string, to compare with what Read gives. It must stay below kPicture, since
// globals in one source file are initialised in order.
const std::string kPictureBytes(kPicture.begin(), kPicture.end());

// Marks a row that makes no claim about the report's system error. It differs from 0, which a row
// uses to require that no error is reported.
constexpr std::int32_t kAnyError = -1;

// One case: how to open its two handles, and what the call, the report and out.txt must show
// afterwards. The handles `open` returns are closed by the test's loop; any others it opens it
// must close itself.
struct Row {
    const char* name;
    // The bitmap and text handles, opened in the case's folder.
    std::function<std::pair<HANDLE, HANDLE>(const Folder&)> open;
    int result;
    int side;
    std::string textAfter;  // what out.txt holds afterwards ("old\r\n" before)
    std::int32_t systemError = kAnyError;  // the report's
};

TEST(DrawHandle, GivesItsResultAndKeepsBothFiles) {
    const auto bitmap = [](const Folder& folder) { return Open(folder.path + L"\\in.bmp", GENERIC_READ); };
    const auto text = [](const Folder& folder, DWORD access) { return Open(folder.path + L"\\out.txt", access); };
    // Text written at position 0 replaces 4 of the 5 bytes of "old\r\n" and does not truncate the
    // file, so the last "\n" remains. That is why several rows expect kText + "\n".
    const Row rows[] = {
        {"disk files", [&](const Folder& f) { return std::pair{bitmap(f), text(f, GENERIC_WRITE)}; }, HOLVANE_TEXT_WRITTEN,
         HOLVANE_SIDE_NONE, kText + "\n"},
        {"a text at its position",
         [&](const Folder& f) {
             HANDLE written = text(f, GENERIC_WRITE);
             // From position 2, "ol" stays and the 4 new bytes cover "d\r\n" and lengthen the file
             // by one, to 6 bytes.
             SetFilePointer(written, 2, nullptr, FILE_BEGIN);
             return std::pair{bitmap(f), written};
         },
         HOLVANE_TEXT_WRITTEN, HOLVANE_SIDE_NONE, "ol" + kText},
        {"a text opened to append", [&](const Folder& f) { return std::pair{bitmap(f), text(f, FILE_APPEND_DATA)}; },
         HOLVANE_TEXT_WRITTEN, HOLVANE_SIDE_NONE, "old\r\n" + kText},
        {"a bitmap opened for overlapped reads",
         [&](const Folder& f) {
             return std::pair{Open(f.path + L"\\in.bmp", GENERIC_READ, FILE_FLAG_OVERLAPPED), text(f, GENERIC_WRITE)};
         },
         HOLVANE_TEXT_WRITTEN, HOLVANE_SIDE_NONE, kText + "\n"},
        {"a text opened for overlapped writes",
         [&](const Folder& f) { return std::pair{bitmap(f), Open(f.path + L"\\out.txt", GENERIC_WRITE, FILE_FLAG_OVERLAPPED)}; },
         HOLVANE_TEXT_WRITTEN, HOLVANE_SIDE_NONE, kText + "\n", 0},
        {"an overlapped text at its position, twice",
         [&](const Folder& f) {
             HANDLE written = Open(f.path + L"\\out.txt", GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
             // The first text fills bytes 1 to 4, so the call must leave the handle at 5 for the
             // loop's own drawing to follow on. The file ends with 1 + 4 + 4 = 9 bytes, and none
             // of the old ones after "o".
             SetFilePointer(written, 1, nullptr, FILE_BEGIN);
             HANDLE first = bitmap(f);
             holvane_draw_handle(first, written, nullptr);  // the second text follows the first
             CloseHandle(first);
             return std::pair{bitmap(f), written};
         },
         HOLVANE_TEXT_WRITTEN, HOLVANE_SIDE_NONE, "o" + kText + kText, 0},
        {"an overlapped text opened to append",
         [&](const Folder& f) {
             // With append access alone, Windows puts each write at the end of the file, whatever
             // the handle's position, so all 5 old bytes stay in front.
             return std::pair{bitmap(f), Open(f.path + L"\\out.txt", FILE_APPEND_DATA, FILE_FLAG_OVERLAPPED)};
         },
         HOLVANE_TEXT_WRITTEN, HOLVANE_SIDE_NONE, "old\r\n" + kText, 0},
        {"a directory as the bitmap",
         [&](const Folder& f) { return std::pair{Open(f.path, GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS), text(f, GENERIC_WRITE)}; },
         HOLVANE_BITMAP_NOT_OPENED, HOLVANE_SIDE_BITMAP, "old\r\n", 336 /* ERROR_DIRECTORY_NOT_SUPPORTED */},
        {"a text opened to read", [&](const Folder& f) { return std::pair{bitmap(f), text(f, GENERIC_READ)}; },
         HOLVANE_TEXT_NOT_WRITTEN, HOLVANE_SIDE_TEXT, "old\r\n"},
        {"no bitmap", [&](const Folder& f) { return std::pair{INVALID_HANDLE_VALUE, text(f, GENERIC_WRITE)}; },
         HOLVANE_BITMAP_NOT_OPENED, HOLVANE_SIDE_BITMAP, "old\r\n"},
        {"no text", [&](const Folder& f) { return std::pair{bitmap(f), HANDLE{nullptr}}; }, HOLVANE_TEXT_NOT_WRITTEN,
         HOLVANE_SIDE_TEXT, "old\r\n"},
        {"one handle as both",
         [&](const Folder& f) {
             // The handle could be written, so the refusal has to come from both sides being one
             // file. The check of in.bmp after the call shows that the picture was not
             // overwritten.
             HANDLE both = Open(f.path + L"\\in.bmp", GENERIC_READ | GENERIC_WRITE);
             return std::pair{both, both};
         },
         HOLVANE_TEXT_NOT_WRITTEN, HOLVANE_SIDE_TEXT, "old\r\n"},
        {"the bitmap opened again to append",
         [&](const Folder& f) { return std::pair{bitmap(f), Open(f.path + L"\\in.bmp", FILE_APPEND_DATA)}; },
         HOLVANE_TEXT_NOT_WRITTEN, HOLVANE_SIDE_TEXT, "old\r\n"},
    };
    for (const Row& row : rows) {
        // Each row gets fresh files, so no case sees another's output. Declared first in the loop
        // body, the folder is destroyed last, after the handles are closed.
        Folder folder;
        Write(folder.path + L"\\in.bmp", kPictureBytes);
        Write(folder.path + L"\\out.txt", "old\r\n");
        const auto [bitmapHandle, textHandle] = row.open(folder);
        holvane_draw_report report{};
        report.size = sizeof report;
        holvane_draw_options options{};
        options.size = sizeof options;
        options.report = &report;
        EXPECT_EQ(holvane_draw_handle(bitmapHandle, textHandle, &options), row.result) << row.name;
        EXPECT_EQ(report.failed_side, row.side) << row.name;
        // Rows with an overlapped text ask for 0 here: a write that was merely pending must not
        // show up as an error in the report.
        if (row.systemError != kAnyError) {
            EXPECT_EQ(report.system_error, row.systemError) << row.name;
        }
        // Both forms of "no handle" occur in the rows, null and INVALID_HANDLE_VALUE, and neither
        // may be passed to CloseHandle.
        const auto opened = [](HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; };
        if (opened(bitmapHandle)) {
            CloseHandle(bitmapHandle);
        }
        if (opened(textHandle) && textHandle != bitmapHandle) {  // one handle as both is closed once
            CloseHandle(textHandle);
        }
        // Checked for every row, also where the text handle refers to in.bmp itself.
        EXPECT_EQ(Read(folder.path + L"\\in.bmp"), kPictureBytes) << row.name;
        EXPECT_EQ(Read(folder.path + L"\\out.txt"), row.textAfter) << row.name;
    }
}

TEST(DrawHandle, APipeIsWrittenAndCannotBeRead) {
    Folder folder;
    Write(folder.path + L"\\in.bmp", kPictureBytes);
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    HANDLE bitmap = Open(folder.path + L"\\in.bmp", GENERIC_READ);
    // Nobody reads the pipe during this call; the 4 bytes of text fit in its buffer, so the write
    // does not block. A much larger picture would need a reader on another thread.
    EXPECT_EQ(holvane_draw_handle(bitmap, writeEnd, nullptr), HOLVANE_TEXT_WRITTEN);
    // Must come before the loop: while a write end is open, ReadFile on an empty pipe waits for
    // more instead of failing, and the loop would not end.
    CloseHandle(writeEnd);
    std::string read;
    char block[256];
    DWORD got = 0;
    while (ReadFile(readEnd, block, sizeof block, &got, nullptr) && got > 0) {
        read.append(block, got);
    }
    EXPECT_EQ(read, kText);
    CloseHandle(readEnd);

    // A pipe's read end as the bitmap, with an unrelated error left behind
    // by the caller: the report gives the pipe's own.
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    HANDLE text = CreateFileW((folder.path + L"\\out.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    holvane_draw_report report{};
    report.size = sizeof report;
    holvane_draw_options options{};
    options.size = sizeof options;
    options.report = &report;
    // The leftover error is 5 and the expected one 50, so a report that merely picked up the old
    // value would fail the check.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(holvane_draw_handle(readEnd, text, &options), HOLVANE_BITMAP_NOT_OPENED);
    EXPECT_EQ(report.failed_side, HOLVANE_SIDE_BITMAP);
    EXPECT_EQ(report.system_error, static_cast<int32_t>(ERROR_NOT_SUPPORTED));
    // The pipe's write end stays open until here, so the bitmap is refused for being a pipe, not
    // for being a broken one. `text` is opened unshared and has to be closed before Read can open
    // the file.
    for (HANDLE handle : {readEnd, writeEnd, text, bitmap}) {
        CloseHandle(handle);
    }
    // Empty rather than "<missing>": the file was created above, and the refused drawing put
    // nothing in it.
    EXPECT_EQ(Read(folder.path + L"\\out.txt"), "");
}

}  // namespace
}  // namespace holvane::testing
