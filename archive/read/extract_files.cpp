// The extract and test driver: decodes the selected entries of every block.
// Format: doc/format.md, section 4 (reading).
#include "archive/read/extract_files.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "archive/format/block_pieces.h"
#include "archive/format/block_walk.h"
#include "archive/read/block_extract.h"
#include "archive/read/file_info_restore.h"
#include "archive/read/list_files.h"
#include "archive/read/parallel_extract.h"
#include "archive/report/printable_name.h"
#include "common/error_codes.h"
#include "platform/platform.h"

namespace nza {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

void MakeDirs(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (IsSeparator(path[i]) && path[i - 1] != ':') platform::MakeDirectory(path.substr(0, i));
  }
  platform::MakeDirectory(path);
}

int ExtractFiles(ArchiveSession& session, const std::vector<std::string>& patterns,
                 const std::string& outputDirectory, bool testMode, DriverReport* report, unsigned threads) {
  DriverReport unused;
  if (!report) report = &unused;
  if (!session.IsOpen()) return kErrNotOpen;
  const uint32_t capacity = session.settings.maxBlockSize;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[capacity]);
  if (!buffer) return kErrNoMemory;

  FileDirectIO& io = session.io;
  CodecEngine& engine = session.engine;
  const int64_t fileSize = io.Seek(0, platform::SeekFrom::End);
  const uint32_t blockCount = BlocksToRead(session, report);
  int64_t pos = kArchiveHeaderSize;
  int64_t total = 0;
  // Blocks are independent streams: a damaged one is named and skipped, the
  // walk goes on with the next, and the first damage is the run's result.
  int failure = kOk;
  bool cut = false;            // the file ends inside a block: nothing follows it
  bool entriesMissed = false;  // some entries could not be read, so a pattern may match one of them
  BlockInfo block;
  InfoRestorer info(testMode, report);  // checks and file information of -i blocks
  ExtractTarget target;
  target.patterns = patterns;
  target.outputDirectory = outputDirectory;
  target.testMode = testMode;
  // No output file is ever the archive being read.
  target.archiveKnown = platform::GetFileIdentity(session.file, &target.archive);
  if (target.archiveKnown) info.KeepOff(target.archive);
  std::vector<uint8_t> patternUsed(patterns.size(), 0);
  std::vector<uint32_t> refused;
  // With more than one thread, workers extract the blocks holding a selected
  // entry (the same selection as below) and this loop tells what they did.
  const std::unique_ptr<ExtractAhead> ahead = ExtractAhead::Start(session, threads, target);
  for (uint32_t b = 0; b < blockCount && !cut; ++b) {
    if (platform::InterruptSignal() != 0) {
      report->Say("\nInterrupted: extraction stopped\n");
      return kErrInterrupted;
    }
    const int read = ReadBlock(io, pos, fileSize, &block);
    if (read < 0) {
      if (failure == kOk) failure = read;
      cut = block.bodyCut;
      entriesMissed = entriesMissed || !block.entriesComplete;
      report->Damage(BlockDamage(b, blockCount, block.start, block.damage ? block.damage : "unreadable"),
                     "Error: block %u of %u (at offset %lld) is damaged: %s%s\n", b + 1, blockCount,
                     static_cast<long long>(block.start), block.damage ? block.damage : "unreadable",
                     block.entriesComplete ? "; the files before the damage are still decoded"
                                           : "; its files are skipped");
      if (!block.entriesComplete) {
        pos = block.end;
        continue;
      }
    }
    if (!info.BeginBlock(io, block, b)) {
      pos = block.end;
      continue;
    }

    refused.clear();
    const std::vector<ExtractSlot> slots = SelectSlots(block, target, &patternUsed, &refused);
    for (const uint32_t i : refused) {
      report->Warn("Warning: not extracted, the name leads out of the output directory: %s\n",
                   PrintableName(block.entries[i].name).c_str());
    }
    total += static_cast<int64_t>(slots.size());
    if (slots.empty()) {
      pos = block.end;
      continue;
    }

    int r = kOk;
    if (!ahead || !ahead->Replay(block.start, report, &info, &r)) {
      EngineBlockPieces own(engine, io, session.settings, block, session.header.ioBufferSize, buffer.get(),
                            capacity);
      r = own.Start();
      if (r < 0) {
        io.readLimit = -1;
        return r;
      }
      r = ExtractBlock(target, block, b, blockCount, slots, own, info, report);
      own.Finish();
      if (ahead) ahead->Finished(block.start);
    }
    if (r == kErrInterrupted) return r;
    if (r < 0 && failure == kOk) failure = r;
    pos = block.end;
  }
  if (failure == kOk && !cut) info.CheckTotals(session.header);
  // Unread entries might have matched: a pattern is called unmatched only
  // when every entry was read.
  for (size_t p = 0; p < patterns.size() && !entriesMissed && !cut; ++p) {
    if (patternUsed[p]) continue;
    report->Warn("Warning: %s: no file in the archive matches\n", PrintableName(patterns[p]).c_str());
  }
  if (failure < 0) return failure;
  return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}

}  // namespace nza
