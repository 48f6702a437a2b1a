// Format: doc/format.md, section 3.
#include "archive/format/file_direct_io.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "archive/format/byte_order.h"
#include "common/error_codes.h"

namespace nza {

namespace {

// The top two bits of a chunk's flag byte: which of the two streams it belongs to, and whether its
// length is the standard one and so has no length field.
constexpr uint8_t kStreamA = 0x80;
constexpr uint8_t kStandardLength = 0x40;
constexpr uint32_t kPullSize = 0x10000;

}  // namespace

// Clears everything tied to the previous handle: buffered bytes, the write failure that would
// otherwise make each later write fail, the read limit and a stream's source.
void FileDirectIO::Attach(platform::FileHandle handle) {
  file = handle;
  DropHeadBuffer();
  writeFailed_ = false;
  interrupted_ = false;
  writeError_ = 0;
  readLimit = -1;
  source_ = platform::kNoFile;
  pull_.reset();
}

bool FileDirectIO::AttachStream(platform::FileHandle scratch, platform::FileHandle source) {
  // Attached as a plain file first, so a failure below leaves no source set.
  Attach(scratch);
  if (scratch == platform::kNoFile || source == platform::kNoFile) return false;
  pull_.reset(new (std::nothrow) uint8_t[kPullSize]);
  if (!pull_) return false;
  source_ = source;
  // Offsets in the stream: the scratch file holds the bytes from origin_ to kept_, and sourcePos_
  // is how far the source was read. A stream offset lies at offset - origin_ in the scratch file:
  // with origin_ 1000, offset 1500 is at 500. sourcePos_ runs ahead of kept_ once bytes are
  // dropped.
  origin_ = kept_ = sourcePos_ = 0;
  streamEnd_ = -1;
  return true;
}

int64_t FileDirectIO::Pull(uint32_t want) {
  // After the end was met the source is not read again.
  if (streamEnd_ >= 0) return 0;
  const int64_t n = platform::ReadBytes(source_, pull_.get(), want < kPullSize ? want : kPullSize);
  // A read error ends the stream as its end would: what follows is missing.
  if (n <= 0) {
    streamEnd_ = sourcePos_;
    return 0;
  }
  sourcePos_ += n;
  return n;
}

// Appends source bytes to the scratch file until pos is kept, and returns pos, or the lower offset
// where the kept bytes stop.
int64_t FileDirectIO::FetchTo(int64_t pos) {
  if (!Streaming()) return pos;
  // Bytes dropped before cannot be kept: nothing past them is either.
  if (sourcePos_ != kept_) return kept_;
  if (kept_ >= pos) return pos;
  // The scratch file has one position, shared by appending and reading; it is put back below so
  // that the reader does not notice the fetch.
  const int64_t here = platform::Tell(file);
  if (platform::Seek(file, kept_ - origin_, platform::SeekFrom::Begin) < 0) return kept_;
  while (kept_ < pos) {
    const int64_t left = pos - kept_;
    const int64_t n = Pull(left < kPullSize ? static_cast<uint32_t>(left) : kPullSize);
    if (n == 0) break;
    // kept_ has not moved for this piece, so bytes written in part are not counted as held.
    if (!platform::WriteBytes(file, pull_.get(), static_cast<uint32_t>(n))) {
      // The scratch file is full: the stream ends here for this run.
      streamEnd_ = kept_;
      sourcePos_ = kept_;
      break;
    }
    kept_ += n;
  }
  if (here >= 0) platform::Seek(file, here, platform::SeekFrom::Begin);
  return kept_ < pos ? kept_ : pos;
}

// Advances the source without storing. From then on sourcePos_ differs from kept_ and FetchTo adds
// nothing until Forget brings them together again.
int64_t FileDirectIO::DropTo(int64_t pos) {
  if (!Streaming()) return pos;
  while (sourcePos_ < pos) {
    const int64_t left = pos - sourcePos_;
    if (Pull(left < kPullSize ? static_cast<uint32_t>(left) : kPullSize) == 0) break;
  }
  return sourcePos_ < pos ? sourcePos_ : pos;
}

void FileDirectIO::Forget(int64_t pos) {
  if (!Streaming() || pos <= origin_) return;
  // Nothing kept is needed any more: the source is read up to pos and the scratch file starts
  // again empty.
  if (pos >= kept_) {
    DropTo(pos);
    const int64_t start = pos < sourcePos_ ? pos : sourcePos_;
    platform::SetSize(file, 0);
    origin_ = kept_ = start;
    if (sourcePos_ < start) sourcePos_ = start;
    platform::Seek(file, 0, platform::SeekFrom::Begin);
    return;
  }
  // The kept bytes from pos on move to the front of the scratch file.
  int64_t from = pos - origin_;
  int64_t to = 0;
  const int64_t end = kept_ - origin_;
  // The copy goes front to back through a buffer. As to is lower than from, a write does not reach
  // bytes still to be read. With origin_ 1000, kept_ 1800 and pos 1500, the 300 bytes at 500 move
  // to 0, and origin_ becomes 1500 while kept_ stays 1800.
  while (from < end) {
    const uint32_t n = static_cast<uint32_t>(end - from < kPullSize ? end - from : kPullSize);
    if (platform::Seek(file, from, platform::SeekFrom::Begin) != from ||
        platform::ReadBytes(file, pull_.get(), n) != n ||
        platform::Seek(file, to, platform::SeekFrom::Begin) != to || !platform::WriteBytes(file, pull_.get(), n)) {
      break;
    }
    from += n;
    to += n;
  }
  // to is what was really moved, so after a break kept_ covers just those bytes.
  platform::SetSize(file, to);
  origin_ = pos;
  kept_ = pos + to;
  platform::Seek(file, 0, platform::SeekFrom::Begin);
}

int64_t FileDirectIO::ReadSome(void* buffer, uint32_t size) {
  if (Streaming()) {
    // A stream's bytes must be in the scratch file before the read below can find them.
    const int64_t here = Position();
    if (here >= 0) FetchTo(here + size);
  }
  return platform::ReadBytes(file, buffer, size);
}

void FileDirectIO::Reset(int64_t position) {
  // Both streams start at the same offset, and each then walks the interleaved chunks with a
  // position of its own.
  readPosA = readPosB = position;
  damage = nullptr;
  DropHeadBuffer();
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
  // One read may return fewer bytes than asked for, as from a pipe, so it is repeated; the end of
  // the file before size bytes is a failure.
  while (done < size) {
    const int64_t n = ReadSome(p + done, size - done);
    if (n <= 0) return false;
    done += static_cast<uint32_t>(n);
  }
  return true;
}

bool FileDirectIO::WriteAll(const void* buffer, uint32_t size) {
  // The write may change bytes that the head buffer holds, and it moves the file position.
  DropHeadBuffer();
  // A failure sticks until the next Attach, so nothing is written after a gap.
  if (writeFailed_ || file == platform::kNoFile) {
    writeFailed_ = true;
    return false;
  }
  // Asked before each write, so a caught signal stops a long run here; interrupted_ tells it apart
  // from a disk error.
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
  if (!Streaming()) return platform::Seek(file, offset, from);
  if (from == platform::SeekFrom::Current) {
    const int64_t here = platform::Tell(file);
    if (here < 0) return -1;
    offset += here + origin_;
  } else if (from == platform::SeekFrom::End) {
    // The end of a stream is known only once all of it has been fetched.
    FetchTo(INT64_MAX);
    offset += kept_;
  }
  // Bytes before origin_ were forgotten and cannot be brought back.
  if (offset < origin_) return -1;
  // A reader that steps over bytes comes back for them: they are kept.
  FetchTo(offset);
  const int64_t at = platform::Seek(file, offset - origin_, platform::SeekFrom::Begin);
  return at < 0 ? -1 : at + origin_;
}

// Makes at least need bytes from pos available in the head buffer and returns how many are held
// there: fewer than need at the end of the file, -1 on failure. A hit costs no file access, which
// pays when small chunks lie close together.
int64_t FileDirectIO::Buffered(int64_t pos, uint32_t need) {
  const int64_t end = bufferedStart_ + bufferedLength_;
  if (pos >= bufferedStart_ && pos <= end && end - pos >= need) return end - pos;
  if (Seek(pos, platform::SeekFrom::Begin) != pos) return -1;
  bufferedStart_ = pos;
  bufferedLength_ = 0;
  while (bufferedLength_ < need) {
    const int64_t n = ReadSome(headBuffer_ + bufferedLength_, kHeadBufferSize - bufferedLength_);
    if (n < 0) return -1;
    if (n == 0) break;
    bufferedLength_ += static_cast<uint32_t>(n);
  }
  return bufferedLength_;
}

// Finds this stream's next chunk from *readPos on, stepping over the other stream's. A length of 0
// with kOk means that none is left. *readPos moves only on success, not when damage is reported.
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
    // The flag byte and the length field, when the file has them.
    const int64_t held = Buffered(pos, 5);
    if (held < 0) return damaged("a chunk cannot be read");
    if (held == 0) break;  // end of the file
    const uint8_t* head = headBuffer_ + (pos - bufferedStart_);
    const uint8_t flag = head[0];
    if ((flag & 0x3F) != 0) return damaged("a chunk's flag byte is not one the format has");
    pos += 1;
    uint64_t chunkLength = standardChunkSize;
    if (!(flag & kStandardLength)) {
      // Both limits count: the block may end before the field does, or the file may.
      if ((readLimit >= 0 && readLimit - pos < 4) || held < 5) {
        return damaged("a chunk's length field runs past the end of the block");
      }
      chunkLength = GetLe(head + 1, 4);
      pos += 4;
    }
    // pos is compared first, so the subtraction cannot go negative and turn into a huge unsigned
    // value.
    if (readLimit >= 0 && (pos > readLimit || chunkLength > static_cast<uint64_t>(readLimit - pos))) {
      return damaged("a chunk runs past the end of its block");
    }
    const bool mine = ((flag & kStreamA) != 0) == streamA;
    if (mine) {
      // Checked before the length is narrowed and before a byte is copied, so buffer is not
      // overrun.
      if (chunkLength > capacity) return damaged("a chunk is longer than the stream buffer");
      const uint32_t n = static_cast<uint32_t>(chunkLength);
      // What the buffer holds of the data, then the rest from the file.
      const int64_t inBuffer = bufferedStart_ + bufferedLength_ - pos;
      // With 100 bytes of a 4096-byte chunk in the head buffer, 100 are copied and the other 3996
      // are read straight into the caller's buffer.
      const uint32_t copied = inBuffer <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(inBuffer, n));
      if (copied > 0) std::memcpy(buffer, headBuffer_ + (pos - bufferedStart_), copied);
      if (copied < n) {
        const int64_t from = pos + copied;
        if (Seek(from, platform::SeekFrom::Begin) != from || !ReadExact(buffer + copied, n - copied)) {
          return damaged("the file ends inside a chunk");
        }
      }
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
  // A chunk of the standard size gets a one-byte head; another length, 0 included, is written out
  // in four bytes after the flag.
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
