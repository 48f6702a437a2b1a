// Collecting files for an archive that keeps file information (-i): like
// CollectFiles, but symbolic links are kept as links (never followed), and
// with recursion a directory below which nothing is stored becomes an entry
// of its own. Every record carries its FileInfo.
#pragma once

#include <string>
#include <vector>

#include "archive/file_collection.h"
#include "platform/file_info.h"

namespace nza {

// Entries that could not be kept (a link whose target cannot be read or is
// too long) are named through warn, which may be null.
std::vector<FileRecord> CollectWithInfo(const std::vector<std::string>& arguments, bool recursive,
                                        void (*warn)(const std::string& path, void* context) = nullptr,
                                        void* context = nullptr);

// The mode and time of a collected path as stored in the filler.
FileInfo InfoOf(const platform::EntryStatus& status);

}  // namespace nza
