// Whether the SMB server is a domain member and what its domain is called,
// from the [global] section of the SMB configuration.
#include <strings.h>

#include <cstring>
#include <memory>

#include "err/last_code.h"
#include "hash/sz_hash_ptr.h"
#include "orva/domain.h"
#include "orva/err.h"
#include "orva/file_section.h"
#include "orva/hash.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "sys/root.h"

namespace {

// Each C entry records its errors under its own module name.
constexpr const char *kInfoModule = "domain_info_get";
constexpr const char *kAdsModule = "is_security_ads";

using orva::sys::LogError;

using Hash = orva::hash::SzHashPtr;

// The [global] section, or null (logged, recorded).
Hash GlobalSection(const char *module) {
  Hash global(VRELSzHashAlloc(1024));
  if (!global) {
    VRELErrSet(ERR_NO_MEMORY, module, __LINE__);
    return nullptr;
  }
  // Ownership moves to a raw pointer because VRELFileGetSection takes its address. The failure
  // path frees it by hand, and success wraps it again.
  VRELSzHash *hash = global.release();
  if (VRELFileGetSection(orva::sys::RootPath(SZF_SMB_CONF).c_str(), "global", &hash) < 0) {
    LogError("VRELFileGetSection failed [%X]!!", orva::err::LastCode());
    VRELSzHashFree(hash);
    return nullptr;
  }
  return Hash(hash);
}

// The SMB server reads the security mode without regard to letter case.
bool SecurityIs(const char *security, const char *mode) { return strcasecmp(security, mode) == 0; }

// A missing key is logged and recorded as ERR_NOT_FOUND under the info module.
const char *Value(const VRELSzHash *global, const char *key) {
  const char *value = SzVRELSzHashGetValue(global, key);
  if (value == nullptr) {
    LogError("key [%s] not found or error!!", key);
    VRELErrSet(ERR_NOT_FOUND, kInfoModule, __LINE__);
  }
  return value;
}

int InfoGet(char *name, int size, int *member) {
  Hash global = GlobalSection(kInfoModule);
  if (!global) return -1;
  const char *security = Value(global.get(), "security");
  if (security == nullptr) return -1;
  bool ads = SecurityIs(security, "ads");
  // ADS mode names its domain by realm, and any other mode by workgroup.
  const char *domain = Value(global.get(), ads ? "realm" : "workgroup");
  if (domain == nullptr) return -1;
  // Zeroing the whole buffer and copying at most size - 1 bytes keeps the result terminated and
  // cuts a long name. Example: with size 8, "EXAMPLEDOMAIN" becomes "EXAMPLE", and with size 1 the
  // name comes back empty.
  std::memset(name, 0, static_cast<size_t>(size));
  std::strncpy(name, domain, static_cast<size_t>(size) - 1);
  *member = ads || SecurityIs(security, "domain") ? 1 : 0;
  return 0;
}

}  // namespace

extern "C" {

int IsSecurityADS(void) {
  return orva::sys::CEntry(kAdsModule, 0, [&] {
    Hash global = GlobalSection(kAdsModule);
    // A missing section or key answers 0, the same as a mode other than ads.
    const char *security = global ? SzVRELSzHashGetValue(global.get(), "security") : nullptr;
    return security != nullptr && SecurityIs(security, "ads") ? 1 : 0;
  });
}

int ORVADomainInfoGet(char *name, int size, int *member) {
  return orva::sys::CEntry(kInfoModule, -1, [&] {
    // A nonpositive size is refused here, because InfoGet converts size to size_t and subtracts 1.
    if (name == nullptr || size <= 0 || member == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kInfoModule, __LINE__);
      return -1;
    }
    return InfoGet(name, size, member);
  });
}

}  // extern "C"
