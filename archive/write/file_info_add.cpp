/*
 * Codes the data of entries that are not regular files, and writes a block of file-information
 * records after a data block. RecordsOf gathers the records and WriteInfoBlock encodes them and
 * runs them through the session's engine, the same one StoreSpecialEntry is handed for links and
 * empty directories. WriteInfoBlock replaces the window in the session's settings and leaves it
 * so.
 */
#include "archive/write/file_info_add.h"

#include <algorithm>
#include <cstring>

#include "archive/format/file_info.h"
#include "common/error_codes.h"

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
    // Taken before Compress, which may alter buffer. An empty or overlong target skips this and is
    // coded like an empty directory, with CRC 0.
    crc = Crc32Update(0, buffer, n);
    engine.Compress(buffer, n);
  }
  engine.WriteFileEnd();
  engine.WriteFileMark(crc);
}

InfoRecords RecordsOf(const std::vector<FileRecord>& files, const std::vector<FileRecord>& directories) {
  InfoRecords records;
  records.entries.reserve(files.size());
  // No name goes with these, so only their position ties them to the entries.
  for (const FileRecord& file : files) records.entries.push_back(file.info);
  for (const FileRecord& dir : directories) {
    records.directories.push_back(DirectoryRecord{ArchiveSession::StoredName(dir.path), dir.info});
  }
  return records;
}

int64_t WriteInfoBlock(ArchiveSession& session, const InfoRecords& records, uint8_t* buffer, uint32_t bufferSize) {
  FileDirectIO& io = session.io;
  const int64_t start = io.Position();
  if (start < 0) return kErrWrite;
  BlockHeader block;
  uint8_t header[kBlockHeaderSize];
  // Holds the header's place; the body size is known only after coding.
  block.Store(header);
  if (!io.WriteAll(header, kBlockHeaderSize)) return kErrWrite;

  const std::vector<uint8_t> bytes = EncodeInfoRecords(records);
  // As for any block: the window never exceeds the input plus 1024 bytes.
  const uint32_t dictSize = static_cast<uint32_t>(std::min<uint64_t>(session.requestedDictSize, bytes.size() + 1024));
  block.dictSize = dictSize;
  session.settings.dictSize = dictSize;
  session.settings.ComputeHashBits();
  io.Reset(io.Position());
  session.settings.io = &io;
  CodecEngine& engine = session.engine;
  const int started = engine.Init(CodecMode::Compress, session.settings);
  if (started < 0) return started;
  // The records are coded as a file's bytes are (Compress may change its
  // input: it gets a copy), then the end code and their CRC-32.
  for (size_t at = 0; at < bytes.size();) {
    // bufferSize must not be 0, or at would never advance.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(bufferSize, bytes.size() - at));
    std::memcpy(buffer, bytes.data() + at, n);
    engine.Compress(buffer, n);
    at += n;
  }
  engine.WriteFileEnd();
  // Computed from bytes, since Compress may have changed buffer.
  engine.WriteFileMark(Crc32Update(0, bytes.data(), bytes.size()));
  engine.Flush();
  engine.Release();
  if (io.WriteFailed()) return kErrWrite;
  // Measures to the end of the file, so nothing may follow this block.
  const int64_t end = io.Seek(0, platform::SeekFrom::End);
  block.bodySize = static_cast<uint64_t>(end - start - kBlockHeaderSize);
  // Stored twice: Reserved needs the final sizes as bytes, then its result goes in.
  block.Store(header);
  block.reserved = EntryTableCheck().Reserved(header);  // no entries: the header alone
  block.Store(header);
  if (io.Seek(start, platform::SeekFrom::Begin) != start || !io.WriteAll(header, kBlockHeaderSize) ||
      io.Seek(end, platform::SeekFrom::Begin) != end) {
    return kErrWrite;
  }
  return end;
}

}  // namespace nza
