// Format: doc/format.md, section 3.
#include "archive/format/file_direct_io.h"

#include "archive/format/byte_order.h"
#include "common/error_codes.h"

namespace nza {

namespace {

constexpr uint8_t kStreamA = 0x80;
constexpr uint8_t kStandardLength = 0x40;

}  // namespace

void FileDirectIO::Attach(platform::FileHandle handle) {
  file = handle;
  writeFailed_ = false;
  interrupted_ = false;
  writeError_ = 0;
  readLimit = -1;
}

void FileDirectIO::Reset(int64_t position) {
  readPosA = readPosB = position;
  damage = nullptr;
  Seek(position, platform::SeekFrom::Begin);
}

bool FileDirectIO::ReadHeader(ArchiveHeader* header) {
  uint8_t bytes[kArchiveHeaderSize];
  if (!ReadExact(bytes, kArchiveHeaderSize)) return false;
  *header = ArchiveHeader::Load(bytes);
  return true;
}

bool FileDirectIO::WriteHeader(const ArchiveHeader& header) {
  uint8_t bytes[kArchiveHeaderSize];
  header.Store(bytes);
  return WriteAll(bytes, kArchiveHeaderSize);
}

bool FileDirectIO::ReadExact(void* buffer, uint32_t size) {
  if (file == platform::kNoFile) return false;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < size) {
    const int64_t n = platform::ReadBytes(file, p + done, size - done);
    if (n <= 0) return false;
    done += static_cast<uint32_t>(n);
  }
  return true;
}

bool FileDirectIO::WriteAll(const void* buffer, uint32_t size) {
  if (writeFailed_ || file == platform::kNoFile) {
    writeFailed_ = true;
    return false;
  }
  if (platform::InterruptSignal() != 0) {
    writeFailed_ = interrupted_ = true;
    return false;
  }
  if (!platform::WriteBytes(file, buffer, size)) {
    writeFailed_ = true;
    writeError_ = platform::LastSystemError();
  }
  return !writeFailed_;
}

int64_t FileDirectIO::Seek(int64_t offset, platform::SeekFrom from) {
  return platform::Seek(file, offset, from);
}

int FileDirectIO::ReadChunk(bool streamA, int64_t* readPos, uint8_t* buffer, uint32_t capacity, uint32_t* length) {
  *length = 0;
  if (file == platform::kNoFile) return kOk;
  auto damaged = [&](const char* what) {
    damage = what;
    return static_cast<int>(kErrDamaged);
  };
  int64_t pos = *readPos;
  for (;;) {
    if (readLimit >= 0 && pos >= readLimit) break;  // no chunk of this stream left in the block
    if (platform::Seek(file, pos, platform::SeekFrom::Begin) != pos) return damaged("a chunk cannot be reached");
    uint8_t flag;
    const int64_t got = platform::ReadBytes(file, &flag, 1);
    if (got == 0) break;  // end of the file
    if (got < 0) return damaged("a chunk cannot be read");
    if ((flag & 0x3F) != 0) return damaged("a chunk's flag byte is not one the format has");
    pos += 1;
    uint64_t chunkLength = standardChunkSize;
    if (!(flag & kStandardLength)) {
      uint8_t field[4];
      if ((readLimit >= 0 && readLimit - pos < 4) || !ReadExact(field, 4)) {
        return damaged("a chunk's length field runs past the end of the block");
      }
      chunkLength = GetLe(field, 4);
      pos += 4;
    }
    if (readLimit >= 0 && (pos > readLimit || chunkLength > static_cast<uint64_t>(readLimit - pos))) {
      return damaged("a chunk runs past the end of its block");
    }
    const bool mine = ((flag & kStreamA) != 0) == streamA;
    if (mine) {
      if (chunkLength > capacity) return damaged("a chunk is longer than the stream buffer");
      const uint32_t n = static_cast<uint32_t>(chunkLength);
      if (!ReadExact(buffer, n)) return damaged("the file ends inside a chunk");
      *readPos = pos + n;
      *length = n;
      return kOk;
    }
    pos += static_cast<int64_t>(chunkLength);  // the other stream's chunk: step over it
  }
  *readPos = pos;
  return kOk;
}

int FileDirectIO::WriteChunk(uint8_t streamFlag, const uint8_t* buffer, uint32_t length) {
  if (file == platform::kNoFile) return kOk;
  uint8_t head[5];
  uint32_t headSize = 1;
  head[0] = streamFlag;
  if (length == standardChunkSize) {
    head[0] |= kStandardLength;
  } else {
    PutLe(head + 1, length, 4);
    headSize = 5;
  }
  if (!WriteAll(head, headSize)) return kErrWrite;
  if (length > 0 && !WriteAll(buffer, length)) return kErrWrite;
  return kOk;
}

int FileDirectIO::ReadRC(uint8_t* buffer, uint32_t capacity, uint32_t* length) {
  return ReadChunk(true, &readPosA, buffer, capacity, length);
}

int FileDirectIO::ReadBC(uint8_t* buffer, uint32_t capacity, uint32_t* length) {
  return ReadChunk(false, &readPosB, buffer, capacity, length);
}

int FileDirectIO::WriteRC(const uint8_t* buffer, uint32_t length) { return WriteChunk(kStreamA, buffer, length); }

int FileDirectIO::WriteBC(const uint8_t* buffer, uint32_t length) { return WriteChunk(0, buffer, length); }

}  // namespace nza
