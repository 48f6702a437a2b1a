// File attributes and times through the Win32 API. Windows keeps no POSIX
// permission bits: the read-only attribute stands for a missing owner write
// bit. Links are followed when files are collected, so none are stored.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/file_info.h"
#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace nza::platform {

namespace {

// FILETIME counts 100 ns steps from 1601; 11644473600 seconds lie between.
constexpr int64_t kEpochDifference = 11644473600LL;

// Joins the two halves and drops the fraction before the epoch shift, so times before 1970 round
// down too: half a second before 1970 is 11644473599.5 s from 1601, cut to 11644473599, which
// gives -1.
int64_t ToUnixSeconds(const FILETIME& t) {
  const uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000ULL) - kEpochDifference;
}

// The reverse of ToUnixSeconds: 0 becomes 116444736000000000 ticks, split into two 32-bit halves.
// Times before 1601 cannot be expressed and become tick 0.
FILETIME ToFileTime(int64_t seconds) {
  const int64_t s = seconds < -kEpochDifference ? 0 : seconds + kEpochDifference;
  const uint64_t ticks = static_cast<uint64_t>(s) * 10000000ULL;
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return t;
}

}  // namespace

// Combines two sources: kind and size come from GetPathStatus, which follows a link to its target,
// while the read-only attribute and the time come from GetFileAttributesExW on the path. *status
// is written only after both have succeeded.
bool GetEntryStatus(const std::string& path, EntryStatus* status) {
  PathStatus followed;
  if (!GetPathStatus(path, &followed)) return false;
  std::wstring wide;
  if (!win32::ToWidePath(path, &wide)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return false;
  const bool directory = followed.kind == PathKind::Directory;
  status->kind = directory ? EntryKind::Directory : followed.kind == PathKind::File ? EntryKind::File : EntryKind::Other;
  const bool readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // The modes are made up from the one attribute there is: directories get the execute bits that
  // let them be entered, files get none.
  status->permissions = directory ? (readOnly ? 0555u : 0755u) : (readOnly ? 0444u : 0644u);
  status->mtime = ToUnixSeconds(data.ftLastWriteTime);
  // The part of a second that ToUnixSeconds drops, in nanoseconds: a remainder of 1234567 ticks
  // gives 123456700. The result is a multiple of 100 and stays below one second.
  status->mtimeNs = static_cast<uint32_t>(
      ((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime) %
      10000000ULL * 100);
  status->size = followed.size;
  return true;
}

// Looks at the attributes of the path itself, not of a target. The test accepts any reparse point,
// so a junction counts as well.
bool IsSymbolicLink(const std::string& path) {
  std::wstring wide;
  if (!win32::ToWidePath(path, &wide)) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  // The failure value has all bits set and would pass the reparse test, so it is ruled out first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool ReadLinkTarget(const std::string&, std::string*) { return false; }

// The target goes through ToWide, not ToWidePath: it is stored in the link as text, and ToWidePath
// would turn a long relative target into an absolute one.
bool MakeLink(const std::string& target, const std::string& path) {
  std::wstring wideTarget, widePath;
  if (!win32::ToWide(target, &wideTarget) || !win32::ToWidePath(path, &widePath)) return false;
  for (wchar_t& c : wideTarget) {
    if (c == L'/') c = L'\\';
  }
  // Without developer mode or the privilege this fails; the caller warns.
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  return ::CreateSymbolicLinkW(widePath.c_str(), wideTarget.c_str(), kUnprivileged) != 0;
}

// Works in a fixed order: clear the read-only attribute, set the time, then set the attribute if
// permissions lack the owner write bit (0200). Only that bit of permissions is used, and not for
// links or directories.
bool SetEntryInfo(const std::string& path, uint32_t permissions, int64_t mtime, bool isLink) {
  std::wstring wide;
  if (!win32::ToWidePath(path, &wide)) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The read-only attribute comes last: a read-only file refuses new times.
  const DWORD writable = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (writable != attributes) ::SetFileAttributesW(wide.c_str(), writable);
  // CreateFileW opens a directory only with this flag.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  // Without this flag the open would follow the link and the time would land on its target.
  if (isLink) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  const HANDLE h = ::CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, flags, nullptr);
  bool ok = h != INVALID_HANDLE_VALUE;
  if (ok) {
    const FILETIME t = ToFileTime(mtime);
    // The null leaves the creation time as it is; access and write time get the same value.
    ok = ::SetFileTime(h, nullptr, &t, &t) != 0;
    ::CloseHandle(h);
  }
  // Directories ignore the read-only attribute in Explorer; keep it for files.
  if (!isLink && !directory && !(permissions & 0200u)) {
    // "&& ok" stands last so that the attribute is set even when the time could not be.
    ok = ::SetFileAttributesW(wide.c_str(), writable | FILE_ATTRIBUTE_READONLY) != 0 && ok;
  }
  return ok;
}

// Differs from SetEntryInfo in that it keeps the attributes the entry had and takes a fraction of
// a second.
bool SetEntryTime(const std::string& path, int64_t seconds, uint32_t nanoseconds, bool isLink) {
  std::wstring wide;
  if (!win32::ToWidePath(path, &wide)) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // A read-only file refuses new times: the attribute is put back after.
  const DWORD writable = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (writable != attributes) ::SetFileAttributesW(wide.c_str(), writable);
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (isLink) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  const HANDLE h = ::CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, flags, nullptr);
  bool ok = h != INVALID_HANDLE_VALUE;
  if (ok) {
    FILETIME t = ToFileTime(seconds);
    // Added as one 64-bit number, so that a carry out of the low half reaches the high half.
    uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    // Ticks are 100 ns, so 123456789 adds 1234567 and the last 89 ns are lost. A value of a full
    // second or more is ignored, leaving whole seconds.
    if (nanoseconds < 1000000000u) ticks += nanoseconds / 100;
    t.dwLowDateTime = static_cast<DWORD>(ticks);
    t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    ok = ::SetFileTime(h, nullptr, &t, &t) != 0;
    ::CloseHandle(h);
  }
  // Runs after a failed open or time change too, so that the file does not stay writable. Its own
  // result does not affect the return value.
  if (writable != attributes) ::SetFileAttributesW(wide.c_str(), attributes);
  return ok;
}

// Windows keeps no POSIX owners: nothing is read or set.
bool SetEntryOwner(const std::string&, uint32_t, uint32_t) { return false; }
bool MayChangeOwners() { return false; }
std::string UserName(uint32_t) { return std::string(); }
std::string GroupName(uint32_t) { return std::string(); }
bool UserNumber(const std::string&, uint32_t*) { return false; }
bool GroupNumber(const std::string&, uint32_t*) { return false; }

// CreateHardLinkW takes the new name first, the reverse of this function's order. Both names must
// lie on the same volume.
bool MakeHardLink(const std::string& existing, const std::string& path) {
  std::wstring wideExisting, widePath;
  if (!win32::ToWidePath(existing, &wideExisting) || !win32::ToWidePath(path, &widePath)) return false;
  return ::CreateHardLinkW(widePath.c_str(), wideExisting.c_str(), nullptr) != 0;
}

// DeleteFileW refuses a read-only file, so that attribute is cleared first. It does not remove
// directories.
bool RemoveEntry(const std::string& path) {
  std::wstring wide;
  if (!win32::ToWidePath(path, &wide)) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    ::SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  return ::DeleteFileW(wide.c_str()) != 0;
}

// Replaces an existing file like RenameOver, but without write-through, so it does not wait for
// the move to reach the disk.
bool RenameEntry(const std::string& from, const std::string& to) {
  std::wstring a, b;
  if (!win32::ToWidePath(from, &a) || !win32::ToWidePath(to, &b)) return false;
  return ::MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace nza::platform
