// Share records and the SMB configuration they come from: a stored value
// from outside unpacks only when consistent, and then packs and unpacks to
// the same share; a store built from any configuration holds only shares
// that the file has sections for, each of which packs and unpacks to itself,
// and none is built from a file with a NUL byte.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "orva/domain.h"
#include "orva/err.h"
#include "orva/share.h"

namespace {

std::string Text(const char *s) { return s == nullptr ? std::string("(null)") : std::string(s); }

// The same share in every field the record models.
bool SameModel(const ORVASHARE &a, const ORVASHARE &b) {
  return Text(a.szName) == Text(b.szName) && Text(a.szComment) == Text(b.szComment) &&
         Text(a.szPath) == Text(b.szPath) && Text(a.szInvalidUsers) == Text(b.szInvalidUsers) &&
         Text(a.szWriteList) == Text(b.szWriteList) && Text(a.szReadList) == Text(b.szReadList) &&
         a.fType == b.fType && a.fBrowseable == b.fBrowseable && a.fFtpWriteOnly == b.fFtpWriteOnly;
}

bool Same(const ORVASHARE &a, const ORVASHARE &b) {
  return SameModel(a, b) && Text(a.szKeptLines) == Text(b.szKeptLines);
}

// Packs share and unpacks the value: the same share, and the same bytes
// when packed again.
void CheckRoundTrip(const ORVASHARE &share) {
  int length = 0;
  void *packed = ShareDBPack(&share, &length);
  FUZZ_CHECK(packed != nullptr && length > 0);
  ORVASHARE *again = nullptr;
  FUZZ_CHECK(ORVAShareDBUnPackSized(packed, length, &again) == 0);
  FUZZ_CHECK(Same(*again, share));
  int length2 = 0;
  void *packed2 = ShareDBPack(again, &length2);
  FUZZ_CHECK(packed2 != nullptr && length2 == length && std::memcmp(packed, packed2, static_cast<size_t>(length)) == 0);
  std::free(packed);
  std::free(packed2);
  ORVAShareFree(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    std::string value = input.ConsumeRemainingBytesAsString();
    ORVASHARE *share = nullptr;
    if (ORVAShareDBUnPackSized(value.data(), static_cast<int>(value.size()), &share) == 0) {
      FUZZ_CHECK(share != nullptr && share->szName != nullptr && share->szPath != nullptr);
      // A value whole within its size reads the same without the size, kept
      // lines aside.
      ORVASHARE *bare = nullptr;
      FUZZ_CHECK(ORVAShareDBUnPack(value.data(), &bare) == 0 && SameModel(*bare, *share));
      ORVAShareFree(bare);
      CheckRoundTrip(*share);
      ORVAShareFree(share);
    }
    return 0;
  }
  static const bool ready = [] {
    for (const char *dir : {"/usr", "/usr/orva", "/usr/orva/etc"}) (void)mkdir((orva::fuzz::Root() + dir).c_str(), 0755);
    return true;
  }();
  (void)ready;
  std::string text = input.ConsumeRemainingBytesAsString();
  orva::fuzz::WriteFile(orva::fuzz::Root() + SZF_SMB_CONF, text);
  std::string path = orva::fuzz::Root() + "/shares.db";
  (void)unlink(path.c_str());
  ORVASHAREDB *db = nullptr;
  int opened = ORVAShareDBOpen(&db, path.c_str());
  // A NUL byte would cut the value it stands in: no store is built.
  FUZZ_CHECK(opened < 0 || text.find('\0') == std::string::npos);
  if (opened < 0) return 0;
  for (;;) {
    ORVASHARE *share = nullptr;
    if (ORVAShareDBCursorGet(db, &share) != 0) {
      FUZZ_CHECK(VRELErrGet() == ERR_DB_NO_MORE);
      break;
    }
    FUZZ_CHECK(strcasestr(text.c_str(), std::string("[" + std::string(share->szName)).c_str()) != nullptr);
    CheckRoundTrip(*share);
    ORVAShareFree(share);
  }
  (void)ORVAShareDBClose(db);
  return 0;
}
