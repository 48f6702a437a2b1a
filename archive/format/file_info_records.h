// The records of a file-information block: what a run keeps beside its data
// blocks' entries (nanoseconds, owners, hard links, and every directory below
// which entries are stored). The block has no entries, so every reader of the
// format passes over it; its one stream of data, coded as a file's bytes are,
// holds these records, and its mark is their CRC-32.
// Format: doc/format.md, section 13.2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/format/file_info.h"

namespace nza {

// The largest records a reader takes (a run of about a million entries).
constexpr uint32_t kMaxInfoRecords = 64u << 20;
constexpr uint32_t kInfoRecordsVersion = 1;
constexpr uint32_t kMaxOwnerName = 255;

struct DirectoryRecord {
  std::string name;  // stored name, as an entry's
  FileInfo info;     // mode, time, nanoseconds and owner
};

struct InfoRecords {
  // One per entry of the data block just before, in entry order: only
  // mtimeNs, the owner and hardLinkOf are used.
  std::vector<FileInfo> entries;
  std::vector<DirectoryRecord> directories;
};

std::vector<uint8_t> EncodeInfoRecords(const InfoRecords& records);
// False when the bytes are not well-formed records (every count, length and
// name bounded); out is then unspecified.
bool DecodeInfoRecords(const uint8_t* data, size_t size, InfoRecords* out);

}  // namespace nza
