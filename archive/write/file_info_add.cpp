#include "archive/write/file_info_add.h"

#include <cstring>

#include "archive/format/file_info.h"

namespace nza {

uint32_t EntryTableCheck::Reserved(const uint8_t* blockHeader) const {
  return ReservedWord(Crc32Update(crc_, blockHeader, 24));
}

void StoreSpecialEntry(CodecEngine& engine, const FileRecord& record, uint8_t* buffer) {
  uint32_t crc = 0;
  const std::string& target = record.info.linkTarget;
  if (record.info.IsLink() && !target.empty() && target.size() <= kMaxLinkTarget) {
    // Compress may filter its input in place: hand it a copy.
    std::memcpy(buffer, target.data(), target.size());
    const uint32_t n = static_cast<uint32_t>(target.size());
    crc = Crc32Update(0, buffer, n);
    engine.Compress(buffer, n);
  }
  engine.WriteFileEnd();
  engine.WriteFileMark(crc);
}

}  // namespace nza
