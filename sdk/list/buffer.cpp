// Growable caller-owned buffers, as used for values read from record stores.
#include <cerrno>
#include <cstdlib>

#include "orva/err.h"
#include "orva/list.h"
#include "sys/log.h"
#include "sys/c_entry.h"

namespace {
constexpr const char *kModule = "check_and_realloc";
}

extern "C" {

void *VRELRealloc(void *block, size_t size) {
  return orva::sys::CEntry("realloc", static_cast<void *>(nullptr), [&]() -> void * {
    if (size == 0) {
      std::free(block);
      return nullptr;
    }
    void *result = std::realloc(block, size);
    // The caller loses the block either way: a failed resize frees it.
    if (result == nullptr) std::free(block);
    return result;
  });
}

int ORVACheckAndRealloc(void **buffer, int *allocated, int need) {
  return orva::sys::CEntry(kModule, -1, [&]() -> int {
    if (buffer == nullptr || allocated == nullptr || need <= 0 || (*buffer != nullptr && *allocated <= 0)) {
      VRELErrSet(ERR_BAD_PARAMETERS, kModule, __LINE__);
      return -1;
    }
    if (*buffer == nullptr) {
      *buffer = std::calloc(1, static_cast<size_t>(need));
      if (*buffer == nullptr) {
        int saved = errno;
        VRELErrSet(ERR_NO_MEMORY, kModule, __LINE__);
        errno = saved;
        orva::sys::LogError("%s:%d NULL == *ppData, NULL == malloc(%d). errno=%d/%m", kModule, __LINE__, need, saved);
        return -1;
      }
    } else if (*allocated < need) {
      *buffer = VRELRealloc(*buffer, static_cast<size_t>(need));
      if (*buffer == nullptr) {
        int saved = errno;
        VRELErrSet(ERR_NO_MEMORY, kModule, __LINE__);
        errno = saved;
        orva::sys::LogError("%s:%d NULL != *ppData, cbNeed=[%d] > *pcbAlloc=[%d]. errno=%d/%m", kModule, __LINE__,
                            need, *allocated, saved);
        return -1;
      }
    } else {
      return 0;
    }
    *allocated = need;
    return 0;
  });
}

}  // extern "C"
