// Load and unload on ELF platforms: constructors and destructors in the
// order a Windows DLL's entry point would follow.
#include <dlfcn.h>

#include "module/module_shell.h"

namespace holvane::module {
namespace {

// Priority 101 is the earliest an object may claim: before any static
// initialiser of the module. Its destructor runs last, after the detach.
[[gnu::constructor(101)]] void EarlyAttach() { EarlyHook(Notification::kProcessAttach); }
[[gnu::destructor(101)]] void LateDetach() { EarlyHook(Notification::kProcessDetach); }

// The load address stands for the module's instance handle.
void* InstanceHandle() {
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(&InstanceHandle), &info) != 0 ? info.dli_fbase : nullptr;
}

// A constructor cannot fail a load: the framework's loader sees the refusal
// and unloads the module; loaded any other way, it stays but converts nothing.
[[gnu::constructor]] void MainAttach() { AttachToProcess(InstanceHandle()); }
[[gnu::destructor]] void MainDetach() { DetachFromProcess(); }

}  // namespace
}  // namespace holvane::module
