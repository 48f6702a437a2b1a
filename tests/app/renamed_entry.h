// Gives the entry of a one-block archive another name of the same length, as
// older versions of nza32 could store it ("../x", "/x"), keeping the entry
// table's check right where the block has one.
#pragma once

#include <algorithm>
#include <string>

#include "archive/format/archive_records.h"
#include "archive/format/file_info.h"
#include "coder/crc32.h"
#include "tests/support/test_files.h"

namespace nza::test {

inline bool RenameOnlyEntry(Bytes* archive, const std::string& from, const std::string& to) {
  Bytes& a = *archive;
  const size_t entry = kArchiveHeaderSize + kBlockHeaderSize;
  if (from.size() != to.size() || a.size() < entry + kFileEntrySize) return false;
  const size_t nameLength = a[entry + 8] | (a[entry + 9] << 8);
  const size_t nameStart = entry + kFileEntrySize + 1;  // after the flag byte
  if (a.size() < nameStart + from.size() || !std::equal(from.begin(), from.end(), a.begin() + nameStart)) return false;
  std::copy(to.begin(), to.end(), a.begin() + nameStart);
  uint8_t* reserved = a.data() + kArchiveHeaderSize + 24;
  const uint32_t features = reserved[0];
  if (features != 0) {
    uint32_t crc = Crc32Update(0, a.data() + entry, kFileEntrySize + nameLength);
    crc = Crc32Update(crc, a.data() + kArchiveHeaderSize, 24);
    const uint32_t word = (crc & ~kFeatureMask) | features;
    for (int i = 0; i < 4; ++i) reserved[i] = static_cast<uint8_t>(word >> (8 * i));
  }
  return true;
}

}  // namespace nza::test
