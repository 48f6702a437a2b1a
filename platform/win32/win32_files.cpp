// Files and directories through the Win32 API (wide calls, 64-bit offsets).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <new>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace nza::platform {

namespace {

using win32::ToWidePath;

HANDLE Handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Other processes (and this one: an archive may lie inside the tree it
// stores) may read, write or delete a file while it is open, as on POSIX.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A ':' anywhere but after a drive letter names an alternate data stream of
// NTFS ("dir/a:b" is stream b of file a). Nothing is created there: a name
// from an archive must land in a plain file or nowhere.
bool NamesAStream(const std::string& path) {
  size_t from = 0;
  if (path.rfind("\\\\?\\", 0) == 0 || path.rfind("\\\\.\\", 0) == 0) from = 4;
  for (size_t i = from; i < path.size(); ++i) {
    if (path[i] != ':') continue;
    const bool drive = i == from + 1 && ((path[from] | 0x20) >= 'a' && (path[from] | 0x20) <= 'z');
    if (!drive) return true;
  }
  return false;
}

// A reparse point that stands for another name (a symbolic link, a junction)
// rather than for data kept elsewhere (a cloud placeholder, deduplication).
bool IsNameSurrogate(const std::wstring& wide) {
  const HANDLE h = ::CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILE_ATTRIBUTE_TAG_INFO tag;
  const bool known = ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag);
  ::CloseHandle(h);
  constexpr DWORD kNameSurrogateBit = 0x20000000;
  return known && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && (tag.ReparseTag & kNameSurrogateBit);
}

FileHandle OpenWith(const std::string& path, DWORD access, DWORD disposition) {
  std::wstring wide;
  if (!ToWidePath(path, &wide)) return kNoFile;
  const HANDLE h = ::CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kNoFile;
  if (::GetFileType(h) != FILE_TYPE_DISK) {  // devices such as CON or NUL are not files
    ::CloseHandle(h);
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(h);
}

bool SetPointer(HANDLE h, int64_t offset, DWORD method, int64_t* position) {
  LARGE_INTEGER distance, result;
  distance.QuadPart = offset;
  if (!::SetFilePointerEx(h, distance, &result, method)) return false;
  if (position) *position = result.QuadPart;
  return true;
}

}  // namespace

FileHandle OpenReadWrite(const std::string& path) {
  return OpenWith(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
}

FileHandle CreateTruncate(const std::string& path) {
  if (NamesAStream(path)) return kNoFile;
  FileHandle f = OpenWith(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  if (f != kNoFile || ::GetLastError() != ERROR_ACCESS_DENIED) return f;
  // CREATE_ALWAYS refuses an existing hidden or system file; such a file can
  // still be opened and cut to nothing.
  f = OpenWith(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  if (f != kNoFile && !::SetEndOfFile(Handle(f))) {
    CloseFile(f);
    return kNoFile;
  }
  return f;
}

FileHandle OpenRead(const std::string& path) { return OpenWith(path, GENERIC_READ, OPEN_EXISTING); }

FileHandle OpenCreate(const std::string& path, bool exclusive) {
  if (NamesAStream(path)) return kNoFile;
  return OpenWith(path, GENERIC_READ | GENERIC_WRITE, exclusive ? CREATE_NEW : OPEN_ALWAYS);
}

bool LockExclusive(FileHandle file, uint32_t waitMilliseconds) {
  if (file == kNoFile) return false;
  // Windows locks are mandatory: one byte at the far end of the offset range
  // is locked, where no read or write of the archive ever reaches.
  constexpr uint32_t kStep = 50;
  for (uint32_t waited = 0;; waited += kStep) {
    OVERLAPPED at = {};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0x7FFFFFFFu;
    if (::LockFileEx(Handle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
    // A share that offers no locks must not stop every write: the run goes
    // on unlocked.
    const DWORD error = ::GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return true;
    if (waited >= waitMilliseconds) return false;
    ::Sleep(kStep);
  }
}

bool RemoveFile(const std::string& path) {
  std::wstring wide;
  return ToWidePath(path, &wide) && ::DeleteFileW(wide.c_str());
}

int64_t ReadBytes(FileHandle file, void* buffer, uint32_t size) {
  if (file == kNoFile) return -1;
  DWORD got = 0;
  if (!::ReadFile(Handle(file), buffer, size, &got, nullptr)) {
    const DWORD error = ::GetLastError();
    return (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) ? 0 : -1;
  }
  return static_cast<int64_t>(got);
}

bool WriteBytes(FileHandle file, const void* buffer, uint32_t size) {
  if (file == kNoFile) return false;
  const char* p = static_cast<const char*>(buffer);
  uint32_t left = size;
  while (left > 0) {
    DWORD done = 0;
    if (!::WriteFile(Handle(file), p, left, &done, nullptr) || done == 0) return false;
    p += done;
    left -= done;
  }
  return true;
}

int64_t Seek(FileHandle file, int64_t offset, SeekFrom from) {
  if (file == kNoFile) return -1;
  const DWORD method = from == SeekFrom::Begin ? FILE_BEGIN : from == SeekFrom::Current ? FILE_CURRENT : FILE_END;
  int64_t position = -1;
  if (!SetPointer(Handle(file), offset, method, &position) || position < 0) return -1;
  return position;
}

int64_t Tell(FileHandle file) { return Seek(file, 0, SeekFrom::Current); }

bool SetSize(FileHandle file, int64_t size) {
  if (file == kNoFile || size < 0) return false;
  const HANDLE h = Handle(file);
  // SetEndOfFile cuts at the file pointer; the caller's position is kept.
  int64_t saved = 0;
  if (!SetPointer(h, 0, FILE_CURRENT, &saved)) return false;
  const bool ok = SetPointer(h, size, FILE_BEGIN, nullptr) && ::SetEndOfFile(h);
  return SetPointer(h, saved, FILE_BEGIN, nullptr) && ok;
}

void CloseFile(FileHandle file) {
  if (file != kNoFile) ::CloseHandle(Handle(file));
}

bool GetPathStatus(const std::string& path, PathStatus* status) {
  std::wstring wide;
  if (!ToWidePath(path, &wide)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return false;
  DWORD attributes = data.dwFileAttributes;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsNameSurrogate(wide);
  uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  uint64_t device = 0, node = 0;
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    // Opening the path follows a link or junction to its target and gives the
    // target's kind, size and identity (volume serial number and file index).
    const HANDLE h = ::CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                   nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = h != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(h, &info);
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    if (known) {
      attributes = info.dwFileAttributes;
      size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
      device = info.dwVolumeSerialNumber;
      node = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      return false;  // a link whose target cannot be reached
    } else {
      // A directory that cannot be opened for its identity: give it one that
      // matches nothing else (volume serials have 32 bits), so that it is
      // never mistaken for a directory already seen.
      static uint64_t unknownCount = 0;
      device = uint64_t{1} << 63;
      node = ++unknownCount;
    }
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    status->kind = PathKind::Directory;
    size = 0;
  } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
    status->kind = PathKind::Other;
  } else {
    status->kind = PathKind::File;
  }
  status->size = size;
  status->device = device;
  status->node = node;
  status->link = link;
  return true;
}

bool GetPathIdentity(const std::string& path, FileIdentity* identity) {
  std::wstring wide;
  if (!ToWidePath(path, &wide)) return false;
  const HANDLE h =
      ::CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileIdentity(reinterpret_cast<FileHandle>(h), identity);
  ::CloseHandle(h);
  return known;
}

bool GetFileIdentity(FileHandle file, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (file == kNoFile || !::GetFileInformationByHandle(Handle(file), &info)) return false;
  identity->device = info.dwVolumeSerialNumber;
  identity->node = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// ---- directory enumeration ----

namespace {

struct FindState {
  HANDLE find = INVALID_HANDLE_VALUE;
  bool pending = false;  // data holds an entry not yet handed out
  WIN32_FIND_DATAW data;
};

}  // namespace

DirectoryReader::~DirectoryReader() { Close(); }

bool DirectoryReader::Open(const std::string& path) {
  Close();
  std::string pattern = path.empty() ? std::string(".") : path;
  const char last = pattern.back();
  if (last != '/' && last != '\\' && last != ':') pattern += '/';
  pattern += '*';
  std::wstring wide;
  if (!win32::ToWidePath(pattern, &wide)) return false;
  FindState* state = new (std::nothrow) FindState;
  if (!state) return false;
  state->find = ::FindFirstFileW(wide.c_str(), &state->data);
  if (state->find != INVALID_HANDLE_VALUE) {
    state->pending = true;
  } else {
    // An empty drive root lists nothing at all, not even "." and "..": it is
    // still a directory that opened. Anything else did not open.
    const bool empty = ::GetLastError() == ERROR_FILE_NOT_FOUND;
    PathStatus status;
    if (!empty || !GetPathStatus(path.empty() ? std::string(".") : path, &status) ||
        status.kind != PathKind::Directory) {
      delete state;
      return false;
    }
  }
  handle_ = state;
  return true;
}

bool DirectoryReader::Next(std::string* name) {
  FindState* state = static_cast<FindState*>(handle_);
  if (!state) return false;
  if (!state->pending) {
    if (state->find == INVALID_HANDLE_VALUE || !::FindNextFileW(state->find, &state->data)) return false;
  }
  state->pending = false;
  *name = win32::ToUtf8(state->data.cFileName, wcsnlen(state->data.cFileName, MAX_PATH));
  return true;
}

void DirectoryReader::Close() {
  FindState* state = static_cast<FindState*>(handle_);
  if (!state) return;
  if (state->find != INVALID_HANDLE_VALUE) ::FindClose(state->find);
  delete state;
  handle_ = nullptr;
}

void MakeDirectory(const std::string& path) {
  if (NamesAStream(path)) return;
  std::wstring wide;
  if (win32::ToWidePath(path, &wide)) (void)::CreateDirectoryW(wide.c_str(), nullptr);
}

bool NamesFoldCase() { return true; }

bool BackslashSeparates() { return true; }

}  // namespace nza::platform
