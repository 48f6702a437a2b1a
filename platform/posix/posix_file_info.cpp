// File kinds, modes, times and symbolic links through POSIX calls.
#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <vector>

#include "platform/file_info.h"

namespace nza::platform {

// Reads and restores a path's kind, mode, time and link target through calls that act on the path
// itself, so that a final symbolic link is described or changed, not what it points at. The chmod
// in SetEntryInfo would follow a link and is left out for links. Failures come back as false.
bool GetEntryStatus(const std::string& path, EntryStatus* status) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  status->kind = S_ISREG(st.st_mode)   ? EntryKind::File
                 : S_ISDIR(st.st_mode) ? EntryKind::Directory
                 : S_ISLNK(st.st_mode) ? EntryKind::Link
                                       : EntryKind::Other;
  status->permissions = static_cast<uint32_t>(st.st_mode) & 07777u;
  status->mtime = static_cast<int64_t>(st.st_mtime);
  status->size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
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
    // readlink adds no ending zero and does not tell when it cut the text, so a result that fills
    // the buffer counts as cut: a 256-byte target is read again with 512 bytes.
    if (static_cast<size_t>(n) < text.size()) {
      target->assign(text.data(), static_cast<size_t>(n));
      return true;
    }
    // The buffer doubles from 256 up to 65536 bytes; a target that fills even the last size is
    // given up.
    if (text.size() >= 65536) return false;
    text.resize(text.size() * 2);
  }
}

bool MakeLink(const std::string& target, const std::string& path) {
  return ::symlink(target.c_str(), path.c_str()) == 0;
}

bool SetEntryInfo(const std::string& path, uint32_t permissions, int64_t mtime, bool isLink) {
  bool ok = true;
  // Links carry no permissions of their own; chmod would change the target.
  if (!isLink) ok = ::fchmodat(AT_FDCWD, path.c_str(), static_cast<mode_t>(permissions & 0777u), 0) == 0;
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(mtime);  // access time: the same
  times[0].tv_nsec = 0;
  times[1] = times[0];
  // Tried even when the chmod failed, so that the time is still set; the result is true only when
  // both worked.
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) ok = false;
  return ok;
}

bool RemoveEntry(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RenameEntry(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

}  // namespace nza::platform
