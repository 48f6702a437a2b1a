/*
 * Walks an archive block by block, collects one ListedEntry for each name the patterns select, and
 * turns such an entry into a line of text. ListDetails reads a block's names first, then has
 * ReadMarks decode the body to fill in CRC, damage and link target. Owner, nanoseconds and hard
 * links come one block later, in a block without entries, so the walk remembers the previous
 * block's number and selection until then. Both kinds of decoding share the session's engine, its
 * io and one buffer, so they run strictly one after the other. An entry is ready for
 * FormatListedEntry only once the walk is over.
 */
#include "archive/read/file_info_list.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>

#include "archive/budget/read_budget.h"
#include "archive/collect/name_match.h"
#include "archive/format/block_walk.h"
#include "archive/format/file_info_block.h"
#include "archive/read/file_info_restore.h"
#include "archive/read/list_files.h"
#include "archive/report/printable_name.h"
#include "coder/crc32.h"
#include "common/error_codes.h"

namespace nza {

namespace {

constexpr uint32_t kOutputBufferSize = 0x100000;

// Decodes every file of an extended block up to the last selected one and
// stores each selected file's mark; a file whose bytes disagree is marked
// damaged. first is the index in entries of the block's first selected entry.
int ReadMarks(ArchiveSession& session, const BlockInfo& block, const BlockExtension& extension,
              const std::vector<uint32_t>& selected, std::vector<ListedEntry>& entries, size_t first, uint8_t* buffer) {
  FileDirectIO& io = session.io;
  CodecEngine& engine = session.engine;
  io.Reset(block.entriesEnd);
  // Keeps the decoder from reading past this block into the next one; the limit is lifted again
  // after the engine is released.
  io.readLimit = block.end;
  session.settings.io = &io;
  session.settings.dictSize = block.header.dictSize;
  session.settings.ioBufferSize = session.header.ioBufferSize;
  int r = engine.Init(CodecMode::Decompress, session.settings);
  if (r < 0) return r;
  size_t s = 0;
  uint32_t crc = 0;
  uint64_t decoded = 0;
  std::string target;
  bool outOfStep = false;  // a file ended at another length than its entry's: the rest cannot be trusted
  // A length of 0 from Decompress means the current file has ended, and its mark comes next in the
  // stream. selected is in ascending order, so k never passes the last selected index and stays
  // inside block.entries.
  for (uint32_t k = 0; s < selected.size();) {
    uint32_t length = 0;
    r = engine.Decompress(buffer, kOutputBufferSize, &length);
    if (r < 0) break;
    if (length > 0) {
      crc = Crc32Update(crc, buffer, length);
      decoded += length;
      // Holds at most kMaxLinkTarget + 1 bytes however long the file is; the size test also keeps
      // the subtraction from wrapping below zero.
      if (s < selected.size() && k == selected[s] && extension.infos[k].IsLink() && target.size() <= kMaxLinkTarget) {
        target.append(reinterpret_cast<const char*>(buffer), std::min<size_t>(length, kMaxLinkTarget + 1 - target.size()));
      }
      continue;
    }
    // The mark is read for unselected files too, as it lies in the stream before the next file's
    // bytes.
    const uint32_t mark = engine.ReadFileMark();
    if (engine.InputOverrun()) {
      r = kErrDamaged;
      break;
    }
    // Sticky: once one length is wrong, each later selected file is marked damaged even if its CRC
    // agrees.
    outOfStep = outOfStep || decoded != block.entries[k].size;
    if (k == selected[s]) {
      ListedEntry& e = entries[first + s];
      e.crc = mark;
      e.damaged = outOfStep || crc != mark;
      if (e.info.IsLink()) e.target = target;
      ++s;
    }
    crc = 0;
    decoded = 0;
    target.clear();
    ++k;
  }
  engine.Release();
  io.readLimit = -1;
  // Files after a failure have no mark that could be read.
  for (; r < 0 && s < selected.size(); ++s) entries[first + s].damaged = true;
  return r < 0 ? r : kOk;
}

// Days since 1970-01-01 to year, month, day (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  // Moves day 0 to 0000-03-01. With years starting in March the leap day is the last of its year.
  // For days = 0: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives day 1, month 1 and year
  // 369 + 1600 + 1 = 1970.
  days += 719468;
  // An era is 400 years, or 146097 days. Division truncates toward zero, so negative days are
  // shifted first to round down and keep doe within 0 to 146096.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March = 0; five months from March on span 153 days, so this maps the day of
  // the year to its month without a table.
  const unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2 ? 1 : 0);
}

