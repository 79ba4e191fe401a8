// Load and unload on Windows: an entry point of the module's own runs the
// early hook around the C runtime's entry, which runs static initialisers
// and then DllMain.
#include <windows.h>

#include "module/module_shell.h"

extern "C" BOOL WINAPI DllMainCRTStartup(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

holvane::module::Notification FromReason(DWORD reason) {
    using holvane::module::Notification;
    switch (reason) {
        case DLL_PROCESS_ATTACH: return Notification::kProcessAttach;
        case DLL_PROCESS_DETACH: return Notification::kProcessDetach;
        case DLL_THREAD_ATTACH: return Notification::kThreadAttach;
        default: return Notification::kThreadDetach;
    }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        // FALSE fails LoadLibrary with ERROR_DLL_INIT_FAILED.
        return holvane::module::AttachToProcess(instance) ? TRUE : FALSE;
    }
    if (reason == DLL_PROCESS_DETACH) {
        holvane::module::DetachFromProcess();
    }
    return TRUE;
}

// Attach: the hook, then the runtime (static initialisers, DllMain).
// Detach: the runtime (DllMain, exit handlers), then the hook.
extern "C" BOOL WINAPI HolvaneDllEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        holvane::module::EarlyHook(FromReason(reason));
        return DllMainCRTStartup(instance, reason, reserved);
    }
    const BOOL result = DllMainCRTStartup(instance, reason, reserved);
    holvane::module::EarlyHook(FromReason(reason));
    return result;
}
