// File helpers of the simulator: every file it makes goes through
// orva::sys::ReplaceFile, so a half-made appliance never shows a torn file.
#pragma once

#include <string>
#include <string_view>

namespace orva::sim {

// Writes content to path (making its folders); false after printing why.
bool PutFile(const std::string &path, std::string_view content, unsigned mode = 0644);
bool MakeFolder(const std::string &path);

// "<count bytes>" of text repeated, the rest up to size left erased (0xFF).
std::string PatternImage(std::string_view text, size_t count, size_t size);

// Installs the stand-in for an appliance program at root + program: it
// appends "<program> <args...>" to <root>/var/log/commands.log and exits
// with the state file's "standin.<base name>.exit" (0 when absent).
// extraShell runs after the log line (the sfdisk stand-in prints its line).
bool PutStandIn(const std::string &root, const std::string &program, std::string_view extraShell = {});

}  // namespace orva::sim
