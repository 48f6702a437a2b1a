// Format: doc/format.md, sections 2 and 12.
#include "archive/format/block_walk.h"

#include <cstring>

#include "archive/format/archive_session.h"
#include "common/error_codes.h"

namespace nza {

namespace {

// The header alone; a body past the end of the file is marked, not refused.
int LoadBlockHeader(FileDirectIO& io, int64_t start, int64_t fileSize, BlockInfo* block) {
  // Every field is set before the first check, so a reused BlockInfo carries nothing over from the
  // block before. With end equal to entriesEnd an early return also tells ReadBlock that there is
  // no body to look into.
  block->start = start;
  block->entries.clear();
  block->damage = nullptr;
  block->entriesComplete = false;
  block->bodyCut = false;
  block->header = BlockHeader();
  block->entriesEnd = block->end = start + kBlockHeaderSize;
  if (start < 0 || fileSize - start < static_cast<int64_t>(kBlockHeaderSize)) {
    block->bodyCut = true;
    block->damage = "the file ends inside the block header";
    return kErrDamaged;
  }
  uint8_t bytes[kBlockHeaderSize];
  if (io.Seek(start, platform::SeekFrom::Begin) != start || !io.ReadExact(bytes, kBlockHeaderSize)) {
    block->bodyCut = true;
    block->damage = "the block header cannot be read";
    return kErrDamaged;
  }
  block->header = BlockHeader::Load(bytes);
  const int64_t bodyStart = start + kBlockHeaderSize;
  block->entriesEnd = bodyStart;
  // Compared as a remainder, not as bodyStart + bodySize, since a damaged 64-bit size could
  // overflow that sum. The check above has made sure that fileSize - bodyStart is not negative, so
  // the cast keeps its value.
  if (block->header.bodySize > static_cast<uint64_t>(fileSize - bodyStart)) {
    block->bodyCut = true;
    // The end is clamped to the file, which lets ReadBlock still recover the entries that lie
    // before the cut.
    block->end = fileSize;
    block->damage = "the block runs past the end of the file (the archive is cut short)";
    return kErrDamaged;
  }
  block->end = bodyStart + static_cast<int64_t>(block->header.bodySize);
  return kOk;
}

}  // namespace

int ReadBlockHeader(FileDirectIO& io, int64_t start, int64_t fileSize, BlockInfo* block) {
  return LoadBlockHeader(io, start, fileSize, block);
}

namespace {

// The entry table read through a buffer, many entries per read, never past
// the end of the block's body.
class EntryReader {
 public:
  // pos must be where the file position already stands: Take reads on from there without seeking.
  EntryReader(FileDirectIO& io, int64_t pos, int64_t end) : io_(io), filePos_(pos), end_(end) {}

  // The next n bytes (n at most kBufferSize), or nullptr when the body ends
  // before them or a read fails.
  const uint8_t* Take(uint32_t n) {
    // Too few bytes are left in the buffer: the unread rest moves to the front and the space
    // behind it is refilled. With 10 bytes left and 24 asked for, the 10 move to offset 0 and up
    // to 0x4000 - 10 more are read after them. The move also means that a pointer from an earlier
    // Take is no longer valid.
    if (have_ - at_ < n) {
      const uint32_t rest = have_ - at_;
      std::memmove(buffer_, buffer_ + at_, rest);
      at_ = 0;
      have_ = rest;
      const int64_t left = end_ - filePos_;
      const uint32_t room = kBufferSize - rest;
      // The read is cut at the end of the body, so ReadExact fails here on a real read failure or
      // a short file and not because the table is near its end.
      const uint32_t want = left < room ? static_cast<uint32_t>(left) : room;
      if (want > 0) {
        if (!io_.ReadExact(buffer_ + rest, want)) return nullptr;
        filePos_ += want;
        have_ += want;
      }
      if (have_ < n) return nullptr;
    }
    const uint8_t* p = buffer_ + at_;
    at_ += n;
    return p;
  }

 private:
  static constexpr uint32_t kBufferSize = 0x4000;
  static_assert(kFileEntrySize + kMaxCodedName <= kBufferSize);

