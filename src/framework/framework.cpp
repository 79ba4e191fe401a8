// The host framework stand-in. Single-threaded like the loader it serves:
// load and unload notifications arrive serialised.
#include "holvane_framework.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
// Never destroyed: modules still report their detach while the process exits.
std::string& calls = *new std::string;

void Record(const std::string& call) { calls += call + "\n"; }

std::string Address(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

}  // namespace

extern "C" {

HolvaneModuleState* HolvaneGetModuleState(void) {
    Record("get-module-state");
    return &moduleState;
}

int HolvaneInitExtensionModule(HolvaneExtensionModule* module, void* instance) {
    Record("init instance=" + Address(instance));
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
    Record("allocate " + std::to_string(size));
    if (failNextAllocation) {
        failNextAllocation = false;
        return nullptr;
    }
    return std::calloc(1, size);
}

void HolvaneConstructDllChain(void* memory, HolvaneExtensionModule* module, int systemFlag) {
    Record("construct-chain flag=" + std::to_string(systemFlag));
    // The record belongs to the framework from now on; it stays for the process.
    std::memcpy(memory, &module, sizeof module);
    module->chain = memory;
}

void HolvaneTermExtensionModule(HolvaneExtensionModule* module, int flag) {
    Record("term flag=" + std::to_string(flag));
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
const char* HolvaneFrameworkCalls(void) { return calls.c_str(); }
void HolvaneClearFrameworkCalls(void) { calls.clear(); }

}  // extern "C"
