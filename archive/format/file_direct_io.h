// The two engine streams stored as interleaved chunks in the archive file.
//
// A chunk is a flag byte (bit 7: stream A, else stream B; bit 6: the length is
// standardChunkSize and no length field follows; bits 0-5 zero), an optional
// 4-byte little-endian length and the data. Each reader keeps its own file
// position and steps over the other stream's chunks with one seek each.
//
// The drivers also write and read the archive's fixed records through this
// object, so that every write failure on the archive sets one sticky flag.
// Format: doc/format.md, section 3.
#pragma once

#include <cstdint>

#include "archive/format/archive_records.h"
#include "common/io_callback.h"
#include "platform/platform.h"

namespace nza {

class FileDirectIO final : public IOCallBack {
 public:
  platform::FileHandle file = platform::kNoFile;
  int64_t readPosA = 0;
  int64_t readPosB = 0;
  // Every chunk carries its length field except empty ones: any reader that
  // uses 0 here can read the archive.
  uint32_t standardChunkSize = 0;
  // Chunks are read only below this offset (the end of the block being
  // decoded); -1 reads up to the end of the file.
  int64_t readLimit = -1;
  // What was wrong with the last chunk that could not be read (kErrDamaged
  // from ReadRC or ReadBC); cleared by Reset.
  const char* damage = nullptr;

  FileDirectIO() = default;
  FileDirectIO(const FileDirectIO&) = delete;
  FileDirectIO& operator=(const FileDirectIO&) = delete;

  // Uses an open file from now on (the caller keeps ownership); clears the
  // write-failure flag and the read limit.
  void Attach(platform::FileHandle handle);
  void Detach() { Attach(platform::kNoFile); }
  // Both read positions and the file position := position.
  void Reset(int64_t position);

  // The 26-byte archive header at the current position. ReadHeader is false
  // when fewer than 26 bytes could be read.
  bool ReadHeader(ArchiveHeader* header);
  bool WriteHeader(const ArchiveHeader& header);

  // Raw bytes at the current position. ReadExact is false when fewer than
  // size bytes could be read; WriteAll false when the write failed (and from
  // then on, as the failure is sticky).
  bool ReadExact(void* buffer, uint32_t size);
  bool WriteAll(const void* buffer, uint32_t size);
  // Moves the file position; the new position or -1.
  int64_t Seek(int64_t offset, platform::SeekFrom from);
  int64_t Position() { return Seek(0, platform::SeekFrom::Current); }

  // True once any write to the archive failed since Attach.
  bool WriteFailed() const { return writeFailed_; }
  // True when that failure was a caught signal (InterruptSignal): from then
  // on every write is refused, so that the run stops at its next write.
  bool Interrupted() const { return interrupted_; }
  // The system's reason for the failed write (LastSystemError), 0 for none.
  int WriteError() const { return writeError_; }

  int ReadRC(uint8_t* buffer, uint32_t capacity, uint32_t* length) override;
  int WriteRC(const uint8_t* buffer, uint32_t length) override;
  int ReadBC(uint8_t* buffer, uint32_t capacity, uint32_t* length) override;
  int WriteBC(const uint8_t* buffer, uint32_t length) override;

 private:
  int ReadChunk(bool streamA, int64_t* readPos, uint8_t* buffer, uint32_t capacity, uint32_t* length);
  int WriteChunk(uint8_t streamFlag, const uint8_t* buffer, uint32_t length);

  bool writeFailed_ = false;
  bool interrupted_ = false;
  int writeError_ = 0;
};

}  // namespace nza
