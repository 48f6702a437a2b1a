#include "archive/format/file_info_block.h"

#include "archive/format/byte_order.h"
#include "coder/crc32.h"

namespace nza {

namespace {

// The filler of one coded name: the seven bytes after its zero byte, which
// must end the field. Null when the field has another shape.
const uint8_t* FillerOf(const uint8_t* coded, uint32_t length) {
  uint32_t zero = 1;
  while (zero < length && coded[zero] != 0) ++zero;
  if (zero >= length || length - zero - 1 != kFillerSize) return nullptr;
  return coded + zero + 1;
}

}  // namespace

BlockKind ReadBlockExtension(FileDirectIO& io, const BlockInfo& block, BlockExtension* out) {
  out->infos.clear();
  const uint32_t reserved = block.header.reserved;
  if (reserved != 0 && (reserved & kFeatureMask) != kFeaturesWritten) return out->kind = BlockKind::Unknown;

  // ReadBlock has bounded the table by the block's body and the file.
  const int64_t tableStart = block.start + kBlockHeaderSize;
  const int64_t tableSize = block.entriesEnd - tableStart;
  // A plain block whose table cannot be read again is read as before.
  out->kind = reserved == 0 ? BlockKind::Plain : BlockKind::Damaged;
  if (tableSize < 0 || tableSize > UINT32_MAX) return out->kind;
  std::vector<uint8_t> table(static_cast<size_t>(tableSize));
  const bool read = io.Seek(tableStart, platform::SeekFrom::Begin) == tableStart &&
                    (table.empty() || io.ReadExact(table.data(), static_cast<uint32_t>(tableSize)));
  io.Seek(block.entriesEnd, platform::SeekFrom::Begin);
  if (!read) return out->kind;

  if (reserved == 0) {
    // A plain writer leaves every filler zero.
    size_t at = 0;
    for (size_t i = 0; i < block.entries.size(); ++i) {
      if (table.size() - at < kFileEntrySize) break;
      const uint32_t nameLength = static_cast<uint32_t>(GetLe(table.data() + at + 8, 2));
      at += kFileEntrySize;
      if (table.size() - at < nameLength) break;
      const uint8_t* coded = table.data() + at;
      uint32_t zero = 1;
      while (zero < nameLength && coded[zero] != 0) ++zero;
      for (uint32_t j = zero + 1; j < nameLength; ++j) {
        if (coded[j] != 0) return out->kind = BlockKind::Unsealed;
      }
      at += nameLength;
    }
    return out->kind;
  }

  out->kind = BlockKind::Damaged;

  uint8_t header[kBlockHeaderSize];
  block.header.Store(header);
  const uint32_t crc = Crc32Update(Crc32Update(0, table.data(), table.size()), header, 24);
  if (ReservedWord(crc) != reserved) return out->kind;

  out->infos.reserve(block.entries.size());
  size_t at = 0;
  for (size_t i = 0; i < block.entries.size(); ++i) {
    if (table.size() - at < kFileEntrySize) return out->kind;
    const uint32_t nameLength = static_cast<uint32_t>(GetLe(table.data() + at + 8, 2));
    at += kFileEntrySize;
    if (table.size() - at < nameLength) return out->kind;
    const uint8_t* filler = FillerOf(table.data() + at, nameLength);
    if (!filler) return out->kind;
    out->infos.push_back(LoadFileInfo(filler));
    at += nameLength;
  }
  return out->kind = BlockKind::Extended;
}

}  // namespace nza
