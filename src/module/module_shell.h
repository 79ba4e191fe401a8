// What the module does when it is loaded and unloaded, whatever the
// platform: it joins the host's framework as an extension module.
#pragma once

namespace holvane::module {

enum class Notification { kProcessAttach, kProcessDetach, kThreadAttach, kThreadDetach };

// Runs before any static initialiser of the module: hands the framework's
// class and factory lists to their saved words and empties them. Does
// nothing for any notification but a process attach.
void EarlyHook(Notification notification);

// Announces the module to the framework; false when the framework refuses,
// which must fail the load.
bool AttachToProcess(void* instance);

// Withdraws the announcement, if it was accepted.
void DetachFromProcess();

// True between an accepted announcement and the detach. On ELF a refusal
// cannot fail a plain dlopen or a link; the module is then loaded but must
// convert nothing.
bool IsRegistered();

}  // namespace holvane::module
