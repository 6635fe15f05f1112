/*
 * Holds each thread's open file set, or null when none is open.
 */
#include "sys/staging.h"

namespace orva::sys {

namespace {
thread_local Staging *g_staging = nullptr;
}  // namespace

Staging *CurrentStaging() { return g_staging; }

void SetCurrentStaging(Staging *staging) { g_staging = staging; }

}  // namespace orva::sys
