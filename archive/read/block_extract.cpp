#include "archive/read/block_extract.h"

#include "archive/collect/name_match.h"
#include "archive/format/stored_names.h"
#include "archive/read/tree_warning.h"
#include "archive/report/printable_name.h"
#include "common/error_codes.h"
#include "platform/file_info.h"

namespace nza {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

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
    bool matched = target.patterns.empty();  // no pattern: every file
    for (size_t p = 0; p < target.patterns.size(); ++p) {
      if (!SelectsName(target.patterns[p], name)) continue;
      matched = true;
      if (!patternUsed) break;
      (*patternUsed)[p] = 1;
    }
    if (!matched) continue;
    ExtractSlot slot{i, std::string(), name};
    if (!target.testMode && !target.toStandardOutput && LeavesDirectory(name)) {
      // Only a leading part that leads out is dropped; ".." further on is refused.
      slot.name = WithoutOutsideParts(name, false, &slot.removed);
      if (slot.name.empty() || LeavesDirectory(slot.name)) {
        if (refused) refused->push_back(i);
        continue;
      }
    }
    slot.outputPath = target.outputDirectory.empty() ? slot.name : target.outputDirectory + "/" + slot.name;
    slots.push_back(std::move(slot));
  }
  return slots;
}

int ExtractBlock(const ExtractTarget& target, const BlockInfo& block, uint32_t index, uint32_t blockCount,
                 const std::vector<ExtractSlot>& slots, BlockPieces& pieces, InfoRestorer& info,
                 DriverReport* report) {
  const bool testMode = target.testMode;
  uint32_t k = 0;
  size_t s = 0;
  platform::OutputTree::NewFile file;
  bool open = false;  // file is begun, every byte so far written
  platform::FileHandle toOutput = platform::kNoFile;  // -so: the current file goes to standard output
  bool outputTried = false;
  uint64_t decoded = 0;  // bytes of file k so far
  while (s < slots.size()) {
    const bool wanted = k == slots[s].entryIndex;
    if (wanted && !testMode && !outputTried && target.toStandardOutput) {
      // Standard output takes the bytes of regular files alone; it is never
      // closed or removed here.
      outputTried = true;
      if (info.WritesFile(k)) toOutput = platform::StandardOutput();
    } else if (wanted && !testMode && !outputTried && info.WritesFile(k)) {
      outputTried = true;
      platform::EntryStatus present;
      if (target.keepExisting && !target.created->Contains(slots[s].outputPath) &&
          target.tree->Status(slots[s].name, &present)) {
        report->Warn("Warning: kept the existing %s (-k)\n", PrintableName(slots[s].outputPath).c_str());
      } else {
        const platform::TreeOutcome made = target.tree->BeginFile(slots[s].name, &file);
        open = made == platform::TreeOutcome::Done;
        if (open && target.keepExisting) target.created->Add(slots[s].outputPath);
        WarnNotPlaced(report, made, slots[s].outputPath, "");
      }
    }
    if (platform::InterruptSignal() != 0) {
      // Stopped by a signal: the file being written goes (its temporary
      // file; its name is left as it was), nothing else is done.
      if (open) {
        target.tree->Discard(&file);
        open = false;
        report->Say("\nInterrupted: the partly written %s was removed\n", PrintableName(slots[s].outputPath).c_str());
      } else {
        report->Say("\nInterrupted: extraction stopped\n");
      }
      return kErrInterrupted;
    }
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    int r = pieces.Next(&data, &length);
    // No file decodes to more than its entry gives (the writer never stores
    // more): what would go past it is damage, and nothing of it is written.
    const bool overrun = r >= 0 && length > block.entries[k].size - decoded;
    if (overrun) r = kErrDamaged;
    if (r < 0) {
      // The file being decoded is lost with the rest of the block: its
      // temporary file goes, its name is left as it was, and the damage
      // names it.
      const char* what = overrun ? "the file decodes to more bytes than its entry gives" : pieces.Damage();
      DamageNote note = BlockDamage(index, blockCount, block.start, what);
      if (!overrun && pieces.DamageDetail()) note.detail = pieces.DamageDetail();
      note.file = block.entries[k].name;
      report->Damage(note, "Error: block %u of %u (at offset %lld) is damaged: %s, in %s\n", index + 1, blockCount,
                     static_cast<long long>(block.start), what, PrintableName(block.entries[k].name).c_str());
      if (open) {
        target.tree->Discard(&file);
        open = false;
        report->Say("Removed the partly written %s\n", PrintableName(slots[s].outputPath).c_str());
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
      // The file takes its name here, or never.
      const bool placed = info.FileEnd(k, pieces.Mark(), decoded, wanted,
                                       wanted ? slots[s - 1].outputPath : std::string(), open ? &file : nullptr);
      decoded = 0;
      if (wanted && !testMode && !target.toStandardOutput && !placed) ++report->unwritten;
      open = false;
      toOutput = platform::kNoFile;
      outputTried = false;
      ++k;
    } else {
      decoded += length;
      if (toOutput != platform::kNoFile && !platform::WriteBytes(toOutput, data, length)) {
        // The reader of the output went away or the disk behind it is full:
        // whatever follows would be lost too.
        report->Warn("Warning: cannot write %s to standard output; the output ends here\n",
                     PrintableName(slots[s].outputPath).c_str());
        return kErrWrite;
      }
      if (open && !platform::WriteBytes(file.file, data, length)) {
        report->Warn("Warning: cannot write %s\n", PrintableName(slots[s].outputPath).c_str());
        target.tree->Discard(&file);
        open = false;
      }
    }
  }
  return kOk;
}

}  // namespace nza
