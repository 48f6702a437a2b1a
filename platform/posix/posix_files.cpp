// Files and directories through POSIX calls.
#define _FILE_OFFSET_BITS 64

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"

namespace nza::platform {

namespace {

// Opens, locks, reads, writes and lists files through descriptors, with the system's results
// turned into kNoFile, -1 or false. Opening goes through OpenWith, which retries interrupted calls
// and keeps descriptors out of programs started later. Calls on a handle check for kNoFile first,
// so a failed open can be passed on and simply fails again. DirectoryReader owns its directory
// stream between Open and Close, and its destructor closes what is still open.
int Fd(FileHandle file) { return static_cast<int>(file); }

// New files: read and write for everyone, less the umask, as every tool that
// writes files does; the umask is the user's say in who may read them.
constexpr mode_t kNewFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

// The mode matters only when flags hold O_CREAT, so callers that open existing files leave it at
// 0.
FileHandle OpenWith(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? kNoFile : static_cast<FileHandle>(fd);
}

void SleepMilliseconds(uint32_t ms) {
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the time still left back into t, so a signal does not lengthen or cut short
  // the pause: 1500 ms starts as 1 s and 500000000 ns.
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace

FileHandle OpenReadWrite(const std::string& path) { return OpenWith(path, O_RDWR); }

FileHandle CreateTruncate(const std::string& path) { return OpenWith(path, O_RDWR | O_CREAT | O_TRUNC, kNewFileMode); }

// With exclusive an existing name is an error; without it an existing file is opened with its
// contents kept, unlike in CreateTruncate.
FileHandle OpenCreate(const std::string& path, bool exclusive) {
  return OpenWith(path, O_RDWR | O_CREAT | (exclusive ? O_EXCL : 0), kNewFileMode);
}

bool LockExclusive(FileHandle file, uint32_t waitMilliseconds) {
  if (file == kNoFile) return false;
  constexpr uint32_t kStep = 50;
  // Tries first and checks the limit afterwards, so a wait of 0 still makes one attempt. A wait of
  // 120 tries at 0, 50, 100 and 150 ms before giving up. LOCK_NB keeps flock from blocking, which
  // would ignore the limit.
  for (uint32_t waited = 0;; waited += kStep) {
    if (::flock(Fd(file), LOCK_EX | LOCK_NB) == 0) return true;
    // A file system without locks (ENOLCK, EOPNOTSUPP) must not stop every
    // write: the run goes on unlocked, as it did before locks were taken.
    if (errno != EWOULDBLOCK && errno != EINTR) return true;
    if (waited >= waitMilliseconds) return false;
    SleepMilliseconds(kStep);
  }
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

FileHandle OpenRead(const std::string& path) {
  // Without O_NONBLOCK opening a FIFO waits for a writer, which may never
  // come. A directory opens for reading but holds no bytes to read. Only a
  // regular file is kept, and then read the usual, blocking way.
  const FileHandle file = OpenWith(path, O_RDONLY | O_NONBLOCK);
  if (file == kNoFile) return kNoFile;
  struct stat st;
  const int flags = ::fcntl(Fd(file), F_GETFL);
  // The kind is checked on the open descriptor, not on the path, so the file tested is the file
  // that will be read even if the name is replaced meanwhile. The flags are read first so that
  // only O_NONBLOCK is removed from them.
  if (::fstat(Fd(file), &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      ::fcntl(Fd(file), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(Fd(file));
    return kNoFile;
  }
  return file;
}

// Makes one successful read at most, so fewer bytes than asked may arrive before the end of the
// file; 0 means the end and -1 an error.
int64_t ReadBytes(FileHandle file, void* buffer, uint32_t size) {
  if (file == kNoFile) return -1;
  ssize_t n;
  do {
    n = ::read(Fd(file), buffer, size);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<int64_t>(n);
}

bool WriteBytes(FileHandle file, const void* buffer, uint32_t size) {
  if (file == kNoFile) return false;
  const char* p = static_cast<const char*>(buffer);
  uint32_t left = size;
  while (left > 0) {
    const ssize_t n = ::write(Fd(file), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // No progress without an error would otherwise keep the loop running forever.
    if (n == 0) return false;
    // write may take only a part: of 1000 bytes with 600 taken, the next round starts at byte 600
    // with 400 left. On failure the bytes already taken stay in the file.
    p += n;
    left -= static_cast<uint32_t>(n);
  }
  return true;
}

// An offset beyond the end is allowed; the file grows only when something is written there.
int64_t Seek(FileHandle file, int64_t offset, SeekFrom from) {
  if (file == kNoFile) return -1;
  const int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
  const off_t r = ::lseek(Fd(file), static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t Tell(FileHandle file) { return Seek(file, 0, SeekFrom::Current); }

// Growing a file fills the new part with zeros. The read and write position stays where it was, so
// after shrinking it may lie beyond the end.
bool SetSize(FileHandle file, int64_t size) {
  if (file == kNoFile || size < 0) return false;
  int r;
  do {
    r = ::ftruncate(Fd(file), static_cast<off_t>(size));
  } while (r < 0 && errno == EINTR);
  return r == 0;
}

void CloseFile(FileHandle file) {
  if (file != kNoFile) ::close(Fd(file));
}

bool GetPathStatus(const std::string& path, PathStatus* status) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  // Noted before the second stat overwrites st with the target's data. The kind, size and identity
  // then describe the target, and a link whose target is missing gives false.
  status->link = S_ISLNK(st.st_mode);
  if (status->link && ::stat(path.c_str(), &st) != 0) return false;
  status->kind = S_ISREG(st.st_mode) ? PathKind::File : S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::Other;
  status->size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  status->device = static_cast<uint64_t>(st.st_dev);
  status->node = static_cast<uint64_t>(st.st_ino);
  return true;
}

// Device and node name a file only together, since node numbers repeat across file systems. Links
// are followed, so a link and its target give the same identity, comparable with that of
// GetFileIdentity.
bool GetPathIdentity(const std::string& path, FileIdentity* identity) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  identity->device = static_cast<uint64_t>(st.st_dev);
  identity->node = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool GetFileIdentity(FileHandle file, FileIdentity* identity) {
  struct stat st;
  if (file == kNoFile || ::fstat(Fd(file), &st) != 0) return false;
  identity->device = static_cast<uint64_t>(st.st_dev);
  identity->node = static_cast<uint64_t>(st.st_ino);
  return true;
}

DirectoryReader::~DirectoryReader() { Close(); }

bool DirectoryReader::Open(const std::string& path) {
  // Lets one reader be used for several directories without leaking the earlier stream.
  Close();
  handle_ = ::opendir(path.c_str());
  return handle_ != nullptr;
}

// The entries "." and ".." are passed on like the others, so a caller that descends must skip
// them. The end of the directory and a read error both give false.
bool DirectoryReader::Next(std::string* name) {
  if (!handle_) return false;
  const dirent* entry = ::readdir(static_cast<DIR*>(handle_));
  if (!entry) return false;
  // Copied because the next readdir or closedir may invalidate the entry.
  name->assign(entry->d_name);
  return true;
}

void DirectoryReader::Close() {
  if (handle_) ::closedir(static_cast<DIR*>(handle_));
  // Cleared so that a second Close, such as the destructor's, does not close the stream twice.
  handle_ = nullptr;
}

// Makes one level only, so parents must exist. The result is dropped, and a directory that already
// exists is left as it is.
void MakeDirectory(const std::string& path) { (void)::mkdir(path.c_str(), 0777); }

bool BackslashSeparates() { return false; }

bool NamesFoldCase() {
#if defined(__APPLE__)
  return true;  // the default file system ignores case
#else
  return false;
#endif
}

}  // namespace nza::platform
