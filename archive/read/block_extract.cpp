#include "archive/read/block_extract.h"

#include "archive/collect/name_match.h"
#include "archive/read/tree_warning.h"
#include "archive/report/printable_name.h"
#include "common/error_codes.h"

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
  platform::OutputTree::NewFile file;
  bool open = false;  // file is begun, every byte so far written
  bool outputTried = false;
  uint64_t decoded = 0;  // bytes of file k so far
  while (s < slots.size()) {
    const bool wanted = k == slots[s].entryIndex;
    if (wanted && !testMode && !outputTried && info.WritesFile(k)) {
      outputTried = true;
      const platform::TreeOutcome made = target.tree->BeginFile(block.entries[k].name, &file);
      open = made == platform::TreeOutcome::Done;
      WarnNotPlaced(report, made, slots[s].outputPath, "");
    }
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    const int r = pieces.Next(&data, &length);
    if (r < 0) {
      // The file being decoded is lost with the rest of the block: its
      // temporary file goes, its name is left as it was, and the damage
      // names it.
      DamageNote note = BlockDamage(index, blockCount, block.start, pieces.Damage());
      if (pieces.DamageDetail()) note.detail = pieces.DamageDetail();
      note.file = block.entries[k].name;
      report->Damage(note, "Error: block %u of %u (at offset %lld) is damaged: %s, in %s\n", index + 1, blockCount,
                     static_cast<long long>(block.start), pieces.Damage(),
                     PrintableName(block.entries[k].name).c_str());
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
      decoded = 0;
      // The file takes its name here, or never.
      const bool placed = info.FileEnd(k, pieces.Mark(), wanted, wanted ? slots[s - 1].outputPath : std::string(),
                                       open ? &file : nullptr);
      if (wanted && !testMode && !placed) ++report->unwritten;
      open = false;
      outputTried = false;
      ++k;
    } else {
      decoded += length;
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
