#include "module/module_shell.h"

#include <atomic>
#include <cstddef>

#include "holvane_framework.h"

namespace holvane::module {
namespace {

// Zero when the module is loaded; only the framework looks inside.
HolvaneExtensionModule extensionModule{};

// Written by the loader's thread at attach and detach, read by every call.
std::atomic<bool> registered{false};

constexpr std::size_t kDllChainRecordSize = 64;

}  // namespace

void EarlyHook(Notification notification) {
    if (notification != Notification::kProcessAttach) {
        return;
    }
    HolvaneModuleState* state = HolvaneGetModuleState();
    state->savedClassList = state->classListHead;
    state->classListHead = nullptr;
    state->savedFactoryList = state->factoryListHead;
    state->factoryListHead = nullptr;
}

bool AttachToProcess(void* instance) {
    if (HolvaneInitExtensionModule(&extensionModule, instance) == 0) {
        return false;
    }
    // Without the chain record the module still works; the host just does
    // not list it among its extension libraries.
    if (void* memory = HolvaneFrameworkAllocate(kDllChainRecordSize)) {
        HolvaneConstructDllChain(memory, &extensionModule, 0);
    }
    registered.store(true);
    return true;
}

void DetachFromProcess() {
    // A module the framework refused was never initialised: nothing to undo.
    if (registered.exchange(false)) {
        HolvaneTermExtensionModule(&extensionModule, 0);
    }
}

bool IsRegistered() { return registered.load(); }

}  // namespace holvane::module
