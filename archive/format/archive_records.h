// archive/format/: the container itself. The archive and block headers and
// entry records (this file), name coding, the session that holds the open
// archive, the block walk and the chunk I/O of the two streams, and the file
// information extension's layout (filler records, the entry-table check).
// It includes only report/ of the archive layer.
//
// The fixed records of an archive file: the archive header at offset 0, the
// header of each solid block and the entry in front of each coded file name.
// Each is stored as explicit little-endian bytes, whatever the host's layout.
// Format: doc/format.md, sections 1 and 2.
#pragma once

#include <cstdint>

namespace nza {

constexpr uint32_t kArchiveHeaderSize = 26;
constexpr uint32_t kBlockHeaderSize = 28;
constexpr uint32_t kFileEntrySize = 10;
constexpr uint8_t kFormatByte = 8;
constexpr uint8_t kTrailerByte = 8;
constexpr uint32_t kDefaultIoBufferSize = 0x40000;
constexpr uint32_t kPlaceholderDictSize = 0x2000000;
// Longest stored name, and longest coded name field (flag byte, name, zero
// byte, seven filler bytes).
constexpr uint32_t kMaxStoredName = 259;
constexpr uint32_t kMaxCodedName = kMaxStoredName + 9;

struct ArchiveHeader {
  uint8_t magic[3] = {'q', 'v', 't'};
  uint8_t formatByte = kFormatByte;
  uint32_t blockCount = 0;
  uint32_t fileCount = 0;
  uint32_t ioBufferSize = 0;  // 24 bits on disk
  uint64_t totalSize = 0;
  uint8_t trailerBytes[3] = {kTrailerByte, kTrailerByte, kTrailerByte};

  void Store(uint8_t* out) const;
  static ArchiveHeader Load(const uint8_t* in);
};

struct BlockHeader {
  uint64_t bodySize = 0;
  uint64_t rawSize = 0;
  uint32_t fileCount = 0;
  uint32_t dictSize = kPlaceholderDictSize;
  uint32_t reserved = 0;

  void Store(uint8_t* out) const;
  static BlockHeader Load(const uint8_t* in);
};

struct FileEntry {
  uint64_t size = 0;
  uint16_t nameLength = 0;

  void Store(uint8_t* out) const;
  static FileEntry Load(const uint8_t* in);
};

}  // namespace nza
