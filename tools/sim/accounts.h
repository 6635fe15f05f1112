// The accounts of a factory appliance: users, groups, the SMB, AFP and rsync
// configurations, and the settings the password hashes and network-backup
// secrets need.
#pragma once

#include <string>

namespace orva::sim {

// The settings of "/etc.defaults/orvainfo.conf" (and "/etc/orvainfo.conf")
// that the accounts need: the code page of the SMB hashes, the rotor key of
// the network-backup scrambler and the salt of its DES half. Lines
// `key="value"`.
const char *AccountSettings();

// Writes the account files into the root dir. false after printing why.
bool PutAccounts(const std::string &dir);

// A root of the accounts alone, for the account operations off a whole
// appliance: the account files, both settings files, a kernel-state file
// (waits for the hardware counted, not slept), the rsync daemon's rc script
// stand-in and an empty command log. false after printing why.
bool PutAccountRoot(const std::string &dir);

}  // namespace orva::sim
