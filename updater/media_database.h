// The media database upgrade after a written flash: the photo database gets
// the columns and tables of the new firmware, the obsolete media server
// database is dropped, and the photo and download databases are dumped to
// "<volume>/@pgsql_upgrade" for the new firmware's server to reload; then
// the media indexer rebuilds its whole index. The database tools run
// through the shell, the schema changes as the database owner ("admin").
#pragma once

namespace updt {

// Runs the commands that the migration flags ask for, every one whatever
// the earlier ones did; a failing schema change or drop is logged. 0, or
// -1 when a dump failed: a dump replaces the file of an earlier one only
// once pg_dump succeeded and wrote something, so the new firmware never
// reloads an empty or cut-short dump in place of the data.
[[nodiscard]] int UpdateMediaDatabase();

}  // namespace updt
