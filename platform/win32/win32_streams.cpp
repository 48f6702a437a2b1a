// Standard input and output as files, and named temporary files, through the
// Win32 API: what the pipes of c -si, x -so and an archive read from "-" use.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace nza::platform {

namespace {

FileHandle StandardHandle(DWORD which, std::FILE* stream) {
  // The bytes go through the handle itself; the C library's stream is put in
  // binary mode too, so that nothing it still writes is translated.
  (void)::_setmode(::_fileno(stream), _O_BINARY);
  const HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return kNoFile;
  return reinterpret_cast<FileHandle>(h);
}

}  // namespace

FileHandle CreateTemporaryFile(const std::string& directory, std::string* path) {
  std::wstring wide;
  if (!win32::ToWide(directory.empty() ? std::string(".") : directory, &wide)) return kNoFile;
  wchar_t name[MAX_PATH + 1];
  // GetTempFileNameW creates the file under a name of its own choice.
  if (::GetTempFileNameW(wide.c_str(), L"nza", 0, name) == 0) return kNoFile;
  const HANDLE h = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ::DeleteFileW(name);
    return kNoFile;
  }
  *path = win32::ToUtf8(name, wcslen(name));
  return reinterpret_cast<FileHandle>(h);
}

FileHandle StandardInput() { return StandardHandle(STD_INPUT_HANDLE, stdin); }

FileHandle StandardOutput() { return StandardHandle(STD_OUTPUT_HANDLE, stdout); }

bool IsTerminal(FileHandle file) {
  DWORD mode = 0;
  return file != kNoFile && ::GetConsoleMode(reinterpret_cast<HANDLE>(file), &mode) != 0;
}

}  // namespace nza::platform
