// Inputs as the library gets them: the operand itself, held open while the
// library reads it, or a stream (standard input, a pipe) spooled into a
// temporary file that is deleted when its last handle closes.
#pragma once

#include <optional>
#include <string>

#include "host.h"
#include "windows/files.h"

namespace bmp2txt::windows {

struct Input {
    std::wstring path;      // what the library is given: the operand as typed, standard input's own path, or the spool
    OwnedHandle file;       // the file, held without sharing its deletion so that the path keeps naming it; or the spool
    FileIdentity identity;  // to compare outputs with
};

// Opens an operand ("-": standard input); a failure says why.
std::optional<Outcome> OpenInput(const std::wstring& name, Input& input);

// The second operand of `bmp2txt IN OUT`, looked at without changing it or
// opening a device: result 1 when it is missing, 4 when it is a regular
// file that is no BMP.
Outcome ProbeInput(const std::wstring& name);

// What the headers at the start of the input declare.
BitmapFacts FactsOf(const Input& input);

}  // namespace bmp2txt::windows
