// The two engine streams stored as interleaved chunks in the archive file.
//
// A chunk is a flag byte (bit 7: stream A, else stream B; bit 6: the length is
// standardChunkSize and no length field follows; bits 0-5 zero), an optional
// 4-byte little-endian length and the data. Each reader keeps its own file
// position and steps over the other stream's chunks. Chunk headers are read
// through a small buffer of the file's bytes, so that a run of tiny or empty
// chunks costs no system call each; chunk data beyond the buffer is read
// straight into the caller's buffer.
//
// The drivers also write and read the archive's fixed records through this
// object, so that every write failure on the archive sets one sticky flag.
// Format: doc/format.md, section 3.
#pragma once

#include <cstdint>
#include <memory>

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
  // write-failure flag and the read limit, and ends reading from a stream.
  void Attach(platform::FileHandle handle);

  // Reading an archive from a stream that cannot seek (standard input): the
  // bytes asked for are fetched from source in order and kept in scratch (an
  // empty file the caller owns), which holds the archive's bytes from an
  // origin on, so that every read and seek below works at archive offsets
  // as it does on a file. Reading behind the origin fails. False when no
  // buffer could be had.
  bool AttachStream(platform::FileHandle scratch, platform::FileHandle source);
  bool Streaming() const { return source_ != platform::kNoFile; }
  // The file the archive's bytes come from: the stream's source, or the file.
  platform::FileHandle Source() const { return Streaming() ? source_ : file; }
  // Stream: the bytes before pos are not needed again. Those not fetched yet
  // are read and dropped; the scratch file keeps only what lies from pos on.
  void Forget(int64_t pos);
  // Stream: fetches the bytes up to pos into the scratch file. The offset
  // reached (below pos once the stream has ended).
  int64_t FetchTo(int64_t pos);
  // Stream: reads and drops the bytes up to pos without keeping them; they
  // cannot be read afterwards. The offset reached.
  int64_t DropTo(int64_t pos);
  // Stream: the archive offset where the stream ended, or -1 while it has not.
  int64_t StreamEnd() const { return streamEnd_; }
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
  // ReadBytes at the current position, fetching from the stream first.
  int64_t ReadSome(void* buffer, uint32_t size);
  // Stream: reads the next bytes of the source into the pull buffer; the count.
  int64_t Pull(uint32_t want);
  int ReadChunk(bool streamA, int64_t* readPos, uint8_t* buffer, uint32_t capacity, uint32_t* length);
  int WriteChunk(uint8_t streamFlag, const uint8_t* buffer, uint32_t length);
  // Makes the buffer hold the file's bytes from pos on, at least need of them
  // where the file has them: the count held from pos (0 at the end of the
  // file), or -1 when the file cannot be read there.
  int64_t Buffered(int64_t pos, uint32_t need);
  void DropHeadBuffer() { bufferedLength_ = 0; }

  bool writeFailed_ = false;
  platform::FileHandle source_ = platform::kNoFile;
  int64_t origin_ = 0;      // the archive offset of the scratch file's first byte
  int64_t kept_ = 0;        // the archive offset just past the bytes kept in scratch
  int64_t sourcePos_ = 0;   // the archive offset of the next byte the source gives
  int64_t streamEnd_ = -1;
  std::unique_ptr<uint8_t[]> pull_;
  // The bytes at file offsets [bufferedStart_, bufferedStart_ + bufferedLength_).
  static constexpr uint32_t kHeadBufferSize = 0x2000;
  int64_t bufferedStart_ = 0;
  uint32_t bufferedLength_ = 0;
  uint8_t headBuffer_[kHeadBufferSize];
  bool interrupted_ = false;
  int writeError_ = 0;
};

}  // namespace nza
