#include "archive/read/block_extract.h"

#include "archive/collect/name_match.h"
#include "archive/read/extract_files.h"
#include "archive/report/printable_name.h"
#include "common/error_codes.h"

namespace nza {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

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

std::vector<ExtractSlot> SelectSlots(const BlockInfo& block, const ExtractTarget& target,
                                     std::vector<uint8_t>* patternUsed, std::vector<uint32_t>* refused) {
  std::vector<ExtractSlot> slots;
  for (uint32_t i = 0; i < block.entries.size(); ++i) {
    const std::string& name = block.entries[i].name;
    bool matched = false;
    for (size_t p = 0; p < target.patterns.size(); ++p) {
      if (!SelectsName(target.patterns[p], name)) continue;
      matched = true;
      if (!patternUsed) break;
      (*patternUsed)[p] = 1;
    }
    if (!matched) continue;
    if (!target.testMode && LeavesDirectory(name)) {
      if (refused) refused->push_back(i);
      continue;
    }
    slots.push_back(ExtractSlot{i, target.outputDirectory.empty() ? name : target.outputDirectory + "/" + name});
  }
  return slots;
}

int ExtractBlock(const ExtractTarget& target, const BlockInfo& block, uint32_t index, uint32_t blockCount,
                 const std::vector<ExtractSlot>& slots, BlockPieces& pieces, InfoRestorer& info,
                 DriverReport* report) {
  const bool testMode = target.testMode;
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
      if (target.archiveKnown && platform::GetPathIdentity(slots[s].outputPath, &existing) &&
          existing == target.archive) {
        report->Warn("Warning: not extracted, %s is the archive being read\n",
                     PrintableName(slots[s].outputPath).c_str());
      } else {
        platform::CreateOutcome outcome;
        out = CreateOutput(target.outputDirectory, block.entries[k].name, &outcome);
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
    if (platform::InterruptSignal() != 0) {
      // Stopped by a signal: the file being written goes, nothing else is done.
      platform::CloseFile(out);
      if (outputMade && platform::RemoveFile(slots[s].outputPath)) {
        report->Say("\nInterrupted: the partly written %s was removed\n", PrintableName(slots[s].outputPath).c_str());
      } else {
        report->Say("\nInterrupted: extraction stopped\n");
      }
      return kErrInterrupted;
    }
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    const int r = pieces.Next(&data, &length);
    if (r < 0) {
      // The file being decoded is lost with the rest of the block: a
      // partly written output goes, and the damage names it.
      DamageNote note = BlockDamage(index, blockCount, block.start, pieces.Damage());
      if (pieces.DamageDetail()) note.detail = pieces.DamageDetail();
      note.file = block.entries[k].name;
      report->Damage(note, "Error: block %u of %u (at offset %lld) is damaged: %s, in %s\n", index + 1, blockCount,
                     static_cast<long long>(block.start), pieces.Damage(),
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
      return r;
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
      info.FileEnd(k, pieces.Mark(), wanted, wanted ? slots[s - 1].outputPath : std::string(), written);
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
  return kOk;
}

}  // namespace nza
