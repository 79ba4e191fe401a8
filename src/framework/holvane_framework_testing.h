/* Controls of the framework stand-in for the project's own tests; not
 * installed. */
#ifndef HOLVANE_FRAMEWORK_TESTING_H
#define HOLVANE_FRAMEWORK_TESTING_H

#include "holvane_framework.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The next extension-module initialisation is refused. */
HOLVANE_FRAMEWORK_API void HolvaneRefuseNextInit(void);
/* The next HolvaneFrameworkAllocate answers null. */
HOLVANE_FRAMEWORK_API void HolvaneFailNextAllocation(void);
/* Every call a module made, oldest first, one line each ("init
 * instance=0x...", "allocate 64", ...), each ending in a newline. */
HOLVANE_FRAMEWORK_API const char *HolvaneFrameworkCalls(void);
HOLVANE_FRAMEWORK_API void HolvaneClearFrameworkCalls(void);

#ifdef __cplusplus
}
#endif

#endif /* HOLVANE_FRAMEWORK_TESTING_H */
