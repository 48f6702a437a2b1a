// The three archive drivers behind the commands: AddFiles (create, append),
// ListFiles (list) and ExtractFiles (extract, test).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_session.h"
#include "archive/file_collection.h"

namespace nza {

// What a driver could not do without failing as a whole: files that could
// not be read, written or stored. Each one has already been named on
// standard error.
struct DriverReport {
  uint32_t warnings = 0;
};

// The window of a new block: the requested size, but never more than the
// block's input plus 1024 bytes (compared in 64 bits).
uint32_t FitDictionary(uint32_t requested, uint64_t rawSize);

// Collects the files named by the arguments (recursive: -r), leaving out
// the exclude file (the archive being written), and names on standard error
// every argument that collects nothing and whatever was passed over.
std::vector<FileRecord> CollectInputs(const std::vector<std::string>& arguments, bool recursive,
                                      const ExcludedFile* exclude, DriverReport* report);

// Writes the collected files as one new solid block at the end of the last
// counted block and updates the archive header. The number of files stored,
// 0 with nothing to store (nothing written), or a negative code.
// Without progress no progress line (nor the line feed that ends them) is
// printed; warnings still are.
int AddCollected(ArchiveSession& session, std::vector<FileRecord> files, DriverReport* report = nullptr,
                 bool progress = true);

// CollectInputs, leaving out the session's open archive, then AddCollected.
int AddFiles(ArchiveSession& session, const std::vector<std::string>& arguments, bool recursive,
             DriverReport* report = nullptr, bool progress = true);

// The stored names matching any pattern (every name without patterns), in
// archive order. Returns header.fileCount, kErrNotOpen, or kErrDamaged when
// the walk met a malformed block (the names before it are kept).
int ListFiles(ArchiveSession& session, const std::vector<std::string>& patterns, std::vector<std::string>* names);

// Extracts (or with testMode only decodes) the entries matching the patterns,
// below outputDirectory when it is not empty. The number of selected files, or
// a negative code.
int ExtractFiles(ArchiveSession& session, const std::vector<std::string>& patterns,
                 const std::string& outputDirectory, bool testMode, DriverReport* report = nullptr);

// Creates every directory along a path and the path itself; failures ignored.
void MakeDirs(const std::string& path);

}  // namespace nza
