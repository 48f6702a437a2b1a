// The extract and test driver: decodes the selected entries of every block.
// Format: doc/format.md, section 4 (reading).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "archive/block_pieces.h"
#include "archive/block_walk.h"
#include "archive/drivers.h"
#include "archive/integrity_extract.h"
#include "archive/name_match.h"
#include "archive/parallel_extract.h"
#include "archive/printable_name.h"
#include "common/error_codes.h"
#include "platform/platform.h"

namespace nza {

namespace {

struct Slot {
  uint32_t entryIndex;
  std::string outputPath;
};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A name that would be written outside the current or output directory: an
// absolute path, a drive, or a ".." component anywhere.
bool LeavesDirectory(const std::string& name) {
  if (!name.empty() && IsSeparator(name[0])) return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsSeparator(name[i])) {
      if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') return true;
      start = i + 1;
    }
  }
  return false;
}

// Opens an output file below the output directory (created when missing),
// with the directories of the name, never following a link of the name.
platform::FileHandle CreateOutput(const std::string& outputDirectory, const std::string& name,
                                  platform::CreateOutcome* outcome) {
  platform::FileHandle out = platform::CreateBelow(outputDirectory, name, outcome);
  if (out != platform::kNoFile || *outcome != platform::CreateOutcome::Failed || outputDirectory.empty()) return out;
  MakeDirs(outputDirectory);
  return platform::CreateBelow(outputDirectory, name, outcome);
}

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
  const uint32_t blockCount = session.header.blockCount;
  int64_t pos = kArchiveHeaderSize;
  int64_t total = 0;
  // Blocks are independent streams: a damaged one is named and skipped, the
  // walk goes on with the next, and the first damage is the run's result.
  int failure = kOk;
  bool cut = false;            // the file ends inside a block: nothing follows it
  bool entriesMissed = false;  // some entries could not be read, so a pattern may match one of them
  BlockInfo block;
  std::vector<Slot> slots;
  InfoRestorer info(testMode, report);  // checks and file information of -i blocks
  std::vector<uint8_t> patternUsed(patterns.size(), 0);
  // No output file is ever the archive being read.
  platform::FileIdentity archive;
  const bool archiveKnown = platform::GetFileIdentity(session.file, &archive);
  // With more than one thread, the blocks holding a selected entry (the
  // same selection as below) are decoded ahead on worker threads.
  const std::unique_ptr<DecodeAhead> ahead = DecodeAhead::Start(session, threads, [&](const std::string& name) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return SelectsName(p, name); }) &&
           (testMode || !LeavesDirectory(name));
  }, !testMode);
  for (uint32_t b = 0; b < blockCount && !cut; ++b) {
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

    slots.clear();
    for (uint32_t i = 0; i < block.entries.size(); ++i) {
      const std::string& name = block.entries[i].name;
      bool matched = false;
      for (size_t p = 0; p < patterns.size(); ++p) {
        if (!SelectsName(patterns[p], name)) continue;
        matched = true;
        patternUsed[p] = 1;
      }
      if (!matched) continue;
      if (!testMode && LeavesDirectory(name)) {
        report->Warn("Warning: not extracted, the name leads out of the output directory: %s\n",
                     PrintableName(name).c_str());
        continue;
      }
      slots.push_back(Slot{i, outputDirectory.empty() ? name : outputDirectory + "/" + name});
    }
    total += static_cast<int64_t>(slots.size());
    if (slots.empty()) {
      pos = block.end;
      continue;
    }

    EngineBlockPieces own(engine, io, session.settings, block, session.header.ioBufferSize, buffer.get(), capacity);
    // A block with CRCs is decoded here, where its bytes and marks are seen.
    BlockPieces* pieces = ahead && !info.Extended() ? ahead->Take(block.start, slots.back().entryIndex) : nullptr;
    if (!pieces) pieces = &own;
    int r = pieces->Start();
    if (r < 0) {
      io.readLimit = -1;
      return r;
    }

    uint32_t k = 0;
    size_t s = 0;
    platform::FileHandle out = platform::kNoFile;
    bool outputTried = false;
    bool outputMade = false;  // the current file's output exists (open, or closed after a failed write)
    uint64_t decoded = 0;     // bytes of file k so far
    while (s < slots.size()) {
      const bool wanted = k == slots[s].entryIndex;
      if (wanted && !testMode && !outputTried && info.WritesFile(k)) {
        outputTried = true;
        platform::FileIdentity existing;
        if (archiveKnown && platform::GetPathIdentity(slots[s].outputPath, &existing) && existing == archive) {
          report->Warn("Warning: not extracted, %s is the archive being read\n",
                       PrintableName(slots[s].outputPath).c_str());
        } else {
          platform::CreateOutcome outcome;
          out = CreateOutput(outputDirectory, block.entries[k].name, &outcome);
          outputMade = out != platform::kNoFile;
          if (outcome == platform::CreateOutcome::LinkOnTheWay) {
            report->Warn("Warning: not extracted, a directory on its path is a link or not a directory: %s\n",
                         PrintableName(slots[s].outputPath).c_str());
          } else if (outcome == platform::CreateOutcome::NotAFile) {
            report->Warn("Warning: not extracted, something other than a file is in its place: %s\n",
                         PrintableName(slots[s].outputPath).c_str());
          } else if (out == platform::kNoFile) {
            report->Warn("Warning: cannot create %s\n", PrintableName(slots[s].outputPath).c_str());
          }
        }
      }
      const uint8_t* data = nullptr;
      uint32_t length = 0;
      r = pieces->Next(&data, &length);
      if (r < 0) {
        // The file being decoded is lost with the rest of the block: a
        // partly written output goes, and the damage names it.
        if (failure == kOk) failure = r;
        DamageNote note = BlockDamage(b, blockCount, block.start, pieces->Damage());
        if (pieces->DamageDetail()) note.detail = pieces->DamageDetail();
        note.file = block.entries[k].name;
        report->Damage(note, "Error: block %u of %u (at offset %lld) is damaged: %s, in %s\n", b + 1, blockCount,
                       static_cast<long long>(block.start), pieces->Damage(),
                       PrintableName(block.entries[k].name).c_str());
        platform::CloseFile(out);
        out = platform::kNoFile;
        if (outputMade) {
          if (platform::RemoveFile(slots[s].outputPath)) {
            report->Say("Removed the partly written %s\n", PrintableName(slots[s].outputPath).c_str());
          } else {
            report->Say("Warning: the partly written %s could not be removed\n",
                        PrintableName(slots[s].outputPath).c_str());
          }
        }
        const size_t lost = slots.size() - s - (wanted ? 1 : 0);
        if (lost > 0) {
          report->Say("%u more selected file(s) of this block not %s\n", static_cast<unsigned>(lost),
                      testMode ? "tested" : "extracted");
        }
        break;
      }
      if (length > 0) info.Data(k, data, length);
      if (length == 0) {
        if (wanted) {
          const uint64_t expected = block.entries[k].size;
          if (decoded != expected) {
            report->Warn("Warning: %s decoded to %llu bytes, its entry gives %llu\n",
                         PrintableName(block.entries[k].name).c_str(), static_cast<unsigned long long>(decoded),
                         static_cast<unsigned long long>(expected));
          }
          report->Extracted(slots[s].outputPath);
          ++s;
        }
        decoded = 0;
        const bool written = out != platform::kNoFile;
        platform::CloseFile(out);
        out = platform::kNoFile;
        info.FileEnd(k, pieces->Mark(), wanted, wanted ? slots[s - 1].outputPath : std::string(), written);
        outputTried = false;
        outputMade = false;
        ++k;
      } else {
        decoded += length;
        if (out != platform::kNoFile && !platform::WriteBytes(out, data, length)) {
          report->Warn("Warning: cannot write %s\n", PrintableName(slots[s].outputPath).c_str());
          platform::CloseFile(out);
          out = platform::kNoFile;
        }
      }
    }
    pieces->Finish();
    pos = block.end;
  }
  if (!cut) ReportUncountedBlocks(io, pos, fileSize, blockCount, report);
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

void ReportUncountedBlocks(FileDirectIO& io, int64_t pos, int64_t fileSize, uint32_t blockCount,
                           DriverReport* report) {
  if (pos >= fileSize) return;
  const uint32_t uncounted = CompleteBlocksAt(io, pos, fileSize);
  if (uncounted == 0) return;  // what an interrupted run leaves: ignored
  report->Warn(
      "Warning: %u complete block(s) follow the %u the archive header counts (its block count is damaged); "
      "they were not read\n",
      uncounted, blockCount);
}

}  // namespace nza
