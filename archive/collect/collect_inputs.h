// From the command line's names to the records of the files to store, with a
// warning for every name that collects nothing and for whatever is passed over.
#pragma once

#include <string>
#include <vector>

#include "archive/collect/file_collection.h"
#include "archive/report/driver_report.h"

namespace nza {

// Collects the files named by the arguments (recursive: -r), leaving out
// the exclude file (the archive being written), and warns (through the
// report) of every argument that collects nothing and whatever was passed over.
// With keepFileInfo (-i) links are kept as links and empty directories as
// entries, each record with its FileInfo.
std::vector<FileRecord> CollectInputs(const std::vector<std::string>& arguments, bool recursive,
                                      const ExcludedFile* exclude, DriverReport* report, bool keepFileInfo = false);

// Warns that a collected path is not stored: its stored name is longer than
// the format allows.
void WarnOverlong(DriverReport* report, const std::string& path);

}  // namespace nza
