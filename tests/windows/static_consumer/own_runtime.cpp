// draw.c as a C++ program that uses a C++ runtime of its own beside the
// library's: strings, a vector and an exception of its own.
#include <stdexcept>
#include <string>
#include <vector>

static int OwnRuntime() {
    const std::vector<std::string> words{"its", "own"};
    try {
        throw std::runtime_error(words[0] + " " + words[1]);
    } catch (const std::exception& error) {
        return std::string(error.what()) == "its own" ? 0 : 1;
    }
}

#define HOLVANE_PROGRAM_RUNTIME OwnRuntime
#include "draw.c"
