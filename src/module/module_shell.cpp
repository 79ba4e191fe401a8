#include "module/module_shell.h"

#include <cstddef>

#include "holvane_framework.h"

namespace holvane::module {
namespace {

// Zero when the module is loaded; only the framework looks inside.
HolvaneExtensionModule extensionModule{};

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
    return true;
}

void DetachFromProcess() { HolvaneTermExtensionModule(&extensionModule, 0); }

}  // namespace holvane::module
