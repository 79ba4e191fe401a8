// The host framework stand-in. Single-threaded like the loader it serves:
// load and unload notifications arrive serialised. Built twice: as shipped,
// and for the tests with controls (HOLVANE_FRAMEWORK_TEST_CONTROLS) that
// refuse a module, fail an allocation and log every call.
#include "holvane_framework.h"
#if defined(HOLVANE_FRAMEWORK_TEST_CONTROLS)
#include "holvane_framework_testing.h"
#endif

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace {

// Non-empty list heads, so that a test can see the module's early hook move them.
int classListMarker;
int factoryListMarker;
HolvaneModuleState moduleState{&classListMarker, &factoryListMarker, nullptr, nullptr};

#if defined(HOLVANE_FRAMEWORK_TEST_CONTROLS)
bool refuseNextInit = false;
bool failNextAllocation = false;
#endif

// Whether a test asked for this call to fail; the request is used up.
bool RefusalAsked() {
#if defined(HOLVANE_FRAMEWORK_TEST_CONTROLS)
    const bool asked = refuseNextInit;
    refuseNextInit = false;
    return asked;
#else
    return false;
#endif
}

bool AllocationFailureAsked() {
#if defined(HOLVANE_FRAMEWORK_TEST_CONTROLS)
    const bool asked = failNextAllocation;
    failNextAllocation = false;
    return asked;
#else
    return false;
#endif
}

// The modules announced now, by instance handle; a host has a few.
void* announced[64];
int announcedModules = 0;

bool IsAnnounced(const void* instance) {
    for (int i = 0; i < announcedModules; ++i) {
        if (announced[i] == instance) {
            return true;
        }
    }
    return false;
}

// The instance handle of a loaded library, as its module announces itself:
// the HMODULE on Windows, the load address on ELF.
void* InstanceOf(void* library) {
#if defined(_WIN32)
    return library;
#else
    link_map* map = nullptr;
    Dl_info info{};
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || dladdr(map->l_ld, &info) == 0) {
        return nullptr;
    }
    return info.dli_fbase;
#endif
}

#if defined(HOLVANE_FRAMEWORK_TEST_CONTROLS)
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
#else
void Record(const char*, ...) {}
#endif

}  // namespace

extern "C" {

HolvaneModuleState* HolvaneGetModuleState(void) {
    Record("get-module-state");
    return &moduleState;
}

int HolvaneInitExtensionModule(HolvaneExtensionModule* module, void* instance) {
    Record("init instance=%p", instance);
    if (RefusalAsked() || announcedModules == static_cast<int>(sizeof announced / sizeof announced[0])) {
        return 0;
    }
    module->initialized = 1;
    module->instance = instance;
    announced[announcedModules++] = instance;
    return 1;
}

void* HolvaneFrameworkAllocate(size_t size) {
    Record("allocate %zu", size);
    if (AllocationFailureAsked()) {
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
        for (int i = 0; i < announcedModules; ++i) {
            if (announced[i] == module->instance) {
                announced[i] = announced[--announcedModules];
                break;
            }
        }
    }
    std::free(module->chain);
    module->chain = nullptr;
}

void* HolvaneLoadExtension(const char* path) {
#if defined(_WIN32)
    void* library = reinterpret_cast<void*>(LoadLibraryA(path));
#else
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
    // Only a module announced now is handed out: one the framework refused
    // (now, or when something loaded it before) must not stay reachable.
    if (library != nullptr && !IsAnnounced(InstanceOf(library))) {
        HolvaneUnloadExtension(library);
        return nullptr;
    }
    return library;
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

#if defined(HOLVANE_FRAMEWORK_TEST_CONTROLS)
void HolvaneRefuseNextInit(void) { refuseNextInit = true; }
void HolvaneFailNextAllocation(void) { failNextAllocation = true; }
const char* HolvaneFrameworkCalls(void) { return calls; }
void HolvaneClearFrameworkCalls(void) {
    callsUsed = 0;
    calls[0] = '\0';
}
#endif

}  // extern "C"
