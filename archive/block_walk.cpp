#include "archive/block_walk.h"

#include "archive/archive_session.h"
#include "engine/error_codes.h"

namespace nza {

int ReadBlockHeader(FileDirectIO& io, int64_t start, int64_t fileSize, BlockInfo* block) {
  block->start = start;
  block->entries.clear();
  if (start < 0 || fileSize - start < static_cast<int64_t>(kBlockHeaderSize)) return kErrDamaged;
  uint8_t bytes[kBlockHeaderSize];
  if (io.Seek(start, platform::SeekFrom::Begin) != start || !io.ReadExact(bytes, kBlockHeaderSize)) {
    return kErrDamaged;
  }
  block->header = BlockHeader::Load(bytes);
  const int64_t bodyStart = start + kBlockHeaderSize;
  if (block->header.bodySize > static_cast<uint64_t>(fileSize - bodyStart)) return kErrDamaged;
  block->entriesEnd = bodyStart;
  block->end = bodyStart + static_cast<int64_t>(block->header.bodySize);
  return kOk;
}

int ReadBlock(FileDirectIO& io, int64_t start, int64_t fileSize, BlockInfo* block) {
  int r = ReadBlockHeader(io, start, fileSize, block);
  if (r != kOk) return r;
  int64_t pos = block->entriesEnd;
  std::string previous;
  uint8_t coded[kMaxCodedName];
  for (uint32_t i = 0; i < block->header.fileCount; ++i) {
    if (block->end - pos < static_cast<int64_t>(kFileEntrySize)) return kErrDamaged;
    uint8_t bytes[kFileEntrySize];
    if (!io.ReadExact(bytes, kFileEntrySize)) return kErrDamaged;
    pos += kFileEntrySize;
    const FileEntry entry = FileEntry::Load(bytes);
    if (entry.nameLength > kMaxCodedName || entry.nameLength > block->end - pos) return kErrDamaged;
    if (!io.ReadExact(coded, entry.nameLength)) return kErrDamaged;
    pos += entry.nameLength;
    BlockEntry decoded;
    decoded.size = entry.size;
    r = ArchiveSession::ExpandName(coded, entry.nameLength, previous, &decoded.name);
    if (r != kOk) return r;
    previous = decoded.name;
    block->entries.push_back(std::move(decoded));
  }
  block->entriesEnd = pos;
  return kOk;
}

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
