// The host framework stand-in. Single-threaded like the loader it serves:
// load and unload notifications arrive serialised.
#include "holvane_framework.h"
#include "holvane_framework_testing.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// Non-empty list heads, so that a test can see the module's early hook move them.
int classListMarker;
int factoryListMarker;
HolvaneModuleState moduleState{&classListMarker, &factoryListMarker, nullptr, nullptr};

bool refuseNextInit = false;
bool failNextAllocation = false;
bool lastInitRefused = false;
int announcedModules = 0;

// The call log has a fixed size: these calls come from load and unload
// hooks, which must never fail for want of memory, nor throw.
char calls[16384];
std::size_t callsUsed = 0;

void Record(const char* format, ...) {
    char line[128];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    const auto size = static_cast<std::size_t>(length > 0 ? length : 0);
    if (size < sizeof line && callsUsed + size + 2 <= sizeof calls) {
        std::memcpy(calls + callsUsed, line, size);
        callsUsed += size;
        calls[callsUsed++] = '\n';
        calls[callsUsed] = '\0';
    }
}

}  // namespace

extern "C" {

HolvaneModuleState* HolvaneGetModuleState(void) {
    Record("get-module-state");
    return &moduleState;
}

int HolvaneInitExtensionModule(HolvaneExtensionModule* module, void* instance) {
    Record("init instance=%p", instance);
    lastInitRefused = refuseNextInit;
    if (refuseNextInit) {
        refuseNextInit = false;
        return 0;
    }
    module->initialized = 1;
    module->instance = instance;
    ++announcedModules;
    return 1;
}

void* HolvaneFrameworkAllocate(size_t size) {
    Record("allocate %zu", size);
    if (failNextAllocation) {
        failNextAllocation = false;
        return nullptr;
    }
    return std::calloc(1, size);
}

void HolvaneConstructDllChain(void* memory, HolvaneExtensionModule* module, int systemFlag) {
    Record("construct-chain flag=%d", systemFlag);
    // The record is the framework's from now on; it goes when the module withdraws.
    std::memcpy(memory, &module, sizeof module);
    module->chain = memory;
}

void HolvaneTermExtensionModule(HolvaneExtensionModule* module, int flag) {
    Record("term flag=%d", flag);
    if (module->initialized) {
        module->initialized = 0;
        --announcedModules;
    }
    std::free(module->chain);
    module->chain = nullptr;
}

void* HolvaneLoadExtension(const char* path) {
    lastInitRefused = false;
#if defined(_WIN32)
    HMODULE library = LoadLibraryA(path);
#else
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
    if (library != nullptr && lastInitRefused) {
        // A module the framework refused must not stay reachable.
        HolvaneUnloadExtension(reinterpret_cast<void*>(library));
        return nullptr;
    }
    return reinterpret_cast<void*>(library);
}

void HolvaneUnloadExtension(void* library) {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

void* HolvaneFindExport(void* library, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

int HolvaneAnnouncedModules(void) { return announcedModules; }
void HolvaneRefuseNextInit(void) { refuseNextInit = true; }
void HolvaneFailNextAllocation(void) { failNextAllocation = true; }
const char* HolvaneFrameworkCalls(void) { return calls; }
void HolvaneClearFrameworkCalls(void) {
    callsUsed = 0;
    calls[0] = '\0';
}

}  // extern "C"
