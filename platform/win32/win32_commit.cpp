// Committing files through the Win32 API: FlushFileBuffers, the temporary
// file beside an archive and MoveFileEx over it, file stamps and the
// system's error texts.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace nza::platform {

namespace {

HANDLE Handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

int64_t Ticks(const LARGE_INTEGER& t) { return static_cast<int64_t>(t.QuadPart); }

}  // namespace

bool SyncFile(FileHandle file) { return file != kNoFile && ::FlushFileBuffers(Handle(file)) != 0; }

// Does nothing and reports success; the wait for the disk is asked for in RenameOver instead, by
// MOVEFILE_WRITE_THROUGH.
bool SyncDirectoryOf(const std::string&) { return true; }

// Appends the process number and a counter to path, so "a.nza" in process 1234 first tries
// "a.nza.1234-0.tmp". The name stays in the directory of path, so RenameOver can later move it
// within one volume. *created is set only on success.
FileHandle CreateBeside(const std::string& path, std::string* created) {
  // Kept across calls: every attempt uses up a number, whether it succeeds or not.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%lu-%u.tmp", static_cast<unsigned long>(::GetCurrentProcessId()),
                  counter++);
    const std::string name = path + suffix;
    std::wstring wide;
    if (!win32::ToWidePath(name, &wide)) return kNoFile;
    // CREATE_NEW fails on an existing name, so no other file is opened or cut. Delete sharing
    // permits a rename or removal while this handle is open.
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      *created = name;
      return reinterpret_cast<FileHandle>(h);
    }
    // Only a taken name is worth another number. A missing directory, for example, would fail the
    // same way each time.
    if (::GetLastError() != ERROR_FILE_EXISTS) return kNoFile;
  }
  return kNoFile;
}

bool RenameOver(const std::string& from, const std::string& to) {
  std::wstring wideFrom;
  std::wstring wideTo;
  if (!win32::ToWidePath(from, &wideFrom) || !win32::ToWidePath(to, &wideTo)) return false;
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
  return ::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool RenameReplacesOpenFiles() { return false; }

std::string FollowLinks(const std::string& path) { return path; }

bool CopyPermissions(const std::string&, FileHandle) { return true; }

// The times stay raw 100 ns ticks from 1601, not Unix seconds, so compare them only with other
// stamps made here. On false the stamp is left untouched.
bool GetFileStamp(FileHandle file, FileStamp* stamp) {
  FILE_BASIC_INFO basic;
  LARGE_INTEGER size;
  if (file == kNoFile || !::GetFileInformationByHandleEx(Handle(file), FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileSizeEx(Handle(file), &size)) {
    return false;
  }
  stamp->size = size.QuadPart < 0 ? 0 : static_cast<uint64_t>(size.QuadPart);
  stamp->modified = Ticks(basic.LastWriteTime);
  // ChangeTime also moves when only attributes change, which LastWriteTime does not show.
  stamp->changed = Ticks(basic.ChangeTime);
  return true;
}

// Call it directly after the failed call: a later system call on the same thread may replace the
// value.
int LastSystemError() { return static_cast<int>(::GetLastError()); }

std::string SystemErrorText(int error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores the address of its own buffer in text, hence the cast
  // and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, since no
  // arguments are passed.
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0,
                                   nullptr);
  std::string utf8;
  if (n > 0 && text) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
      utf8.resize(static_cast<size_t>(bytes));
      ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), utf8.data(), bytes, nullptr, nullptr);
    }
  }
  if (text) ::LocalFree(text);
  // The system's text ends in a full stop and a line break.
  while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ' || utf8.back() == '.')) {
    utf8.pop_back();
  }
  // A number the system has no text for still gives a message, such as "error 12345".
  if (utf8.empty()) {
    char fallback[32];
    std::snprintf(fallback, sizeof fallback, "error %d", error);
    utf8 = fallback;
  }
  return utf8;
}

}  // namespace nza::platform
