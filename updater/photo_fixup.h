// The photo folders' "@eaDir" folders (the thumbnails of the indexer) get
// mode 0777, and so does everything in them, as an older firmware left
// them unreadable to the services that show them.
//
// The folders belong to the share's users, who may swap a folder for a
// symbolic link at any moment. The walk therefore opens each level relative
// to the one above (openat with O_NOFOLLOW|O_DIRECTORY) and changes modes
// on its own descriptors: a link is never followed, so no mode outside the
// tree can change, whatever is swapped while it runs. Only folders and
// regular files with one link change; links, files with more than one
// link (a hard link is the same file as a name outside the tree), FIFOs,
// sockets and devices are left alone.
#pragma once

#include <string>

namespace updt {

// Walks the folder top (a link at top itself is followed, as "find top/"
// does). Nothing is reported: the run goes on whatever happens here.
void FixPhotoEaDirMode(const std::string &top);

}  // namespace updt
