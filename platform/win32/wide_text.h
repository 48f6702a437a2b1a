// Text conversion at the Win32 boundary. The program keeps paths and messages
// as UTF-8 with '/' separators; the wide ("W") API wants UTF-16.
#pragma once

#include <string>

namespace nza::platform::win32 {

// Converts program text to UTF-16. Text that is not valid UTF-8 (for example a
// name stored by a program that used the system's code page) is converted
// from the system code page instead. False for text that holds a NUL byte or
// cannot be converted at all.
bool ToWide(const std::string& text, std::wstring* wide);

// Converts UTF-16 from the system to UTF-8 (unpaired surrogates become U+FFFD).
std::string ToUtf8(const wchar_t* wide, size_t length);
std::string ToUtf8(const std::wstring& wide);

// ToWide for a path handed to the file API. A path too long for the classic
// limit of 260 characters is made absolute and given the "\\?\" prefix, under
// which the system takes paths of up to 32767 characters.
bool ToWidePath(const std::string& path, std::wstring* wide);

}  // namespace nza::platform::win32
