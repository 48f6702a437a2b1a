// UTF-8 / UTF-16 conversion and long-path handling for the Win32 layer.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/win32/wide_text.h"

#include <climits>
#include <cstring>

namespace nza::platform::win32 {

namespace {

bool Convert(UINT codePage, DWORD flags, const std::string& text, std::wstring* wide) {
  const int n = ::MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return false;
  wide->resize(static_cast<size_t>(n));
  return ::MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide->data(), n) == n;
}

// Paths at or above this length go through the "\\?\" form. CreateDirectoryW
// stops at 248 characters (room for an 8.3 name), so that is the bound.
constexpr size_t kClassicPathLimit = 248;

bool HasPrefix(const std::wstring& s, const wchar_t* prefix) {
  const size_t n = std::wcslen(prefix);
  return s.size() >= n && s.compare(0, n, prefix) == 0;
}

}  // namespace

bool ToWide(const std::string& text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<size_t>(INT_MAX) || std::memchr(text.data(), 0, text.size())) return false;
  if (Convert(CP_UTF8, MB_ERR_INVALID_CHARS, text, wide)) return true;
  return Convert(CP_ACP, 0, text, wide);
}

std::string ToUtf8(const wchar_t* wide, size_t length) {
  std::string out;
  if (length == 0 || length > static_cast<size_t>(INT_MAX)) return out;
  const int w = static_cast<int>(length);
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, w, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  if (::WideCharToMultiByte(CP_UTF8, 0, wide, w, out.data(), n, nullptr, nullptr) != n) out.clear();
  return out;
}

std::string ToUtf8(const std::wstring& wide) { return ToUtf8(wide.data(), wide.size()); }

bool ToWidePath(const std::string& path, std::wstring* wide) {
  if (!ToWide(path, wide)) return false;
  if (wide->size() < kClassicPathLimit || HasPrefix(*wide, L"\\\\?\\") || HasPrefix(*wide, L"\\\\.\\")) return true;
  // The prefixed form takes the path literally: make it absolute, with
  // backslashes and without "." and ".." components, first.
  const DWORD need = ::GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
  if (need == 0) return true;  // leave it to the call to fail
  std::wstring full(need, L'\0');
  const DWORD got = ::GetFullPathNameW(wide->c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return true;
  full.resize(got);
  if (HasPrefix(full, L"\\\\")) {
    *wide = L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\x -> \\?\UNC\server\share\x
  } else {
    *wide = L"\\\\?\\" + full;
  }
  return true;
}

}  // namespace nza::platform::win32
