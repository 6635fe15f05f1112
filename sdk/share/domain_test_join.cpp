// Whether the server's domain membership works: the SMB suite's own join
// test.
#include <sys/wait.h>

#include "orva/domain.h"
#include "orva/err.h"
#include "sys/c_entry.h"
#include "sys/run.h"

namespace {

constexpr const char *kJoinModule = "domain_test_join";

int TestJoin(int ads) {
  char domain[1024];
  int member = 0;
  // A stand-alone server is no working member: nothing to ask.
  if (ORVADomainInfoGet(domain, sizeof domain, &member) != 0 || member == 0) return -1;
  orva::sys::Command net(SZF_NET_TOOL);
  net.Arg(ads != 0 ? "ads" : "rpc").Arg("testjoin").Raw("> /dev/null 2>&1");
  int status = orva::sys::RunShell(net);
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

}  // namespace

extern "C" {

int ORVADomainTestJoin(int ads) { return orva::sys::CEntry(kJoinModule, -1, [&] { return TestJoin(ads); }); }

}  // extern "C"
