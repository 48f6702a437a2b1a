// Processor count, physical memory and scratch files through the Win32 API.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/platform.h"

namespace nza::platform {

unsigned CoreCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    // Each step clears the lowest set bit, so the loop runs once per processor in the mask: 1011
    // goes to 1010, 1000, 0 and gives 3.
    for (DWORD_PTR m = process; m != 0; m &= m - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

uint64_t PhysicalMemoryBytes() {
  MEMORYSTATUSEX status;
  // The call fails unless the length is filled in first.
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys;
}

FileHandle CreateScratchFile() {
  wchar_t directory[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, directory);
  // A result above MAX_PATH is the size needed, not a path length.
  if (n == 0 || n > MAX_PATH) return kNoFile;
  wchar_t path[MAX_PATH + 1];
  if (::GetTempFileNameW(directory, L"nza", 0, path) == 0) return kNoFile;
  // GetTempFileNameW has already created the file to reserve its name, so this opens it again,
  // unshared, and closing the handle deletes it. If the open fails, the file has to be removed
  // explicitly.
  const HANDLE h = ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ::DeleteFileW(path);
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(h);
}

}  // namespace nza::platform
