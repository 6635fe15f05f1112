// The migration of the old firmware's one USB backup job (three keys of
// "/etc/orvainfo.conf" run by "/usr/orva/bin/orvausbbkp" from the crontab)
// to the local-backup task "MyBackupSet" of "/etc/orvalocalbkp.conf", run
// by "/usr/orva/bin/orvalocalbkp -a \"MyBackupSet\"" on the same schedule.
#pragma once

namespace updt {

// Runs before the flash is written; every failure is logged and leaves
// the old job as it was: the old keys go only once the task is written,
// the old crontab line only once the new one is. A task file that already
// holds the task means the migration is done.
void UpdateLocalBackupConf();

}  // namespace updt
