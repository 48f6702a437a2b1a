// Format: doc/format.md, section 1.
#include "archive/format/archive_session.h"

#include "common/error_codes.h"

namespace nza {

ArchiveSession::ArchiveSession() = default;

ArchiveSession::~ArchiveSession() { Close(); }

void ArchiveSession::Configure(uint32_t dictSize, uint8_t level, bool filters) {
  requestedDictSize = dictSize;
  settings.dictSize = dictSize;
  settings.SetLevel(level);
  const uint8_t on = filters ? 1 : 0;
  settings.useDeltaFilter = settings.useTextFilter = settings.useExeFilter = on;
}

int ArchiveSession::Open(const std::string& path, bool writable) {
  Close();
  file = writable ? platform::OpenReadWrite(path) : platform::OpenRead(path);
  if (file == platform::kNoFile) return kErrOpen;
  if (writable && !platform::LockExclusive(file, lockWaitMilliseconds)) {
    lockRefused = true;
    Close();
    return kErrOpen;
  }
  io.Attach(file);
  const int result = ReadAndCheckHeader();
  if (result == kOk) this->path = path;
  return result;
}

int ArchiveSession::OpenStream(platform::FileHandle source) {
  Close();
  file = platform::CreateScratchFile();
  if (file == platform::kNoFile) return kErrOpen;
  if (!io.AttachStream(file, source)) {
    Close();
    return kErrNoMemory;
  }
  // No path: nothing may open the archive a second time by name.
  return ReadAndCheckHeader();
}

int ArchiveSession::ReadAndCheckHeader() {
  io.Reset(0);
  ArchiveHeader read;
  int result = kOk;
  if (!io.ReadHeader(&read) || read.magic[0] != 'q' || read.magic[1] != 'v' || read.magic[2] != 't') {
    result = kErrBadMagic;
  } else if (read.formatByte != kFormatByte) {
    result = kErrBadFormat;
  } else if (read.trailerBytes[0] != kTrailerByte || read.trailerBytes[1] != kTrailerByte ||
             read.trailerBytes[2] != kTrailerByte) {
    result = kErrBadTrailer;
  }
  if (result != kOk) {
    Close();
    return result;
  }
  header = read;
  settings.ioBufferSize = header.ioBufferSize;
  return kOk;
}

int ArchiveSession::Create(const std::string& path, bool exclusive) {
  Close();
  file = platform::OpenCreate(path, exclusive);
  if (file == platform::kNoFile) return kErrCreate;
  if (!platform::LockExclusive(file, lockWaitMilliseconds)) {
    lockRefused = true;
    Close();
    return kErrCreate;
  }
  if (!platform::SetSize(file, 0)) {
    Close();
    return kErrCreate;
  }
  header = ArchiveHeader();
  header.ioBufferSize = kDefaultIoBufferSize;
  settings.ioBufferSize = kDefaultIoBufferSize;
  io.Attach(file);
  io.Reset(0);
  if (!io.WriteHeader(header)) {
    Close();
    return kErrWrite;
  }
  this->path = path;
  return kOk;
}

int ArchiveSession::Close() {
  if (file != platform::kNoFile) {
    platform::CloseFile(file);
    file = platform::kNoFile;
  }
  io.Detach();
  path.clear();
  return kOk;
}

}  // namespace nza
