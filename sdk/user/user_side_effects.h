// The consequences of a written user beyond the user files (see
// orva/user_ops.h).
#pragma once

namespace orva::account {

// AFP guest login for "guest", then the network-backup account and mail
// group of a user written from oldName to newName with the password field
// password; stored is the shadow hash the store now holds for it (NULL
// when it could not be read). Failures are logged, never returned.
void UserSetSideEffects(const char *oldName, const char *newName, const char *password, const char *stored);

// The network-backup account of the user called name, when it is one,
// closed (its secret and "auth users" entry removed, logged): its password
// changed to hashes given as they are, of which no new secret can be made,
// and the old secret must not go on opening it. Records no error.
void CloseNetBackupAccount(const char *name);

// SIGUSR1 to the scheduler when the factory settings say "support_download"
// is "yes"; records no error.
void SignalScheduler();

}  // namespace orva::account
