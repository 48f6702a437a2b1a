// Format: doc/format.md, sections 1 and 2.
#include "archive/format/archive_records.h"

#include "archive/format/byte_order.h"

namespace nza {

// Writes exactly kArchiveHeaderSize (26) bytes, which out must have room for. The fields follow
// each other without gaps, so a changed width moves all later offsets, here and in Load.
void ArchiveHeader::Store(uint8_t* out) const {
  out[0] = magic[0];
  out[1] = magic[1];
  out[2] = magic[2];
  out[3] = formatByte;
  PutLe(out + 4, blockCount, 4);
  PutLe(out + 8, fileCount, 4);
  // Three bytes, at 12 to 14, so totalSize starts at 15; the mask keeps the low 24 bits.
  PutLe(out + 12, ioBufferSize & 0xFFFFFF, 3);
  PutLe(out + 15, totalSize, 8);
  out[23] = trailerBytes[0];
  out[24] = trailerBytes[1];
  out[25] = trailerBytes[2];
}

// Takes the bytes as they are; ArchiveSession::ReadAndCheckHeader compares the magic, format and
// trailer bytes afterwards.
ArchiveHeader ArchiveHeader::Load(const uint8_t* in) {
  ArchiveHeader h;
  h.magic[0] = in[0];
  h.magic[1] = in[1];
  h.magic[2] = in[2];
  h.formatByte = in[3];
  h.blockCount = static_cast<uint32_t>(GetLe(in + 4, 4));
  h.fileCount = static_cast<uint32_t>(GetLe(in + 8, 4));
  h.ioBufferSize = static_cast<uint32_t>(GetLe(in + 12, 3));
  h.totalSize = GetLe(in + 15, 8);
  h.trailerBytes[0] = in[23];
  h.trailerBytes[1] = in[24];
  h.trailerBytes[2] = in[25];
  return h;
}

void BlockHeader::Store(uint8_t* out) const {
  PutLe(out, bodySize, 8);
  PutLe(out + 8, rawSize, 8);
  PutLe(out + 16, fileCount, 4);
  PutLe(out + 20, dictSize, 4);
  PutLe(out + 24, reserved, 4);
}

// Mirrors Store: 8 + 8 + 4 + 4 + 4 = 28 bytes, with reserved kept as read.
BlockHeader BlockHeader::Load(const uint8_t* in) {
  BlockHeader h;
  h.bodySize = GetLe(in, 8);
  h.rawSize = GetLe(in + 8, 8);
  h.fileCount = static_cast<uint32_t>(GetLe(in + 16, 4));
  h.dictSize = static_cast<uint32_t>(GetLe(in + 20, 4));
  h.reserved = static_cast<uint32_t>(GetLe(in + 24, 4));
  return h;
}

// Ten bytes, 8 + 2, where a copy of the struct could include padding.
void FileEntry::Store(uint8_t* out) const {
  PutLe(out, size, 8);
  PutLe(out + 8, nameLength, 2);
}

FileEntry FileEntry::Load(const uint8_t* in) {
  FileEntry e;
  e.size = GetLe(in, 8);
  e.nameLength = static_cast<uint16_t>(GetLe(in + 8, 2));
  return e;
}

}  // namespace nza
