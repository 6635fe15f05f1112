/*
 * Applies one rewrite to the user lists of every share in the store, then stores the changed
 * records and writes the configuration back. RewriteShareLists walks the store and asks Rewritten
 * about each share. Rewritten calls the rewrite on the invalid, write and read lists and builds a
 * new record only when some answer is 1. Changed records are gathered first and stored only after
 * the walk ends at ERR_DB_NO_MORE, so a failed rewrite or walk changes nothing. The outcome names
 * the failing step and, when known, the share.
 */
#include "share/share_lists.h"

#include <memory>
#include <vector>

#include "orva/err.h"

namespace orva::share {

namespace {

struct ShareFree {
  void operator()(ORVASHARE *share) const { ORVAShareFree(share); }
};
using Share = std::unique_ptr<ORVASHARE, ShareFree>;

// The share with its lists replaced by those rewritten; null when none
// changes. -1 in *failed after a rewrite failed.
Share Rewritten(const ORVASHARE &share, const ListRewrite &rewrite, bool *failed) {
  char *ORVASHARE::*lists[] = {&ORVASHARE::szInvalidUsers, &ORVASHARE::szWriteList, &ORVASHARE::szReadList};
  std::string texts[3];
  bool changed = false;
  for (int i = 0; i < 3; ++i) {
    // -1 fails the share, 0 keeps the list as it stood, and 1 takes the text written into
    // texts[i].
    int answer = rewrite(share.*lists[i], &texts[i]);
    if (answer < 0) {
      *failed = true;
      return nullptr;
    }
    if (answer == 0) texts[i] = share.*lists[i];
    changed = changed || answer == 1;
  }
  if (!changed) return nullptr;
  ORVASHARE copy = share;
  for (int i = 0; i < 3; ++i) copy.*lists[i] = texts[i].data();
  // The copy's list pointers point into texts, which lives only until this function returns.
  Share result(ORVAShareAlloc(&copy));
  if (!result) *failed = true;
  return result;
}

}  // namespace

ListsOutcome RewriteShareLists(ORVASHAREDB *db, const ListRewrite &rewrite) {
  ListsOutcome outcome;
  std::vector<Share> changed;
  bool any = false;
  ORVASHARE *share = nullptr;
  if (ORVABDbCursorSetType(db->pShareDb, BDB_CURSOR_FIRST) != 0) {
    outcome.failed = ListsStep::kWalk;
    return outcome;
  }
  while (ORVAShareDBCursorGet(db, &share) == 0) {
    any = true;
    bool failed = false;
    Share rewritten = Rewritten(*share, rewrite, &failed);
    if (failed) {
      outcome = {ListsStep::kRewrite, share->szName};
      ORVAShareFree(share);
      return outcome;
    }
    if (rewritten) changed.push_back(std::move(rewritten));
  }
  ORVAShareFree(share);
  if (VRELErrGet() != ERR_DB_NO_MORE) {
    outcome.failed = ListsStep::kWalk;
    return outcome;
  }
  for (const Share &record : changed) {
    // Each record is stored under its own name. A failure stops here, after the earlier records
    // are already stored.
    if (ORVAShareDBSet(db, record->szName, record.get()) != 0) {
      outcome = {ListsStep::kStore, record->szName};
      return outcome;
    }
  }
  // The configuration is written back whenever the store held any share, even when no list
  // changed.
  if (any && ORVAShareDBDump(db) != 0) outcome.failed = ListsStep::kDump;
  return outcome;
}

}  // namespace orva::share
