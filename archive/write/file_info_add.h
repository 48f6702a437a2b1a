// The writing side of -i for one block: the check of its entry table and the
// data of entries that are not regular files.
// Format: doc/format.md, section 13.1.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/collect/file_collection.h"
#include "archive/format/archive_session.h"
#include "archive/format/file_info_records.h"
#include "coder/crc32.h"
#include "engine/codec_engine.h"

namespace nza {

class EntryTableCheck {
 public:
  void Add(const uint8_t* bytes, size_t n) { crc_ = Crc32Update(crc_, bytes, n); }
  // The block header's reserved word, from the finished header's bytes.
  uint32_t Reserved(const uint8_t* blockHeader) const;

 private:
  uint32_t crc_ = 0;
};

// Codes a link (its target as data) or an empty directory (no data), with
// the end code and the CRC mark. buffer has room for kMaxLinkTarget bytes.
void StoreSpecialEntry(CodecEngine& engine, const FileRecord& record, uint8_t* buffer);

// The records of a run's file-information block: one per entry of the data
// block (files, in entry order) and one per directory kept (infoOnly records).
InfoRecords RecordsOf(const std::vector<FileRecord>& files, const std::vector<FileRecord>& directories);

// Writes a file-information block holding records at the io's position (the
// end of the data block before it), with the window fitted as for any block,
// through buffer (bufferSize bytes). Its header is complete; the archive header,
// which commits it, is the caller's. The block's end, or kErrWrite or the
// engine's code.
int64_t WriteInfoBlock(ArchiveSession& session, const InfoRecords& records, uint8_t* buffer, uint32_t bufferSize);

}  // namespace nza
