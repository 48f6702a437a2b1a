// The extract and test driver: decodes the selected entries of every block.
// Format: doc/format.md, section 4 (reading).
#include "archive/read/extract_files.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "archive/budget/read_budget.h"
#include "archive/format/block_pieces.h"
#include "archive/format/block_walk.h"
#include "archive/format/stored_names.h"
#include "archive/read/block_extract.h"
#include "archive/read/file_info_restore.h"
#include "archive/read/list_files.h"
#include "archive/read/parallel_extract.h"
#include "archive/report/printable_name.h"
#include "common/error_codes.h"
#include "platform/platform.h"

namespace nza {

namespace {

// A pattern such as "-r": an option written after the archive.
bool LooksLikeOption(const std::string& pattern) {
  return pattern.size() > 1 && pattern[0] == '-' && pattern.find_first_of("*?") == std::string::npos;
}

}  // namespace

int ExtractFiles(ArchiveSession& session, const std::vector<std::string>& patterns,
                 const std::string& outputDirectory, bool testMode, DriverReport* report, unsigned threads,
                 bool toStandardOutput, bool keepExisting) {
  DriverReport unused;
  if (!report) report = &unused;
  if (!session.IsOpen()) return kErrNotOpen;
  const uint32_t capacity = session.settings.maxBlockSize;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[capacity]);
  if (!buffer) return kErrNoMemory;

  FileDirectIO& io = session.io;
  CodecEngine& engine = session.engine;
  // An archive from a stream is read in one pass, block by block, as far as
  // its header counts.
  const bool streaming = io.Streaming();
  if (streaming || toStandardOutput) threads = 1;
  int64_t fileSize = streaming ? 0 : io.Seek(0, platform::SeekFrom::End);
  const uint32_t blockCount = streaming ? session.header.blockCount : BlocksToRead(session, report);
  int64_t pos = kArchiveHeaderSize;
  int64_t total = 0;
  // Blocks are independent streams: a damaged one is named and skipped, the
  // walk goes on with the next, and the first damage is the run's result.
  int failure = kOk;
  bool cut = false;            // the file ends inside a block: nothing follows it
  bool entriesMissed = false;  // some entries could not be read, so a pattern may match one of them
  bool stopped = false;        // -so: damage ended the output
  BlockInfo block;
  ExtractTarget target;
  target.patterns = patterns;
  target.outputDirectory = outputDirectory;
  target.testMode = testMode;
  target.keepExisting = keepExisting && !testMode && !toStandardOutput;
  if (target.keepExisting) target.created = std::make_shared<CreatedPaths>();
  // No output file is ever the archive being read.
  target.archiveKnown = platform::GetFileIdentity(io.Source(), &target.archive);
  target.toStandardOutput = toStandardOutput;
  // Everything below the output directory is done through one tree, which
  // outlives the restorer (it makes links and sets directories last). On
  // standard output nothing is put back on disk, as in a test.
  std::unique_ptr<platform::OutputTree> tree;
  if (!testMode && !toStandardOutput) {
    tree.reset(new platform::OutputTree(outputDirectory));
    if (target.archiveKnown) tree->KeepOff(target.archive);
    target.tree = tree.get();
  }
  InfoRestorer info(testMode || toStandardOutput, report);  // checks and file information of -i blocks
  info.SetTree(tree.get());
  if (target.keepExisting) info.KeepExisting();
  std::vector<uint8_t> patternUsed(patterns.size(), 0);
  std::vector<uint32_t> refused;
  uint32_t removedNoted = 0;  // the kinds of leading part already named
  // With more than one thread, workers extract the blocks holding a selected
  // entry (the same selection as below) and this loop tells what they did.
  const std::unique_ptr<ExtractAhead> ahead = ExtractAhead::Start(session, threads, target);
  for (uint32_t b = 0; b < blockCount && !cut && !stopped; ++b) {
    if (platform::InterruptSignal() != 0) {
      report->Say("\nInterrupted: extraction stopped\n");
      return kErrInterrupted;
    }
    if (streaming) {
      fileSize = StreamBlockSize(io, pos, NameBudgetBytes(), [&](const BlockInfo& first) {
        // A block without entries holds file information: always decoded.
        return first.entries.empty() || !SelectSlots(first, target, nullptr, nullptr).empty();
      });
    }
    const int read = ReadBlock(io, pos, fileSize, &block, NameBudgetBytes());
    if (read == kErrNoMemory) {
      // Nothing of the block is written; the blocks after it are not read.
      ReportNamesOverBudget(block, b, blockCount, report);
      return read;
    }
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
    if (info.InfoBlock()) {
      info.ReadInfoBlock(engine, io, session.settings, session.header.ioBufferSize, buffer.get(), capacity);
      io.readLimit = -1;
      pos = block.end;
      continue;
    }

    refused.clear();
    const std::vector<ExtractSlot> slots = SelectSlots(block, target, &patternUsed, &refused);
    for (const ExtractSlot& slot : slots) {
      for (uint32_t kind = kRemovedDrive; kind <= kRemovedInner; kind <<= 1) {
        if ((slot.removed & kind) && !(removedNoted & kind)) report->Say("%s", RemovedPartNote(kind));
      }
      removedNoted |= slot.removed;
    }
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
    // On standard output the files follow one another: after damage nothing
    // more is written, so the reader sees a stream that ends early.
    if (r < 0 && toStandardOutput) stopped = true;
    pos = block.end;
  }
  if (streaming && !cut && !stopped) StreamRestSize(io, pos);  // the writer of the pipe is not cut off
  if (failure == kOk && !cut && !stopped) info.CheckTotals(session.header);
  // Unread entries might have matched: a pattern is called unmatched only
  // when every entry was read.
  for (size_t p = 0; p < patterns.size() && !entriesMissed && !cut && !stopped; ++p) {
    if (patternUsed[p]) continue;
    report->Warn("Warning: %s: no file in the archive matches%s\n", PrintableName(patterns[p]).c_str(),
                 LooksLikeOption(patterns[p]) ? "; options go before the archive" : "");
    // x a.nza '*' restored: the directory was meant as the output directory.
    platform::PathStatus status;
    if (!testMode && p + 1 == patterns.size() && platform::GetPathStatus(patterns[p], &status) &&
        status.kind == platform::PathKind::Directory) {
      report->Say("Hint: %s is a directory; to extract into it, give it as -o%s before the archive\n",
                  PrintableName(patterns[p]).c_str(), PrintableName(patterns[p]).c_str());
    }
  }
  if (failure < 0) return failure;
  // Only files put in place whole are counted as extracted.
  total -= std::min<int64_t>(total, report->unwritten);
  return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}

}  // namespace nza