std::string ModeText(uint16_t mode) {
  std::string text(10, '-');
  const uint16_t type = mode & kModeTypeMask;
  text[0] = type == kModeDirectory ? 'd' : type == kModeLink ? 'l' : type == kModeRegular ? '-' : '?';
  const char* letters = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) {
    // 0400 >> i goes from the owner's read bit down to the execute bit for others, in the order of
    // the letters.
    if (mode & (0400 >> i)) text[1 + i] = letters[i];
  }
  // Set-id and sticky bits as ls shows them.
  auto special = [&](int at, uint16_t bit, char withX, char withoutX) {
    // Needs the rwx letters already in place, as it looks at the x it replaces: 04755 gives
    // -rwsr-xr-x, 04644 gives -rwSr--r--.
    if (mode & bit) text[at] = text[at] == 'x' ? withX : withoutX;
  };
  special(3, 04000, 's', 'S');
  special(6, 02000, 's', 'S');
  special(9, 01000, 't', 'T');
  return text;
}

}  // namespace

std::string FormatListedEntry(const ListedEntry& entry) {
  // Holds only columns of bounded width; names, owners and link targets are joined as strings, so
  // their length cannot cut the line.
  char line[128];
  if (!entry.hasInfo) {
    std::snprintf(line, sizeof line, "%-10s %12" PRIu64 " %-19s %-8s ", "-", entry.size, "-", "-");
    return line + PrintableName(entry.name);
  }
  const uint64_t t = entry.info.mtime;
  int64_t year;
  unsigned month, day;
  CivilFromDays(static_cast<int64_t>(t / 86400), &year, &month, &day);
  const unsigned secs = static_cast<unsigned>(t % 86400);
  std::string owner;
  char ns[16] = "";
  if (entry.hasExtra) {
    const FileInfo& i = entry.info;
    owner = !i.hasOwner ? std::string("-")
                        : (i.user.empty() ? std::to_string(i.uid) : PrintableName(i.user)) + "/" +
                              (i.group.empty() ? std::to_string(i.gid) : PrintableName(i.group));
    // Pads short owners so the columns line up; a longer one is kept whole and pushes the rest to
    // the right.
    owner.resize(std::max<size_t>(owner.size(), 17), ' ');
    owner += ' ';
    // The remainder keeps the value at nine digits, so the point, digits and terminator fit in ns.
    std::snprintf(ns, sizeof ns, ".%09u", static_cast<unsigned>(i.mtimeNs % 1000000000u));
  }
  std::snprintf(line, sizeof line, "%12" PRIu64 " %04lld-%02u-%02u %02u:%02u:%02u%s %08" PRIx32 " ", entry.size,
                static_cast<long long>(year), month, day, secs / 3600, secs / 60 % 60, secs % 60, ns, entry.crc);
  std::string text = ModeText(entry.info.mode) + " " + owner + line + PrintableName(entry.name);
  if (entry.info.IsLink()) text += " (link)";
  if (!entry.target.empty()) text += " -> " + PrintableName(entry.target);
  if (!entry.info.hardLinkOf.empty()) text += " (hard link to " + PrintableName(entry.info.hardLinkOf) + ")";
  if (entry.damaged) text += " (damaged)";
  return text;
}

