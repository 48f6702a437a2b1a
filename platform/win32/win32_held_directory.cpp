// The held directories of an output tree through the Win32 API. Each
// directory is a handle opened without following a reparse point (a
// symbolic link or junction is refused as such) and without delete sharing,
// so that while it is held nobody can rename it, remove it or put a reparse
// point in its place; the directories above it stay held too. Names inside a
// held directory are then used by their full path, never following a
// reparse point at the name itself.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/held_directory.h"
#include "platform/win32/wide_text.h"

namespace nza::platform::held {

const bool kNeedsParentHeld = true;
const bool kBackslashSeparates = true;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// FILETIME counts 100 ns steps from 1601; 11644473600 seconds lie between.
constexpr int64_t kEpochDifference = 11644473600LL;

HANDLE H(Handle h) { return reinterpret_cast<HANDLE>(h); }

std::string Join(const Directory& dir, const std::string& name) {
  return dir.path.empty() ? name : dir.path + "/" + name;
}

// A name inside a directory: one part, never an alternate data stream.
bool WideName(const Directory& dir, const std::string& name, std::wstring* wide) {
  if (name.find(':') != std::string::npos) return false;
  return win32::ToWidePath(Join(dir, name), wide);
}

LARGE_INTEGER ToFileTime(int64_t seconds, uint32_t nanoseconds = 0) {
  const int64_t s = seconds < -kEpochDifference ? 0 : seconds + kEpochDifference;
  LARGE_INTEGER t;
  const uint64_t ticks = nanoseconds < 1000000000u ? nanoseconds / 100u : 0;
  t.QuadPart = static_cast<LONGLONG>(static_cast<uint64_t>(s) * 10000000ULL + ticks);
  return t;
}

int64_t ToUnixSeconds(const FILETIME& t) {
  const uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000ULL) - kEpochDifference;
}

// Opens a directory for holding; kNone with *outcome set when it is a
// reparse point or no directory.
Handle OpenDirectory(const std::wstring& wide, bool followBase, TreeOutcome* outcome) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followBase ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const DWORD share = followBase ? kShareAll : FILE_SHARE_READ | FILE_SHARE_WRITE;
  const HANDLE h = ::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, share, nullptr,
                                 OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kNone;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (!followBase && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
    ::CloseHandle(h);
    if (outcome) *outcome = TreeOutcome::LinkOnTheWay;
    return kNone;
  }
  return reinterpret_cast<Handle>(h);
}

bool Missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Sets times and the read-only attribute through an open handle.
bool SetBasic(HANDLE h, const EntryAttributes& attrs, uint32_t keep, bool directory) {
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return false;
  if (attrs.setTime) {
    basic.LastWriteTime = ToFileTime(attrs.mtime, attrs.mtimeNs);
    basic.LastAccessTime = basic.LastWriteTime;
  }
  // Directories ignore the read-only attribute in Explorer; it is kept for files.
  if ((attrs.setMode || keep != ~0u) && !directory) {
    const uint32_t mode = attrs.setMode ? attrs.mode : keep;
    if (mode & 0200u) basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    else basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  }
  return ::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Makes a read-only file at wide writable again, so that it can be replaced.
void ClearReadOnly(const std::wstring& wide) {
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    ::SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
}

}  // namespace

Handle OpenBase(const std::string& path, bool create) {
  std::wstring wide;
  if (!win32::ToWidePath(path.empty() ? std::string(".") : path, &wide)) return kNone;
  Handle h = OpenDirectory(wide, true, nullptr);
  if (h == kNone && create && Missing(::GetLastError())) {
    // The output directory and its missing parents, as the user named them.
    for (size_t i = 1; i < path.size(); ++i) {
      if ((path[i] == '/' || path[i] == '\\') && path[i - 1] != ':') {
        std::wstring part;
        if (win32::ToWidePath(path.substr(0, i), &part)) (void)::CreateDirectoryW(part.c_str(), nullptr);
      }
    }
    (void)::CreateDirectoryW(wide.c_str(), nullptr);
    h = OpenDirectory(wide, true, nullptr);
  }
  return h;
}

