// Collecting files for an archive that keeps file information (-i): like
// CollectFiles, but symbolic links are kept as links (never followed), and
// with recursion a directory below which nothing is stored becomes an entry
// of its own. Every record carries its FileInfo.
// Format: doc/format.md, section 13.1.
#pragma once

#include <string>
#include <vector>

#include "archive/collect/file_collection.h"
#include "platform/file_info.h"

namespace nza {

// Whatever is passed over (a link whose target cannot be read or is too
// long counts as unreadable), and every argument that collects nothing, is
// noted in warnings, as CollectFiles does; the exclude file is never taken.
std::vector<FileRecord> CollectWithInfo(const std::vector<std::string>& arguments, bool recursive,
                                        std::vector<CollectionWarning>* warnings = nullptr,
                                        const ExcludedFile* exclude = nullptr);

// The mode and time of a collected path as stored in the filler.
FileInfo InfoOf(const platform::EntryStatus& status);

}  // namespace nza
