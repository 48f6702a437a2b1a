// The file information extension of a block (-i): which features a block carries,
// the check of its entry table, and what each name's filler holds. Decoders
// that do not know the extension ignore all of it.
//
// Block header word at offset 24: bits 0-7 the feature bits, bits 8-31 the
// high 24 bits of the CRC-32 of the block's entry table (every entry record
// and coded name, in order) followed by the first 24 bytes of the block
// header. Filler of a coded name: bytes 0-1 the mode, bytes 2-6 the
// modification time in seconds since 1970 (unsigned), little-endian.
// Format: doc/format.md, section 13.1.
#pragma once

#include <cstdint>
#include <string>

namespace nza {

// Each file's mark is the CRC-32 of its bytes.
constexpr uint32_t kFeatureCrc = 0x01;
// Each name's filler holds the file's mode and time; links and empty
// directories may appear as entries.
constexpr uint32_t kFeatureFileInfo = 0x02;
constexpr uint32_t kFeaturesWritten = kFeatureCrc | kFeatureFileInfo;
constexpr uint32_t kFeatureMask = 0xFF;
constexpr uint32_t kFillerSize = 7;

// Mode: POSIX type bits in bits 12-15 and the 12 permission bits below.
constexpr uint16_t kModeTypeMask = 0xF000;
constexpr uint16_t kModeRegular = 0x8000;
constexpr uint16_t kModeDirectory = 0x4000;
constexpr uint16_t kModeLink = 0xA000;
constexpr uint64_t kMaxStoredTime = (uint64_t{1} << 40) - 1;
// The longest link target stored or restored.
constexpr uint32_t kMaxLinkTarget = 4095;

struct FileInfo {
  uint16_t mode = 0;
  uint64_t mtime = 0;
  std::string linkTarget;  // the data of a link entry
  // What the run's file-information block keeps (doc/format.md, 13.2).
  uint32_t mtimeNs = 0;
  bool hasOwner = false;
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::string user;        // empty: no name known
  std::string group;
  std::string hardLinkOf;  // the stored name of an earlier name of the same file, or empty
  // A directory below which entries are stored: kept in the file-information
  // block only, never an entry of its own.
  bool infoOnly = false;

  bool IsLink() const { return (mode & kModeTypeMask) == kModeLink; }
  bool IsDirectory() const { return (mode & kModeTypeMask) == kModeDirectory; }
  // Entries that are written to a plain output file. A mode without a known
  // type counts as a regular file.
  bool IsRegular() const { return !IsLink() && !IsDirectory(); }
};

void StoreFileInfo(const FileInfo& info, uint8_t* filler);
FileInfo LoadFileInfo(const uint8_t* filler);

// The reserved word of an extended block, from its entry-table CRC (the
// table, then header bytes 0-23).
inline uint32_t ReservedWord(uint32_t tableCrc) { return (tableCrc & ~kFeatureMask) | kFeaturesWritten; }

}  // namespace nza
