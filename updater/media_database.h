// The media database upgrade after a written flash: the photo database gets
// the columns and tables of the new firmware, the photo and download
// databases are dumped to "<volume>/@pgsql_upgrade" for the new firmware's
// server to reload, the obsolete media server database is dropped, and the
// media indexer rebuilds its whole index. The database tools run through
// the shell, the schema changes as the database owner ("admin").
#pragma once

namespace updt {

// Runs the commands that the migration flags ask for; a failing schema
// change, drop or re-index is logged and the step goes on. -1 when a dump
// failed: the step stops there (nothing is dropped or re-indexed) and the
// run undoes the flash as for a failed migration. A dump replaces the file
// of an earlier one only once pg_dump succeeded and wrote something, so the
// new firmware never reloads an empty or cut-short dump in place of the
// data, and an earlier dump is never lost. 0 otherwise, and at once after
// a log line when the appliance has no database tools (no "psql" and no
// "pg_dump"): there is no media database to carry over.
[[nodiscard]] int UpdateMediaDatabase();

}  // namespace updt
