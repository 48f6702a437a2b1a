/*
 * Packs a file's mode and modification time into the seven filler bytes of a coded name and back,
 * clamping times beyond 40 bits.
 */
#include "archive/format/file_info.h"

#include "archive/format/byte_order.h"

namespace nza {

void StoreFileInfo(const FileInfo& info, uint8_t* filler) {
  PutLe(filler, info.mode, 2);
  PutLe(filler + 2, info.mtime > kMaxStoredTime ? kMaxStoredTime : info.mtime, 5);
}

FileInfo LoadFileInfo(const uint8_t* filler) {
  FileInfo info;
  info.mode = static_cast<uint16_t>(GetLe(filler, 2));
  info.mtime = GetLe(filler + 2, 5);
  return info;
}

}  // namespace nza