int ListDetails(ArchiveSession& session, const std::vector<std::string>& patterns, std::vector<ListedEntry>* entries,
                DriverReport* report) {
  DriverReport unused;
  if (!report) report = &unused;
  if (!session.IsOpen()) return kErrNotOpen;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kOutputBufferSize]);
  if (!buffer) return kErrNoMemory;
  FileDirectIO& io = session.io;
  // An archive from a stream is read in one pass; a body is kept only where
  // the marks of selected files are decoded.
  const bool streaming = io.Streaming();
  int64_t fileSize = streaming ? 0 : io.Seek(0, platform::SeekFrom::End);
  const uint32_t blockCount = streaming ? session.header.blockCount : BlocksToRead(session, report);
  int64_t pos = kArchiveHeaderSize;
  int failure = kOk;
  BlockInfo block;
  BlockExtension extension;
  std::vector<uint32_t> selected;
  // The listing is printed once the walk is done, so the whole run's names
  // count against the budget.
  const uint64_t budget = NameBudgetBytes();
  uint64_t held = 0;
  // The block before, whose records a file-information block holds: its
  // number, entry count and listed entries.
  uint32_t dataIndex = UINT32_MAX;
  size_t dataEntries = 0;
  size_t dataFirst = 0;
  std::vector<uint32_t> dataSelected;
  for (uint32_t b = 0; b < blockCount; ++b) {
    if (streaming) {
      // Tells whether the block's body will be needed. A plain block has no marks to decode; for
      // others the match must be the same as in the selection below, or ReadMarks would want a
      // body that was not kept.
      fileSize = StreamBlockSize(io, pos, NameBudgetBytes(), [&](const BlockInfo& first) {
        if (first.header.reserved == 0) return false;
        if (first.entries.empty()) return true;  // a block of file information
        for (const BlockEntry& entry : first.entries) {
          bool match = patterns.empty();
          for (size_t p = 0; !match && p < patterns.size(); ++p) match = MatchName(patterns[p], entry.name);
          if (match) return true;
        }
        return false;
      });
    }
    // As in the plain listing, entries read before a damaged one are listed.
    const int r = ReadBlock(io, pos, fileSize, &block, held < budget ? budget - held : 0);
    if (r == kErrNoMemory) {
      ReportNamesOverBudget(block, b, blockCount, report);
      return r;
    }
    // Counts all entries of the block, selected or not, so the sum can exceed what the listing
    // really holds.
    held += HeldNameBytes(block) + block.entries.size() * sizeof(ListedEntry);
    // A block damaged only after its entries can still have its file information checked and
    // shown.
    const bool whole = r == kOk || block.entriesComplete;
    const BlockKind kind = whole ? ReadBlockExtension(io, block, &extension) : BlockKind::Plain;
    if (r != kOk) {
      if (failure == kOk) failure = r;
      const char* what = block.damage ? block.damage : "unreadable";
      report->Damage(BlockDamage(b, blockCount, block.start, what),
                     "Error: block %u of %u (at offset %lld) is damaged: %s\n", b + 1, blockCount,
                     static_cast<long long>(block.start), what);
    }
    // For this kind and for Damaged the names are still listed, but without information, and no
    // marks are read. Both raise the damage count and leave the return code alone.
    if (kind == BlockKind::Unsealed) {
      report->Damage(BlockDamage(b, blockCount, block.start, "its reserved word says plain, but its names carry information"),
                     "Error: block %u of %u (at offset %lld) is damaged: its reserved word says plain, but its names "
                     "carry information\n",
                     b + 1, blockCount, static_cast<long long>(block.start));
      ++report->damaged;
    }
    if (kind == BlockKind::Damaged) {
      report->Damage(BlockDamage(b, blockCount, block.start, "its file entries do not match their check"),
                     "Error: block %u of %u (at offset %lld) is damaged: its file entries do not match their check\n",
                     b + 1, blockCount, static_cast<long long>(block.start));
      ++report->damaged;
    }
    if (kind == BlockKind::Extended && block.entries.empty()) {
      InfoRecords records;
      const char* why = nullptr;
      if (!DecodeInfoBlock(session.engine, io, session.settings, block, session.header.ioBufferSize, buffer.get(),
                           kOutputBufferSize, &records, &why)) {
        report->Damage(BlockDamage(b, blockCount, block.start, why),
                       "Error: block %u of %u (at offset %lld) is damaged: %s\n", b + 1, blockCount,
                       static_cast<long long>(block.start), why);
        // UINT32_MAX + 1 wraps to 0, which can equal b only at the first block, where dataSelected
        // is still empty and nothing is copied.
        ++report->damaged;
      } else if (dataIndex + 1 == b && records.entries.size() == dataEntries) {
        // With dataFirst 10 and dataSelected {1, 3}, s = 1 fills entries[11] from record 3. Mode
        // and seconds stay as the data block gave them.
        for (size_t s = 0; s < dataSelected.size(); ++s) {
          ListedEntry& e = (*entries)[dataFirst + s];
          const FileInfo& extra = records.entries[dataSelected[s]];
          e.hasExtra = true;
          e.info.mtimeNs = extra.mtimeNs;
          e.info.hasOwner = extra.hasOwner;
          e.info.uid = extra.uid;
          e.info.gid = extra.gid;
          e.info.user = extra.user;
          e.info.group = extra.group;
          e.info.hardLinkOf = extra.hardLinkOf;
        }
      }
      dataIndex = UINT32_MAX;
      pos = block.end;
      continue;
    }
    // Taken before any push, as ReadMarks finds the listed entry of selected[s] at first + s.
    const size_t first = entries->size();
    selected.clear();
    for (uint32_t i = 0; i < block.entries.size(); ++i) {
      const BlockEntry& entry = block.entries[i];
      bool match = patterns.empty();
      for (size_t p = 0; !match && p < patterns.size(); ++p) match = MatchName(patterns[p], entry.name);
      if (!match) continue;
      ListedEntry listed;
      listed.name = entry.name;
      listed.size = entry.size;
      if (kind == BlockKind::Extended) {
        listed.hasInfo = true;
        listed.info = extension.infos[i];
      }
      entries->push_back(std::move(listed));
      selected.push_back(i);
    }
    // failure is set here, by this block or an earlier one. The names just added stay in entries,
    // with their marks unread.
    if (r != kOk && block.bodyCut) return failure;
    // Only an intact extended block may receive records from the block after it.
    dataIndex = kind == BlockKind::Extended && r == kOk ? b : UINT32_MAX;
    dataEntries = block.entries.size();
    dataFirst = first;
    dataSelected = selected;
    if (kind == BlockKind::Extended && !selected.empty()) {
      const int decoded = ReadMarks(session, block, extension, selected, *entries, first, buffer.get());
      // A CRC mismatch shows only in the entry's flag and the report; ReadMarks returns a negative
      // code just for a stream it could not decode.
      for (size_t i = first; i < entries->size(); ++i) {
        if ((*entries)[i].damaged) {
          DamageNote note = BlockDamage(b, blockCount, block.start, "CRC mismatch or undecodable");
          note.file = (*entries)[i].name;
          report->Damage(note, "Error: %s is damaged (CRC mismatch or undecodable)\n",
                         PrintableName((*entries)[i].name).c_str());
          ++report->damaged;
        }
      }
      if (decoded < 0 && failure == kOk) failure = decoded;
    }
    pos = block.end;
  }
  if (streaming) StreamRestSize(io, pos);
  if (failure < 0) return failure;
  // The archive's whole count, whatever the patterns selected, capped to fit the int result and
  // stay clear of the negative codes.
  return static_cast<int>(std::min<uint32_t>(session.header.fileCount, INT32_MAX));
}

}  // namespace nza
