/* The stand-in for the host's application framework: the few services an
 * extension module uses (per-module state, extension-module registration, an
 * allocator, the chain of extension libraries) and a loader for hosts. A C
 * header, for C and C++ hosts. */
#ifndef HOLVANE_FRAMEWORK_H
#define HOLVANE_FRAMEWORK_H

#include <stddef.h>

#if defined(_WIN32)
#if defined(HOLVANE_BUILDING_FRAMEWORK)
#define HOLVANE_FRAMEWORK_API __declspec(dllexport)
#else
#define HOLVANE_FRAMEWORK_API __declspec(dllimport)
#endif
#else
#define HOLVANE_FRAMEWORK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The framework's state for the current module: the heads of its class and
 * factory lists, and the words that keep copies of them. */
typedef struct HolvaneModuleState {
    void *classListHead;
    void *factoryListHead;
    void *savedClassList;
    void *savedFactoryList;
} HolvaneModuleState;

/* One per module, owned by the module, zero when it is loaded; only the
 * framework reads or writes it. */
typedef struct HolvaneExtensionModule {
    int initialized;
    void *instance;
    void *chain;
} HolvaneExtensionModule;

/* ---- Called by extension modules. */
HOLVANE_FRAMEWORK_API HolvaneModuleState *HolvaneGetModuleState(void);
/* Non-zero when the module is announced to the host, zero when refused. */
HOLVANE_FRAMEWORK_API int HolvaneInitExtensionModule(HolvaneExtensionModule *module, void *instance);
/* The framework's allocator; null when no memory could be had. */
HOLVANE_FRAMEWORK_API void *HolvaneFrameworkAllocate(size_t size);
/* Builds, in `memory` (64 bytes), the record that links `module` into the
 * host's chain of extension libraries. */
HOLVANE_FRAMEWORK_API void HolvaneConstructDllChain(void *memory, HolvaneExtensionModule *module, int systemFlag);
HOLVANE_FRAMEWORK_API void HolvaneTermExtensionModule(HolvaneExtensionModule *module, int flag);

/* ---- Called by hosts. */
/* Loads an extension library (a file name or path, UTF-8 on POSIX); null
 * when it cannot be loaded or the framework refused it, which unloads it. */
HOLVANE_FRAMEWORK_API void *HolvaneLoadExtension(const char *path);
HOLVANE_FRAMEWORK_API void HolvaneUnloadExtension(void *library);
/* The address of an export of a loaded extension library, or null. */
HOLVANE_FRAMEWORK_API void *HolvaneFindExport(void *library, const char *name);
/* How many modules are announced now: initialised and not terminated. */
HOLVANE_FRAMEWORK_API int HolvaneAnnouncedModules(void);

#ifdef __cplusplus
}
#endif

#endif /* HOLVANE_FRAMEWORK_H */
