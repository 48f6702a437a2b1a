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

void ArchiveSession::ClearFailure() {
  failedFile.clear();
  systemError = 0;
}

void ArchiveSession::NoteFailure(int error) {
  failedFile = path;
  systemError = error != 0 ? error : platform::LastSystemError();
}

namespace {

// Whether the file open at file is still the one path names: a create that
// replaced the archive while this run waited for its lock leaves the old
// file locked under no name.
bool StillNamed(platform::FileHandle file, const std::string& path) {
  platform::FileIdentity open;
  platform::FileIdentity named;
  if (!platform::GetFileIdentity(file, &open) || !platform::GetPathIdentity(path, &named)) return true;
  return open == named;
}

}  // namespace

int ArchiveSession::Open(const std::string& path, bool writable) {
  Close();
  ClearFailure();
  this->path = path;
  for (int attempt = 0;; ++attempt) {
    file = writable ? platform::OpenReadWrite(path) : platform::OpenRead(path);
    if (file == platform::kNoFile) {
      NoteFailure();
      this->path.clear();
      return kErrOpen;
    }
    if (writable && !platform::LockExclusive(file, lockWaitMilliseconds)) {
      lockRefused = true;
      Close();
      return kErrOpen;
    }
    if (!writable || attempt >= 3 || StillNamed(file, path)) break;
    platform::CloseFile(file);  // replaced meanwhile: the new archive is the one to lock
    file = platform::kNoFile;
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
  ClearFailure();
  this->path = path;
  file = platform::OpenCreate(path, exclusive);
  if (file == platform::kNoFile) {
    NoteFailure();
    this->path.clear();
    return kErrCreate;
  }
  if (!platform::LockExclusive(file, lockWaitMilliseconds)) {
    lockRefused = true;
    Close();
    return kErrCreate;
  }
  if (!platform::SetSize(file, 0)) {
    NoteFailure();
    Close();
    return kErrCreate;
  }
  const int started = StartFresh();
  // A file this call made and could not start is not left behind.
  if (started != kOk && exclusive) (void)platform::RemoveFile(path);
  return started;
}

int ArchiveSession::StartFresh() {
  header = ArchiveHeader();
  header.ioBufferSize = kDefaultIoBufferSize;
  settings.ioBufferSize = kDefaultIoBufferSize;
  io.Attach(file);
  io.Reset(0);
  if (!io.WriteHeader(header)) {
    const int code = io.Interrupted() ? kErrInterrupted : kErrWrite;
    NoteFailure(io.WriteError());
    Close();
    return code;
  }
  return kOk;
}

int ArchiveSession::Replace(const std::string& path) {
  Close();
  ClearFailure();
  this->path = path;
  replacing = true;
  // A link at path stays a link: the file it leads to is the one replaced.
  const std::string target = platform::FollowLinks(path);
  platform::PathStatus status;
  replacedExisted = platform::GetPathStatus(target, &status);
  if (replacedExisted && status.kind != platform::PathKind::File) {
    // What cannot be opened as a file cannot be replaced by one: the
    // system's reason is the one it gives for opening it so.
    const platform::FileHandle probe = platform::OpenCreate(target, false);
    NoteFailure();
    platform::CloseFile(probe);
    Close();
    return kErrCreate;
  }
  if (replacedExisted) {
    for (int attempt = 0;; ++attempt) {
      // Opened for writing, as a create that wrote in place did: an archive
      // this run may not write is not replaced either.
      lockFile_ = platform::OpenReadWrite(target);
      if (lockFile_ == platform::kNoFile) {
        const int error = platform::LastSystemError();
        platform::PathStatus again;
        if (!platform::GetPathStatus(target, &again)) break;  // gone meanwhile: nothing to wait for
        NoteFailure(error);
        Close();
        return kErrCreate;
      }
      if (!platform::LockExclusive(lockFile_, lockWaitMilliseconds)) {
        lockRefused = true;
        Close();
        return kErrCreate;
      }
      if (attempt >= 3 || StillNamed(lockFile_, target)) break;
      platform::CloseFile(lockFile_);
      lockFile_ = platform::kNoFile;
    }
  }
  file = platform::CreateBeside(target, &tempPath);
  if (file == platform::kNoFile) {
    NoteFailure();
    Close();
    return kErrCreate;
  }
  replaceTarget_ = target;
  (void)platform::LockExclusive(file, 0);  // the new file is this run's alone
  if (replacedExisted) (void)platform::CopyPermissions(target, file);
  return StartFresh();
}

int ArchiveSession::Commit() {
  if (tempPath.empty()) return kOk;
  // A signal caught up to here still leaves the old archive: the rename is
  // the moment the new one takes its place.
  if (platform::InterruptSignal() != 0) return kErrInterrupted;
  if (!platform::SyncFile(file)) {
    NoteFailure();
    return kErrWrite;
  }
  // Where no file that is open can be renamed over (Windows), the old
  // archive's handle goes first: a writer that takes its lock now finds it
  // replaced and locks the new one, which this run holds. Elsewhere the old
  // archive stays locked until it is replaced.
  if (!platform::RenameReplacesOpenFiles() && lockFile_ != platform::kNoFile) {
    platform::CloseFile(lockFile_);
    lockFile_ = platform::kNoFile;
  }
  if (platform::InterruptSignal() != 0 ||
      !platform::RenameOver(tempPath, replaceTarget_)) {
    if (platform::InterruptSignal() != 0) return kErrInterrupted;
    NoteFailure();
    return kErrWrite;
  }
  tempPath.clear();
  if (!platform::SyncDirectoryOf(replaceTarget_)) {
    NoteFailure();
    return kErrWrite;
  }
  return kOk;
}

int ArchiveSession::Close() {
  if (file != platform::kNoFile) {
    platform::CloseFile(file);
    file = platform::kNoFile;
  }
  // A replacing archive that was never committed goes; the old one stays.
  if (!tempPath.empty()) {
    (void)platform::RemoveFile(tempPath);
    tempPath.clear();
  }
  if (lockFile_ != platform::kNoFile) {
    platform::CloseFile(lockFile_);
    lockFile_ = platform::kNoFile;
  }
  io.Detach();
  path.clear();
  return kOk;
}

}  // namespace nza
