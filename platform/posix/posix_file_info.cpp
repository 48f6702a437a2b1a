// File kinds, modes, times and symbolic links through POSIX calls.
#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file_info.h"

namespace nza::platform {

// Reads and sets what a file system records about an entry besides its contents, working by path
// rather than by open handle. Status, ownership and link calls act on a link itself, while the
// permission and time setters are told by isLink how to treat one. User and group lookups share
// one template that supplies and grows the buffer, and their lambdas copy the answer out before
// that buffer is gone. Nothing is kept between calls, and failure shows as false or an empty name.
bool GetEntryStatus(const std::string& path, EntryStatus* status) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  // lstat does not follow links, so a link is reported as Link even when its target is missing;
  // devices, pipes and sockets become Other.
  status->kind = S_ISREG(st.st_mode)   ? EntryKind::File
                 : S_ISDIR(st.st_mode) ? EntryKind::Directory
                 : S_ISLNK(st.st_mode) ? EntryKind::Link
                                       : EntryKind::Other;
  // Twelve bits, including set-user, set-group and sticky, though SetEntryInfo applies only the
  // lower nine.
  status->permissions = static_cast<uint32_t>(st.st_mode) & 07777u;
  status->mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
  status->mtimeNs = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  status->size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  status->hasOwner = true;
  status->uid = static_cast<uint32_t>(st.st_uid);
  status->gid = static_cast<uint32_t>(st.st_gid);
  status->device = static_cast<uint64_t>(st.st_dev);
  status->node = static_cast<uint64_t>(st.st_ino);
  status->linkCount = static_cast<uint64_t>(st.st_nlink);
  return true;
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool ReadLinkTarget(const std::string& path, std::string* target) {
  std::vector<char> text(256);
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) return false;
    // readlink neither ends the text with a zero nor tells that it cut it short, so a completely
    // filled buffer counts as too small. A target of 256 bytes fills the first buffer and is read
    // again with 512.
    if (static_cast<size_t>(n) < text.size()) {
      target->assign(text.data(), static_cast<size_t>(n));
      return true;
    }
    // The last buffer tried has 65536 bytes; a target that fills it is given up, which bounds the
    // loop.
    if (text.size() >= 65536) return false;
    text.resize(text.size() * 2);
  }
}

bool MakeLink(const std::string& target, const std::string& path) {
  return ::symlink(target.c_str(), path.c_str()) == 0;
}

// The time is set even when the permissions could not be, so false means that at least one of the
// two failed.
bool SetEntryInfo(const std::string& path, uint32_t permissions, int64_t mtime, bool isLink) {
  bool ok = true;
  // Links carry no permissions of their own; chmod would change the target.
  if (!isLink) ok = ::fchmodat(AT_FDCWD, path.c_str(), static_cast<mode_t>(permissions & 0777u), 0) == 0;
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(mtime);  // access time: the same
  times[0].tv_nsec = 0;
  times[1] = times[0];
  // The flag makes a link take the time itself instead of passing it on to its target.
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) ok = false;
  return ok;
}

bool SetEntryTime(const std::string& path, int64_t seconds, uint32_t nanoseconds, bool isLink) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  // A fraction of a full second or more is not a valid time and could make the whole call fail, so
  // it is dropped and the seconds are still set.
  times[0].tv_nsec = nanoseconds < 1000000000u ? static_cast<long>(nanoseconds) : 0;
  times[1] = times[0];
  return ::utimensat(AT_FDCWD, path.c_str(), times, isLink ? AT_SYMLINK_NOFOLLOW : 0) == 0;
}

// lchown changes a link rather than its target. An id of 0xFFFFFFFF becomes -1, which tells the
// system to leave that id as it is.
bool SetEntryOwner(const std::string& path, uint32_t uid, uint32_t gid) {
  return ::lchown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0;
}

bool MayChangeOwners() { return ::geteuid() == 0; }

namespace {

// The reentrant lookups, with a buffer grown as the system asks.
template <typename Record, typename Call>
bool Lookup(Call call, Record* record) {
  // The buffer holds the strings that the record's pointers refer to, so those pointers are dead
  // once Lookup returns. It grows from 1024 by fours to 1048576 bytes, and ERANGE at that size
  // ends the search.
  std::vector<char> buffer(1024);
  for (;;) {
    Record* found = nullptr;
    const int r = call(record, buffer.data(), buffer.size(), &found);
    if (r == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 4);
      continue;
    }
    // An id or name that does not exist is no error to the system: r is 0 and found stays null, so
    // both must be tested.
    return r == 0 && found != nullptr;
  }
}

}  // namespace

std::string UserName(uint32_t uid) {
  struct passwd pw;
  std::string name;
  if (Lookup<struct passwd>([&](struct passwd* r, char* b, size_t n, struct passwd** f) {
        const int e = ::getpwuid_r(static_cast<uid_t>(uid), r, b, n, f);
        // Copied inside the call because pw_name points into Lookup's buffer; reading pw after
        // Lookup would use freed memory.
        if (e == 0 && *f) name = (*f)->pw_name;
        return e;
      }, &pw)) {
    return name;
  }
  return std::string();
}

std::string GroupName(uint32_t gid) {
  struct group gr;
  std::string name;
  if (Lookup<struct group>([&](struct group* r, char* b, size_t n, struct group** f) {
        const int e = ::getgrgid_r(static_cast<gid_t>(gid), r, b, n, f);
        if (e == 0 && *f) name = (*f)->gr_name;
        return e;
      }, &gr)) {
    return name;
  }
  return std::string();
}

// The number is written only when an entry was found, so *uid keeps its old value on false.
bool UserNumber(const std::string& name, uint32_t* uid) {
  struct passwd pw;
  return Lookup<struct passwd>([&](struct passwd* r, char* b, size_t n, struct passwd** f) {
    const int e = ::getpwnam_r(name.c_str(), r, b, n, f);
    if (e == 0 && *f) *uid = static_cast<uint32_t>((*f)->pw_uid);
    return e;
  }, &pw);
}

bool GroupNumber(const std::string& name, uint32_t* gid) {
  struct group gr;
  return Lookup<struct group>([&](struct group* r, char* b, size_t n, struct group** f) {
    const int e = ::getgrnam_r(name.c_str(), r, b, n, f);
    if (e == 0 && *f) *gid = static_cast<uint32_t>((*f)->gr_gid);
    return e;
  }, &gr);
}

// With flags 0 a symbolic link given as existing is not followed. Both names must lie on one file
// system, and path must not exist yet.
bool MakeHardLink(const std::string& existing, const std::string& path) {
  return ::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, path.c_str(), 0) == 0;
}

bool RemoveEntry(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// An existing file at the new name is replaced without a question.
bool RenameEntry(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

}  // namespace nza::platform