  FileDirectIO& io_;
  int64_t filePos_;  // the file offset just past the buffered bytes
  int64_t end_;
  uint32_t have_ = 0;
  uint32_t at_ = 0;
  uint8_t buffer_[kBufferSize];
};

}  // namespace

uint64_t HeldNameBytes(const BlockInfo& block) {
  uint64_t bytes = 0;
  for (const BlockEntry& e : block.entries) bytes += e.name.size() + kHeldNameOverhead;
  return bytes;
}

// Walks the entry table once, each name decoded against the one before it. The header's result is
// kept aside and returned at the end, so a cut block can give kErrDamaged with entriesComplete
// set.
int ReadBlock(FileDirectIO& io, int64_t start, int64_t fileSize, BlockInfo* block, uint64_t nameBudget) {
  const int headerResult = LoadBlockHeader(io, start, fileSize, block);
  // Gives up when the header was unreadable or not a single body byte is present; a cut block with
  // some body goes on.
  if (headerResult != kOk && block->end <= block->entriesEnd) return headerResult;
  // A body cut by the end of the file still has its entries read up to there.
  int64_t pos = block->entriesEnd;
  std::string previous;
  EntryReader reader(io, pos, block->end);
  const char* entryDamage = nullptr;
  uint64_t held = 0;
  for (uint32_t i = 0; i < block->header.fileCount && !entryDamage; ++i) {
    // pos counts the bytes parsed, while the reader may have buffered far beyond them. The space
    // left is therefore measured from pos and not from the file position.
    const uint8_t* bytes = block->end - pos < static_cast<int64_t>(kFileEntrySize) ? nullptr : reader.Take(kFileEntrySize);
    if (!bytes) {
      entryDamage = "the entries run past the end of the block";
      break;
    }
    pos += kFileEntrySize;
    const FileEntry entry = FileEntry::Load(bytes);
    // This limit keeps the Take below within the reader's buffer, as its static_assert requires.
    if (entry.nameLength > kMaxCodedName) {
      entryDamage = "an entry's name field is longer than the format allows";
      break;
    }
    const uint8_t* coded = entry.nameLength > block->end - pos ? nullptr : reader.Take(entry.nameLength);
    if (!coded) {
      entryDamage = "the entries run past the end of the block";
      break;
    }
    pos += entry.nameLength;
    BlockEntry decoded;
    decoded.size = entry.size;
    if (ArchiveSession::ExpandName(coded, entry.nameLength, previous, &decoded.name) != kOk) {
      entryDamage = "an entry's name breaks the format's limits";
      break;
    }
    // Counted as HeldNameBytes counts: a name of 20 characters adds 20 + 48 = 68 bytes. The check
    // stands before push_back, so the list does not grow past the budget.
    held += decoded.name.size() + kHeldNameOverhead;
    if (held > nameBudget) {
      // Out of memory, whatever the block would hold: none of it is used.
      std::vector<BlockEntry>().swap(block->entries);
      block->damage = "its names take more memory than a run keeps for names";
      return kErrNoMemory;
    }
    previous = decoded.name;
    block->entries.push_back(std::move(decoded));
  }
  if (entryDamage) {
    // Past a cut body the entries that are missing are the cut's doing.
    if (!block->bodyCut) block->damage = entryDamage;
    return kErrDamaged;
  }
  // entriesEnd moves from the start of the table to the first chunk only now, when all entries
  // were read; after entry damage it still names the start of the table.
  block->entriesComplete = true;
  block->entriesEnd = pos;
  // The buffer may have read on into the chunks: back to where they start.
  if (io.Seek(pos, platform::SeekFrom::Begin) != pos) {
    block->damage = "the block cannot be read";
    return kErrDamaged;
  }
  return headerResult;
}

// Hops from header to header without reading entries. On failure the totals hold the sums of the
// blocks before the bad one, since they are added to and not cleared here.
int64_t EndOfCountedBlocks(FileDirectIO& io, uint32_t blockCount, DamageNote* damage, BlockTotals* totals) {
  const int64_t fileSize = io.Seek(0, platform::SeekFrom::End);
  if (fileSize < 0) {
    if (damage) {
      *damage = DamageNote();
      damage->blockCount = blockCount;
      damage->check = "the archive's size cannot be read";
    }
    return kErrDamaged;
  }
  int64_t pos = kArchiveHeaderSize;
  BlockInfo block;
  for (uint32_t i = 0; i < blockCount; ++i) {
    const int r = ReadBlockHeader(io, pos, fileSize, &block);
    if (r != kOk) {
      if (damage) *damage = BlockDamage(i, blockCount, pos, block.damage ? block.damage : "unreadable");
      return r;
    }
    if (totals) {
      totals->fileCount += block.header.fileCount;
      totals->rawSize += block.header.rawSize;
    }
    // A header that was accepted has its end within the file and at least one header size further
    // on, so the walk moves forward.
    pos = block.end;
  }
  return pos;
}

// The largest LZ window a block header may name (512 MB).
constexpr uint32_t kLargestWindow = 0x20000000;

uint32_t CompleteBlocksAt(FileDirectIO& io, int64_t pos, int64_t fileSize, uint64_t nameBudget) {
  uint32_t count = 0;
  BlockInfo block;
  while (pos < fileSize && ReadBlock(io, pos, fileSize, &block, nameBudget) == kOk) {
    const BlockHeader& h = block.header;
    // Checks beyond those of ReadBlock, so that leftover bytes which happen to parse are less
    // likely to count as a block. A placeholder header with a file count of 0 stops here.
    if (h.fileCount == 0 || h.dictSize == 0 || h.dictSize > kLargestWindow) break;
    uint64_t sum = 0;
    for (const BlockEntry& e : block.entries) sum += e.size;
    if (sum != h.rawSize) break;
    ++count;
    pos = block.end;
  }
  return count;
}

// The block is measured in two steps: a first reading fetches no more than its header and entry
// table, then the body is fetched or dropped up to the end that the header gives.
int64_t StreamBlockSize(FileDirectIO& io, int64_t start, uint64_t nameBudget,
                        const std::function<bool(const BlockInfo&)>& needBody) {
  io.Forget(start);
  // A first reading with no end in sight fetches the header and the entries.
  constexpr int64_t kNoEndYet = INT64_MAX / 4;
  BlockInfo first;
  ReadBlock(io, start, kNoEndYet, &first, nameBudget);
  if (io.StreamEnd() >= 0) return io.StreamEnd();
  const int64_t end = first.end;
  // DropTo leaves the bytes already fetched in the scratch file, which is why ReadBlock can read
  // the header and entries again after the body was dropped.
  const int64_t reached = needBody(first) ? io.FetchTo(end) : io.DropTo(end);
  if (io.StreamEnd() >= 0 && reached < end) return io.StreamEnd();
  return end;
}

int64_t StreamRestSize(FileDirectIO& io, int64_t pos) {
  // Seeking to the end makes the stream fetch everything that is left; forgetting the earlier
  // bytes first keeps the scratch file small.
  io.Forget(pos);
  return io.Seek(0, platform::SeekFrom::End);
}

// Adds the blocks after the counted ones to the totals one at a time until they equal the archive
// header's. Say the header tells of 5 files, the counted blocks hold 3 and one complete block with
// 2 follows: j = 0 does not match, the block is added, and at j = 1 the sums agree, so belonging
// is 1.
UncountedBlocks ExamineUncounted(FileDirectIO& io, const ArchiveHeader& header, uint64_t nameBudget) {
  UncountedBlocks result;
  const int64_t fileSize = io.Seek(0, platform::SeekFrom::End);
  // The counted blocks' own totals, from their headers.
  uint64_t files = 0;
  uint64_t bytes = 0;
  int64_t pos = kArchiveHeaderSize;
  BlockInfo block;
  for (uint32_t i = 0; i < header.blockCount; ++i) {
    // start is still -1 here, which tells the caller that the walk failed.
    if (ReadBlockHeader(io, pos, fileSize, &block) != kOk) return result;
    files += block.header.fileCount;
    bytes += block.header.rawSize;
    pos = block.end;
  }
  result.start = pos;
  if (pos >= fileSize) return result;
  result.complete = CompleteBlocksAt(io, pos, fileSize, nameBudget);
  // One round more than there are blocks, because the totals are compared before each block and
  // once after the last.
  for (uint32_t j = 0; j <= result.complete; ++j) {
    if (!result.explained && files == header.fileCount && bytes == header.totalSize) {
      result.explained = true;
      result.belonging = j;
      result.uncommittedStart = pos;
    }
    if (j == result.complete) break;
    if (ReadBlockHeader(io, pos, fileSize, &block) != kOk) break;
    // Once the totals are explained, further blocks count as uncommitted and the running sums stay
    // as they were. The first match is the one kept.
    if (result.explained) {
      result.files += block.header.fileCount;
      result.bytes += block.header.rawSize;
    } else {
      files += block.header.fileCount;
      bytes += block.header.rawSize;
    }
    pos = block.end;
  }
  return result;
}

}  // namespace nza
