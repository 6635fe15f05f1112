// What the network-backup modules share: the account-name rule, whole-name
// matching, and the status the secrets file is left with.
#pragma once

#include <string>
#include <string_view>

#include "file/line_edit.h"

namespace orva::netbkp {

// Whether name can be an account: see orva/netbkp.h. A refused name is
// logged under module (the name cut to a few characters).
bool UsableName(const char *name, const char *module, int line);

// Whether the arguments suit operation (NETBKP_*): the names it needs are
// there and usable, and the secret when needSecret. Names it does not use
// are not looked at.
bool ArgumentsFit(const char *oldName, const char *newName, const char *secret, int operation, bool needSecret,
                  const char *module);

// The secrets line of name: it begins with name and ":".
file::LineTest SecretsLineOf(const std::string &name);

// Lines that hold text, comments aside.
file::LineTest LineHolding(const std::string &text);

// Gives the secrets file mode 0640, owner 0 and the secrets group, without
// following a link. 0, or -1 (logged under module, errno kept).
int SecureSecretsFile(const char *module, const char *function, int line);

}  // namespace orva::netbkp