Handle OpenChild(const Directory& parent, const std::string& name, bool create, TreeOutcome* outcome) {
  *outcome = TreeOutcome::Failed;
  std::wstring wide;
  if (!WideName(parent, name, &wide)) return kNone;
  Handle h = OpenDirectory(wide, false, outcome);
  if (h == kNone && *outcome == TreeOutcome::Failed && create && Missing(::GetLastError())) {
    (void)::CreateDirectoryW(wide.c_str(), nullptr);
    h = OpenDirectory(wide, false, outcome);
  }
  return h;
}

void Close(Handle handle) {
  if (handle != kNone) ::CloseHandle(H(handle));
}

bool Look(const Directory& dir, const std::string& name, Leaf* leaf) {
  *leaf = Leaf();
  std::wstring wide;
  if (!WideName(dir, name, &wide)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return Missing(::GetLastError());
  const DWORD a = data.dwFileAttributes;
  leaf->kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? Kind::Link
               : (a & FILE_ATTRIBUTE_DIRECTORY)   ? Kind::Directory
               : (a & FILE_ATTRIBUTE_DEVICE)      ? Kind::Other
                                                  : Kind::File;
  leaf->permissions = (a & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
  leaf->mtime = ToUnixSeconds(data.ftLastWriteTime);
  leaf->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if (leaf->kind == Kind::File) {
    const HANDLE h = ::CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    if (h != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(h, &info)) {
      leaf->identity.device = info.dwVolumeSerialNumber;
      leaf->identity.node = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  return true;
}

FileHandle CreateNew(const Directory& dir, const std::string& name) {
  std::wstring wide;
  if (!WideName(dir, name, &wide)) return kNoFile;
  const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(h);
}

bool SetOnFile(FileHandle file, const EntryAttributes& attrs, uint32_t keep) {
  bool ok = !attrs.setOwner;  // Windows keeps no POSIX owners
  if (attrs.setTime || attrs.setMode || keep != ~0u) ok = SetBasic(reinterpret_cast<HANDLE>(file), attrs, keep, false) && ok;
  return ok;
}

bool CloseWritten(FileHandle file) { return ::CloseHandle(reinterpret_cast<HANDLE>(file)) != 0; }

bool SetOnEntry(const Directory& dir, const std::string& name, const EntryAttributes& attrs, Kind kind) {
  std::wstring wide;
  if (!WideName(dir, name, &wide)) return false;
  const HANDLE h = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  EntryAttributes set = attrs;
  if (kind == Kind::Link) set.setMode = false;  // a link has no permissions of its own
  const bool ok = SetBasic(h, set, ~0u, kind == Kind::Directory) && !attrs.setOwner;
  ::CloseHandle(h);
  return ok;
}

bool Rename(const Directory& from, const std::string& fromName, const Directory& to, const std::string& toName) {
  std::wstring a, b;
  if (!WideName(from, fromName, &a) || !WideName(to, toName, &b)) return false;
  const DWORD attributes = ::GetFileAttributesW(b.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // A directory link gives way as a directory (its target stays).
    if (!::RemoveDirectoryW(b.c_str())) return false;
  } else {
    ClearReadOnly(b);
  }
  return ::MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool Remove(const Directory& dir, const std::string& name) {
  std::wstring wide;
  if (!WideName(dir, name, &wide)) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return ::RemoveDirectoryW(wide.c_str()) != 0;
  }
  ClearReadOnly(wide);
  return ::DeleteFileW(wide.c_str()) != 0;
}

bool Symlink(const Directory& dir, const std::string& name, const std::string& target) {
  std::wstring wideTarget, widePath;
  if (!win32::ToWide(target, &wideTarget) || !WideName(dir, name, &widePath)) return false;
  for (wchar_t& c : wideTarget) {
    if (c == L'/') c = L'\\';
  }
  // Without developer mode or the privilege this fails; the caller warns.
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  return ::CreateSymbolicLinkW(widePath.c_str(), wideTarget.c_str(), kUnprivileged) != 0;
}

bool HardLink(const Directory& from, const std::string& fromName, const Directory& to, const std::string& toName) {
  std::wstring a, b;
  if (!WideName(from, fromName, &a) || !WideName(to, toName, &b)) return false;
  return ::CreateHardLinkW(b.c_str(), a.c_str(), nullptr) != 0;
}

uint64_t ProcessNumber() { return ::GetCurrentProcessId(); }

}  // namespace nza::platform::held
