// The held directories of an output tree through the POSIX *at calls: each
// directory is a descriptor opened from its parent with O_NOFOLLOW, and every
// name is used relative to one, never following a link at it.
#define _FILE_OFFSET_BITS 64

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include "platform/held_directory.h"

namespace nza::platform::held {

const bool kNeedsParentHeld = false;
const bool kBackslashSeparates = false;

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// As every new file: read and write for everyone, less the umask.
constexpr mode_t kNewFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

int Fd(Handle h) { return static_cast<int>(h); }

int OpenAt(int dir, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(dir, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void Times(int64_t mtime, uint32_t mtimeNs, struct timespec times[2]) {
  times[0].tv_sec = static_cast<time_t>(mtime);
  times[0].tv_nsec = mtimeNs < 1000000000u ? static_cast<long>(mtimeNs) : 0;
  times[1] = times[0];
}

}  // namespace

Handle OpenBase(const std::string& path, bool create) {
  const char* name = path.empty() ? "." : path.c_str();
  int fd = OpenAt(AT_FDCWD, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    // The output directory and its missing parents, as the user named them.
    for (size_t i = 1; i < path.size(); ++i) {
      if (path[i] == '/') (void)::mkdir(path.substr(0, i).c_str(), 0777);
    }
    (void)::mkdir(name, 0777);
    fd = OpenAt(AT_FDCWD, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  return fd < 0 ? kNone : static_cast<Handle>(fd);
}

Handle OpenChild(const Directory& parent, const std::string& name, bool create, TreeOutcome* outcome) {
  int fd = OpenAt(Fd(parent.handle), name.c_str(), kDirectoryFlags);
  if (fd < 0 && errno == ENOENT && create) {
    (void)::mkdirat(Fd(parent.handle), name.c_str(), 0777);
    fd = OpenAt(Fd(parent.handle), name.c_str(), kDirectoryFlags);
  }
  if (fd >= 0) return static_cast<Handle>(fd);
  *outcome = errno == ELOOP || errno == ENOTDIR ? TreeOutcome::LinkOnTheWay : TreeOutcome::Failed;
  return kNone;
}

void Close(Handle handle) {
  if (handle != kNone) ::close(Fd(handle));
}

bool Look(const Directory& dir, const std::string& name, Leaf* leaf) {
  struct stat st;
  if (::fstatat(Fd(dir.handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return false;
    *leaf = Leaf();
    return true;
  }
  leaf->kind = S_ISREG(st.st_mode)   ? Kind::File
               : S_ISDIR(st.st_mode) ? Kind::Directory
               : S_ISLNK(st.st_mode) ? Kind::Link
                                     : Kind::Other;
  leaf->permissions = static_cast<uint32_t>(st.st_mode) & 07777u;
  leaf->mtime = static_cast<int64_t>(st.st_mtime);
  leaf->size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  leaf->identity.device = static_cast<uint64_t>(st.st_dev);
  leaf->identity.node = static_cast<uint64_t>(st.st_ino);
  return true;
}

FileHandle CreateNew(const Directory& dir, const std::string& name) {
  const int fd = OpenAt(Fd(dir.handle), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        kNewFileMode);
  return fd < 0 ? kNoFile : static_cast<FileHandle>(fd);
}

bool SetOnFile(FileHandle file, const EntryAttributes& attrs, uint32_t keep) {
  const int fd = static_cast<int>(file);
  bool ok = true;
  // The owner first: a change of owner may clear permission bits.
  if (attrs.setOwner && ::fchown(fd, static_cast<uid_t>(attrs.user), static_cast<gid_t>(attrs.group)) != 0) ok = false;
  if (attrs.setMode || keep != ~0u) {
    const uint32_t mode = attrs.setMode ? attrs.mode : keep;
    if (::fchmod(fd, static_cast<mode_t>(mode & 0777u)) != 0) ok = false;
  }
  if (attrs.setTime) {
    struct timespec times[2];
    Times(attrs.mtime, attrs.mtimeNs, times);
    if (::futimens(fd, times) != 0) ok = false;
  }
  return ok;
}

bool CloseWritten(FileHandle file) {
  // A file system that writes late (NFS, a full quota) tells its failure here.
  return ::close(static_cast<int>(file)) == 0 || errno == EINTR;
}

bool SetOnEntry(const Directory& dir, const std::string& name, const EntryAttributes& attrs, Kind kind) {
  const int at = Fd(dir.handle);
  bool ok = true;
  if (attrs.setOwner && ::fchownat(at, name.c_str(), static_cast<uid_t>(attrs.user), static_cast<gid_t>(attrs.group),
                                   AT_SYMLINK_NOFOLLOW) != 0) {
    ok = false;
  }
  // A link has no permissions of its own.
  if (attrs.setMode && kind != Kind::Link) {
    const mode_t mode = static_cast<mode_t>(attrs.mode & 0777u);
    if (::fchmodat(at, name.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0) {
      // Without the system's support for the flag, a directory is opened
      // (never through a link) and changed by its descriptor.
      bool done = false;
      if ((errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS) && kind == Kind::Directory) {
        const int fd = OpenAt(at, name.c_str(), kDirectoryFlags);
        done = fd >= 0 && ::fchmod(fd, mode) == 0;
        if (fd >= 0) ::close(fd);
      }
      if (!done) ok = false;
    }
  }
  if (attrs.setTime) {
    struct timespec times[2];
    Times(attrs.mtime, attrs.mtimeNs, times);
    if (::utimensat(at, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) ok = false;
  }
  return ok;
}

bool Rename(const Directory& from, const std::string& fromName, const Directory& to, const std::string& toName) {
  return ::renameat(Fd(from.handle), fromName.c_str(), Fd(to.handle), toName.c_str()) == 0;
}

bool Remove(const Directory& dir, const std::string& name) {
  return ::unlinkat(Fd(dir.handle), name.c_str(), 0) == 0;
}

bool Symlink(const Directory& dir, const std::string& name, const std::string& target) {
  return ::symlinkat(target.c_str(), Fd(dir.handle), name.c_str()) == 0;
}

bool HardLink(const Directory& from, const std::string& fromName, const Directory& to, const std::string& toName) {
  return ::linkat(Fd(from.handle), fromName.c_str(), Fd(to.handle), toName.c_str(), 0) == 0;
}

uint64_t ProcessNumber() { return static_cast<uint64_t>(::getpid()); }

}  // namespace nza::platform::held
