// a -u: the archive's latest entry per stored name, and the collected files
// that differ from it.
#include "archive/write/update_select.h"

#include <algorithm>
#include <unordered_map>

#include "archive/budget/read_budget.h"
#include "archive/format/block_walk.h"
#include "archive/format/file_info.h"
#include "archive/format/file_info_block.h"
#include "common/error_codes.h"
#include "platform/file_info.h"

namespace nza {

namespace {

struct LatestEntry {
  uint64_t size = 0;
  bool hasInfo = false;  // from a block with file information
  FileInfo info;
};

uint64_t StoredTime(int64_t mtime) {
  const uint64_t t = mtime < 0 ? 0 : static_cast<uint64_t>(mtime);
  return std::min(t, kMaxStoredTime);
}

// The file's kind (as mode type bits) and time: from the record with -i,
// from the file's status otherwise. False when its time cannot be told (a
// link followed to its file: its own status is the link's).
bool FileKindAndTime(const FileRecord& record, bool keepFileInfo, uint16_t* type, uint64_t* mtime) {
  if (keepFileInfo) {
    *type = record.info.IsLink() ? kModeLink : record.info.IsDirectory() ? kModeDirectory : kModeRegular;
    *mtime = std::min(record.info.mtime, kMaxStoredTime);
    return true;
  }
  platform::EntryStatus status;
  if (!platform::GetEntryStatus(record.path, &status) || status.kind != platform::EntryKind::File) return false;
  *type = kModeRegular;
  *mtime = StoredTime(status.mtime);
  return true;
}

}  // namespace

int KeepChangedFiles(ArchiveSession& session, std::vector<FileRecord>* files, UpdateCount* count) {
  if (!session.IsOpen()) return kErrNotOpen;
  FileDirectIO& io = session.io;
  const int64_t fileSize = io.Seek(0, platform::SeekFrom::End);
  std::unordered_map<std::string, LatestEntry> latest;
  int64_t pos = kArchiveHeaderSize;
  BlockInfo block;
  for (uint32_t b = 0; b < session.header.blockCount; ++b) {
    const int r = ReadBlock(io, pos, fileSize, &block, NameBudgetBytes());
    if (r < 0) return r;
    BlockExtension extension;
    const BlockKind kind = ReadBlockExtension(io, block, &extension);
    if (kind == BlockKind::Damaged) return kErrDamaged;
    for (size_t i = 0; i < block.entries.size(); ++i) {
      LatestEntry& entry = latest[block.entries[i].name];
      entry.size = block.entries[i].size;
      entry.hasInfo = kind == BlockKind::Extended;
      entry.info = entry.hasInfo ? extension.infos[i] : FileInfo();
    }
    pos = block.end;
  }

  std::vector<FileRecord> kept;
  // Directories kept for the block of file information alone go with the
  // files appended (in their place), and only with them.
  uint32_t changed = 0;
  for (FileRecord& record : *files) {
    if (record.info.infoOnly) {
      kept.push_back(std::move(record));
      continue;
    }
    const auto found = latest.find(ArchiveSession::StoredName(record.path));
    bool unchanged = false;
    bool bySize = false;
    if (found != latest.end() && found->second.size == record.size) {
      const LatestEntry& entry = found->second;
      uint16_t type = 0;
      uint64_t mtime = 0;
      const bool known = FileKindAndTime(record, session.keepFileInfo, &type, &mtime);
      if (!entry.hasInfo) {
        // The entry keeps no time: its size is all there is to compare.
        unchanged = !session.keepFileInfo || record.info.IsRegular();
        bySize = unchanged;
      } else if (known) {
        const uint16_t entryType = entry.info.IsLink()        ? kModeLink
                                   : entry.info.IsDirectory() ? kModeDirectory
                                                              : kModeRegular;
        unchanged = entryType == type && entry.info.mtime == mtime;
      }
    }
    if (unchanged) {
      ++count->leftOut;
      if (bySize) ++count->sizeOnly;
    } else {
      kept.push_back(std::move(record));
      ++changed;
    }
  }
  count->changed = changed;
  if (changed == 0) kept.clear();
  *files = std::move(kept);
  return kOk;
}

}  // namespace nza
