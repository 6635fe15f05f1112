// A stand-in for the appliance's cron daemon, for the library's signal
// after every crontab change ("/bin/kill -HUP `cat /var/run/crond.pid`"):
// it writes its pid to "<DIR>/var/run/crond.pid", appends one line for
// each SIGHUP to "<DIR>/var/log/crond.log", and ends on SIGTERM or SIGINT,
// removing its pid file. It runs jobs of no kind. Whoever starts it stops
// it; a pid file left behind by a stand-in that was killed would name a
// process that is gone, or by then another one.
#pragma once

#include <string>

namespace orva::sim {

constexpr const char *kCrondPidFile = "/var/run/crond.pid";
constexpr const char *kCrondLog = "/var/log/crond.log";

// Runs until SIGTERM or SIGINT: 0, or 1 after printing why it cannot start.
int Crond(const std::string &dir);

}  // namespace orva::sim
