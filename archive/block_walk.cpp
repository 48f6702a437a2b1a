// Format: doc/format.md, sections 2 and 12.
#include "archive/block_walk.h"

#include <cstring>

#include "archive/archive_session.h"
#include "common/error_codes.h"

namespace nza {

int ReadBlockHeader(FileDirectIO& io, int64_t start, int64_t fileSize, BlockInfo* block) {
  block->start = start;
  // Cleared first so that a BlockInfo reused for another block holds no old entries, even on
  // failure.
  block->entries.clear();
  // A start beyond the end makes the difference negative, so it is rejected here too.
  if (start < 0 || fileSize - start < static_cast<int64_t>(kBlockHeaderSize)) return kErrDamaged;
  uint8_t bytes[kBlockHeaderSize];
  if (io.Seek(start, platform::SeekFrom::Begin) != start || !io.ReadExact(bytes, kBlockHeaderSize)) {
    return kErrDamaged;
  }
  block->header = BlockHeader::Load(bytes);
  const int64_t bodyStart = start + kBlockHeaderSize;
  // The check above makes fileSize - bodyStart at least 0, so the cast cannot wrap. Passing this
  // test also means bodySize fits in the signed sum below.
  if (block->header.bodySize > static_cast<uint64_t>(fileSize - bodyStart)) return kErrDamaged;
  block->entriesEnd = bodyStart;
  block->end = bodyStart + static_cast<int64_t>(block->header.bodySize);
  return kOk;
}

namespace {

// The entry table read through a buffer, many entries per read, never past
// the end of the block's body.
class EntryReader {
 public:
  EntryReader(FileDirectIO& io, int64_t pos, int64_t end) : io_(io), filePos_(pos), end_(end) {}

  // The next n bytes (n at most kBufferSize), or nullptr when the body ends
  // before them or a read fails.
  const uint8_t* Take(uint32_t n) {
    if (have_ - at_ < n) {
      // The unread tail moves to the front and the rest is refilled: with 10 bytes left over, at
      // most 16384 - 10 = 16374 are read. This overwrites the buffer, so a pointer from an earlier
      // Take must no longer be used.
      const uint32_t rest = have_ - at_;
      std::memmove(buffer_, buffer_ + at_, rest);
      at_ = 0;
      have_ = rest;
      const int64_t left = end_ - filePos_;
      const uint32_t room = kBufferSize - rest;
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
  // Keeps any permitted request within the buffer, since Take could never satisfy a larger n.
  static_assert(kFileEntrySize + kMaxCodedName <= kBufferSize);

  FileDirectIO& io_;
  int64_t filePos_;  // the file offset just past the buffered bytes
  int64_t end_;
  uint32_t have_ = 0;
  uint32_t at_ = 0;
  uint8_t buffer_[kBufferSize];
};

}  // namespace

// On failure the entries decoded so far stay in block, so only a result of kOk makes the list
// complete.
int ReadBlock(FileDirectIO& io, int64_t start, int64_t fileSize, BlockInfo* block) {
  int r = ReadBlockHeader(io, start, fileSize, block);
  if (r != kOk) return r;
  int64_t pos = block->entriesEnd;
  std::string previous;
  EntryReader reader(io, pos, block->end);
  // Entries are added as they are read, with nothing reserved from fileCount, so a count too large
  // for the body ends in kErrDamaged.
  for (uint32_t i = 0; i < block->header.fileCount; ++i) {
    if (block->end - pos < static_cast<int64_t>(kFileEntrySize)) return kErrDamaged;
    const uint8_t* bytes = reader.Take(kFileEntrySize);
    if (!bytes) return kErrDamaged;
    // pos counts consumed bytes, unlike the reader's own offset, which runs ahead by what is
    // buffered.
    pos += kFileEntrySize;
    const FileEntry entry = FileEntry::Load(bytes);
    if (entry.nameLength > kMaxCodedName || entry.nameLength > block->end - pos) return kErrDamaged;
    const uint8_t* coded = reader.Take(entry.nameLength);
    if (!coded) return kErrDamaged;
    pos += entry.nameLength;
    BlockEntry decoded;
    decoded.size = entry.size;
    r = ArchiveSession::ExpandName(coded, entry.nameLength, previous, &decoded.name);
    if (r != kOk) return r;
    // The next name is coded against this full name, so entries must be decoded in order. The
    // first in a block starts from an empty name, which makes blocks independent.
    previous = decoded.name;
    block->entries.push_back(std::move(decoded));
  }
  block->entriesEnd = pos;
  // The buffer may have read on into the chunks: back to where they start.
  if (io.Seek(pos, platform::SeekFrom::Begin) != pos) return kErrDamaged;
  return kOk;
}

// Hops from header to header without reading entries. With a count of 0 the result is the offset
// just after the archive header. The file position is left wherever the last read ended, so
// callers must seek.
int64_t EndOfCountedBlocks(FileDirectIO& io, uint32_t blockCount) {
  const int64_t fileSize = io.Seek(0, platform::SeekFrom::End);
  if (fileSize < 0) return kErrDamaged;
  int64_t pos = kArchiveHeaderSize;
  BlockInfo block;
  for (uint32_t i = 0; i < blockCount; ++i) {
    const int r = ReadBlockHeader(io, pos, fileSize, &block);
    if (r != kOk) return r;
    pos = block.end;
  }
  return pos;
}

}  // namespace nza
