// Format: doc/format.md, section 2 (reading).
#include "archive/read/list_files.h"

#include <algorithm>
#include <cstdint>

#include "archive/budget/read_budget.h"
#include "archive/collect/name_match.h"
#include "archive/format/block_walk.h"
#include "common/error_codes.h"

namespace nza {

// The index b counts from 0 and is printed from 1, so b = 0 reads as "block 1". The shift by 20
// turns the budget from bytes into whole megabytes, rounding down. The name count comes from the
// block's header, as the names themselves were not kept.
void ReportNamesOverBudget(const BlockInfo& block, uint32_t b, uint32_t blockCount, DriverReport* report) {
  report->Say("Error: block %u of %u (at offset %lld) is not read: its %u names need more than the %llu MB a run "
              "keeps for names (out of memory)\n",
              b + 1, blockCount, static_cast<long long>(block.start), block.header.fileCount,
              static_cast<unsigned long long>(NameBudgetBytes() >> 20));
}

int ListFiles(ArchiveSession& session, const std::vector<std::string>& patterns, std::vector<std::string>* names,
              DriverReport* report) {
  // Names are appended to what the vector already holds; it is not cleared first, and it must
  // outlive the call.
  return ListFiles(session, patterns, [names](const std::string& name) { names->push_back(name); }, report);
}

int ListFiles(ArchiveSession& session, const std::vector<std::string>& patterns,
              const std::function<void(const std::string&)>& each, DriverReport* report) {
  // Takes the reports when the caller passes none, so the code below can use report without
  // testing it for null.
  DriverReport unused;
  if (!report) report = &unused;
  if (!session.IsOpen()) return kErrNotOpen;
  FileDirectIO& io = session.io;
  // An archive from a stream is read in one pass, as far as its header
  // counts; no body is needed.
  const bool streaming = io.Streaming();
  // A stream has no size to seek for: the 0 is replaced before each block is read. BlocksToRead
  // seeks to the end too, so a stream relies on the header's block count alone.
  int64_t fileSize = streaming ? 0 : io.Seek(0, platform::SeekFrom::End);
  const uint32_t blockCount = streaming ? session.header.blockCount : BlocksToRead(session, report);
  int64_t pos = kArchiveHeaderSize;
  int failure = kOk;
  BlockInfo block;
  for (uint32_t b = 0; b < blockCount; ++b) {
    if (streaming) fileSize = StreamBlockSize(io, pos, NameBudgetBytes(), [](const BlockInfo&) { return false; });
    // Entries read before a damaged one are still listed.
    const int r = ReadBlock(io, pos, fileSize, &block, NameBudgetBytes());
    // Tested before the names are passed on, so nothing of this block is listed, while names of
    // earlier blocks have already gone to the caller.
    if (r == kErrNoMemory) {
      ReportNamesOverBudget(block, b, blockCount, report);
      return r;
    }
    for (const BlockEntry& entry : block.entries) {
      bool selected = patterns.empty();
      // Stops at the first pattern that matches, so an entry matching several patterns is still
      // listed once.
      for (size_t i = 0; !selected && i < patterns.size(); ++i) selected = MatchName(patterns[i], entry.name);
      if (selected) each(entry.name);
    }
    if (r != kOk) {
      // The first failure is the one returned; later damaged blocks are reported but do not
      // replace it.
      if (failure == kOk) failure = r;
      const char* what = block.damage ? block.damage : "unreadable";
      if (block.end > block.entriesEnd) {
        report->Damage(BlockDamage(b, blockCount, block.start, what),
                       "Error: block %u of %u (at offset %lld) is damaged: %s; %u of its %u entries listed\n", b + 1,
                       blockCount, static_cast<long long>(block.start), what,
                       static_cast<unsigned>(block.entries.size()), block.header.fileCount);
      } else {
        report->Damage(BlockDamage(b, blockCount, block.start, what),
                       "Error: block %u of %u (at offset %lld) is damaged: %s\n", b + 1, blockCount,
                       static_cast<long long>(block.start), what);
      }
      // Without the whole body there is no next block to go on to. Other damage falls through, and
      // the walk resumes at block.end.
      if (block.bodyCut) return failure;
    }
    pos = block.end;
  }
  if (streaming) StreamRestSize(io, pos);
  if (failure < 0) return failure;
  // This is the header's count of all files, not of the names matched. It is capped because a
  // larger value would turn negative and pass for an error code: 3,000,000,000 gives
  // 2,147,483,647.
  return static_cast<int>(std::min<uint32_t>(session.header.fileCount, INT32_MAX));
}

uint32_t BlocksToRead(ArchiveSession& session, DriverReport* report) {
  const ArchiveHeader& header = session.header;
  const int64_t fileSize = session.io.Seek(0, platform::SeekFrom::End);
  const int64_t end = EndOfCountedBlocks(session.io, header.blockCount);
  // A walk that fails on the way names the damage itself.
  if (end < 0 || end >= fileSize) return header.blockCount;
  const UncountedBlocks tail = ExamineUncounted(session.io, header, NameBudgetBytes());
  // Bytes follow the counted blocks but form no complete block, so nothing is added and no warning
  // is given.
  if (tail.complete == 0) return header.blockCount;
  if (!tail.explained) {
    report->Warn(
        "Warning: %u complete block(s) follow the %u the archive header counts (its block count is damaged); "
        "they were not read\n",
        tail.complete, header.blockCount);
    return header.blockCount;
  }
  if (tail.belonging > 0) {
    report->Warn("Warning: the archive header counts %u block(s), but its file count and total size include the %u "
                 "complete block(s) after them (its block count is damaged); they are read too\n",
                 header.blockCount, tail.belonging);
  }
  // Both warnings can appear in one run. With 10 blocks counted, 5 complete ones after them and 3
  // belonging, the first names 3, this one names 2, and 13 is returned.
  if (tail.belonging < tail.complete) {
    report->Warn("Warning: %u complete block(s) at offset %lld (%llu file(s), %llu bytes) are an append that never "
                 "completed (the archive header does not count them); they were not read\n",
                 tail.complete - tail.belonging, static_cast<long long>(tail.uncommittedStart),
                 static_cast<unsigned long long>(tail.files), static_cast<unsigned long long>(tail.bytes));
  }
  return header.blockCount + tail.belonging;
}

}  // namespace nza
