// Committing files through POSIX calls: fsync of files and directories,
// the temporary file beside an archive and the rename over it, file stamps
// and the system's error texts.
#define _FILE_OFFSET_BITS 64

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"

namespace nza::platform {

namespace {

// A file is replaced here in steps: a temporary is created beside the destination, given the old
// permission bits, synced and renamed into place, after which the directory is synced so that the
// new name lasts too. A handle is the descriptor number itself, and kNoFile marks a failed open.
// Failures come back as plain results with the cause left in errno, so LastSystemError must be
// asked before another system call overwrites it.
int Fd(FileHandle file) { return static_cast<int>(file); }

// Works on the text alone: "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".", so the
// result is a name that open accepts.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool SyncFile(FileHandle file) {
  if (file == kNoFile) return false;
  int r;
  do {
    r = ::fsync(Fd(file));
  } while (r != 0 && errno == EINTR);
  // A file system that cannot sync (EINVAL: a pipe or a special file) has
  // nothing more to force.
  return r == 0 || errno == EINVAL;
}

// A rename is recorded in the directory, not in the file, so SyncFile alone does not make a new
// name durable.
bool SyncDirectoryOf(const std::string& path) {
  const int dir = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  int r;
  do {
    r = ::fsync(dir);
  } while (r != 0 && errno == EINTR);
  // close may change errno, and both the EINVAL test below and LastSystemError need the value
  // fsync left.
  const int error = errno;
  ::close(dir);
  errno = error;
  return r == 0 || errno == EINVAL;
}

FileHandle CreateBeside(const std::string& path, std::string* created) {
  // Kept across calls so that one process does not try the same name twice in a row; the process
  // number keeps processes apart. In process 812 the first try for "a" is "a.812-0.tmp", the next
  // "a.812-1.tmp".
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld-%u.tmp", static_cast<long>(::getpid()), counter++);
    const std::string name = path + suffix;
    int fd;
    do {
      // O_EXCL makes open fail on a name that exists, even as a dangling link, so no other file is
      // opened or overwritten.
      fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      *created = name;
      return static_cast<FileHandle>(fd);
    }
    // Only a taken name is worth another try; a missing directory or a full disk would fail the
    // same way for the next name.
    if (errno != EEXIST) return kNoFile;
  }
  return kNoFile;
}

// The switch is atomic, but works only within one file system, which is why the temporary lies
// beside its destination.
bool RenameOver(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool RenameReplacesOpenFiles() { return true; }

// Renaming over a link would replace the link and leave its target as it was, so the caller needs
// the target's path. A path that is missing, is no link or cannot be resolved comes back
// unchanged.
std::string FollowLinks(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string target(resolved);
  ::free(resolved);
  return target;
}

bool CopyPermissions(const std::string& path, FileHandle file) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  // Set-user, set-group and sticky bits are left out. Unlike the mode given to open, this one is
  // not reduced by the umask.
  return ::fchmod(Fd(file), st.st_mode & 0777) == 0;
}

bool GetFileStamp(FileHandle file, FileStamp* stamp) {
  struct stat st;
  if (file == kNoFile || ::fstat(Fd(file), &st) != 0) return false;
  stamp->size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
#if defined(__APPLE__)
  stamp->modified = static_cast<int64_t>(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
  // Nanoseconds since the epoch: 5 s and 7 ns give 5000000007. The cast comes first so that the
  // product is computed in 64 bits.
  stamp->changed = static_cast<int64_t>(st.st_ctimespec.tv_sec) * 1000000000 + st.st_ctimespec.tv_nsec;
#else
  stamp->modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // The status change time cannot be set through utimensat, so it moves even when a writer puts
  // the modification time back.
  stamp->changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
#endif
  return true;
}

int LastSystemError() { return errno; }

std::string SystemErrorText(int error) {
  char text[256];
  // The XSI form fills the buffer, the GNU form returns its own text.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  return std::string(::strerror_r(error, text, sizeof text));
#else
  if (::strerror_r(error, text, sizeof text) != 0) std::snprintf(text, sizeof text, "error %d", error);
  return std::string(text);
#endif
}

}  // namespace nza::platform
