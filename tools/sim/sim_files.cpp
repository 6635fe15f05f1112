/*
 * Writes the simulator's files. Folders are made with create_directories, and file contents go
 * through orva::sys::ReplaceFile before they get their mode. PutStandIn builds a shell script that
 * logs its own command line and then exits with a code read from the state file.
 */
#include "sim_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "sys/atomic_file.h"

namespace orva::sim {

bool MakeFolder(const std::string &path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) std::fprintf(stderr, "orva-sim: cannot make %s: %s\n", path.c_str(), ec.message().c_str());
  return !ec;
}

bool PutFile(const std::string &path, std::string_view content, unsigned mode) {
  std::string folder = std::filesystem::path(path).parent_path();
  if (!folder.empty() && !MakeFolder(folder)) return false;
  // chmod runs only after the content is in place. A failure of either step gives the same
  // message, with no errno text.
  if (orva::sys::ReplaceFile(path, content) != 0 || chmod(path.c_str(), mode) != 0) {
    std::fprintf(stderr, "orva-sim: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

std::string PatternImage(std::string_view text, size_t count, size_t size) {
  std::string image(size, '\xFF');
  // For example, text "ab" with count 5 and size 8 gives "ababa" and then three 0xFF bytes. A
  // count larger than size stops at size, and an empty text leaves the whole image erased.
  for (size_t i = 0; i < count && i < size && !text.empty(); ++i) image[i] = text[i % text.size()];
  return image;
}

bool PutStandIn(const std::string &root, const std::string &program, std::string_view extraShell) {
  // The exit key uses only the base name, so /usr/orva/etc/rc.d/S20pgsql.sh reads
  // standin.S20pgsql.sh.exit.
  const std::string key = "standin." + std::filesystem::path(program).filename().string() + ".exit";
  std::string script =
      "#!/bin/sh\n"
      "# orva-sim stand-in for " + program + ": records its arguments.\n"
      "root=\"${0%" + program + "}\"\n"
      "{ printf '%s' '" + program + "'; for a in \"$@\"; do printf ' %s' \"$a\"; done; printf '\\n'; } \\\n"
      "  >> \"$root/var/log/commands.log\"\n";
  script += extraShell;
  // Read by the shell itself: a stand-in costs one program, not three.
  script +=
      "code=\"\"; found=\"\"\n"
      "if [ -r \"$root/sys/orva-sim.conf\" ]; then\n"
      "  while IFS='=' read -r key value; do\n"
      "    if [ -z \"$found\" ] && [ \"$key\" = '" + key + "' ]; then code=\"$value\"; found=1; fi\n"
      "  done < \"$root/sys/orva-sim.conf\"\n"
      "fi\n"
      "exit \"${code:-0}\"\n";
  return PutFile(root + program, script, 0755);
}

}  // namespace orva::sim
