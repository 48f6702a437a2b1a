// The three archive drivers behind the commands: AddFiles (create, append),
// ListFiles (list) and ExtractFiles (extract, test).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_session.h"
#include "archive/file_collection.h"
#include "archive/reporter.h"

namespace nza {

// What a driver could not do without failing as a whole, and the reporter
// it tells everything through: files that could not be read, written or
// stored, each one also named to the reporter.
struct DriverReport {
  uint32_t warnings = 0;
  // Files or blocks found damaged by the checks of -i archives (also named
  // to the reporter); the run goes on and fails at the end.
  uint32_t damaged = 0;

  // Receives progress, names, messages and damage; the front end prints
  // them. Without a reporter they are dropped (the counts are still kept).
  Reporter* reporter = nullptr;

  // Formats a message (one or more whole lines) and hands it to the reporter.
  void Say(const char* format, ...) NZA_PRINTF_FORMAT(2, 3);
  // The same, for something not done in full: counted in warnings.
  void Warn(const char* format, ...) NZA_PRINTF_FORMAT(2, 3);
  // The same, for damage, with its reasons.
  void Damage(const DamageNote& note, const char* format, ...) NZA_PRINTF_FORMAT(3, 4);
  // The reasons of damage that no line names (the result code alone does):
  // handed with an empty text.
  void Reason(const DamageNote& note) {
    if (reporter) reporter->Damage(note, std::string());
  }

  void Progress(const std::string& file, int percent) {
    if (reporter) reporter->Progress(file, percent);
  }
  void FileStored(const std::string& file) {
    if (reporter) reporter->FileStored(file);
  }
  void ProgressEnd() {
    if (reporter) reporter->ProgressEnd();
  }
  void Extracted(const std::string& path) {
    if (reporter) reporter->Extracted(path);
  }
  void UnknownRunType(uint32_t type) {
    if (reporter) reporter->UnknownRunType(type);
  }
};

// Where a new block goes: the end of the last counted block, with the file
// cut there and positioned at it. Bytes after the counted blocks are dropped
// only when they hold no complete block; complete blocks there (a block count
// too low) are named and give kErrDamaged, the file untouched. The offset, or
// a negative code.
int64_t StartNewBlock(ArchiveSession& session, DriverReport* report);

// The window of a new block: the requested size, but never more than the
// block's input plus 1024 bytes (compared in 64 bits).
uint32_t FitDictionary(uint32_t requested, uint64_t rawSize);

// Collects the files named by the arguments (recursive: -r), leaving out
// the exclude file (the archive being written), and warns (through the
// report) of every argument that collects nothing and whatever was passed over.
// With keepFileInfo (-i) links are kept as links and empty directories as
// entries, each record with its FileInfo.
std::vector<FileRecord> CollectInputs(const std::vector<std::string>& arguments, bool recursive,
                                      const ExcludedFile* exclude, DriverReport* report, bool keepFileInfo = false);

// Writes the collected files as one new solid block at the end of the last
// counted block and updates the archive header. The number of files stored,
// 0 with nothing to store (nothing written), or a negative code.
// Without progress no progress (nor the end of the progress lines) is
// reported; warnings still are. The report's reporter hears of each file as
// it is stored.
int AddCollected(ArchiveSession& session, std::vector<FileRecord> files, DriverReport* report = nullptr,
                 bool progress = true);

// CollectInputs, leaving out the session's open archive, then AddCollected.
int AddFiles(ArchiveSession& session, const std::vector<std::string>& arguments, bool recursive,
             DriverReport* report = nullptr, bool progress = true);

// The stored names matching any pattern (every name without patterns), in
// archive order. Returns header.fileCount, kErrNotOpen, or kErrDamaged when
// the walk met a malformed block (each is reported as damage; the names
// read in full before the damage are kept, and the walk goes on with the next
// block when the damaged one's extent is known).
int ListFiles(ArchiveSession& session, const std::vector<std::string>& patterns, std::vector<std::string>* names,
              DriverReport* report = nullptr);

// After the counted blocks end at pos: warns (and counts a warning) when
// complete blocks follow there, which only a header counting too few blocks
// leaves; what an interrupted run leaves is passed over.
void ReportUncountedBlocks(FileDirectIO& io, int64_t pos, int64_t fileSize, uint32_t blockCount,
                           DriverReport* report);

// Extracts (or with testMode only decodes) the entries matching the patterns,
// below outputDirectory when it is not empty. The number of selected files, or
// a negative code. Each file done is reported by its output path. A damaged
// block is reported as damage (block, file, what failed), the file being
// written then is removed, and the walk goes on with the next block; the
// first damage's code is returned at the end.
// With threads other than 1 (0: one per core) blocks are decoded ahead on
// worker threads; output, messages and result stay the same.
int ExtractFiles(ArchiveSession& session, const std::vector<std::string>& patterns,
                 const std::string& outputDirectory, bool testMode, DriverReport* report = nullptr,
                 unsigned threads = 1);

// Creates every directory along a path and the path itself; failures ignored.
void MakeDirs(const std::string& path);

}  // namespace nza
