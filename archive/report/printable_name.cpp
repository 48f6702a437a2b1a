#include "archive/report/printable_name.h"

#include <vector>

namespace nza {

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool InC1Range(unsigned char c) { return c >= 0x80 && c <= 0x9F; }
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at name[i], or 0.
size_t Utf8Length(std::string_view name, size_t i) {
  const unsigned char lead = static_cast<unsigned char>(name[i]);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (name.size() - i < length) return 0;
  const unsigned char second = static_cast<unsigned char>(name[i + 1]);
  if (second < low || second > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (!IsContinuation(static_cast<unsigned char>(name[i + k]))) return 0;
  }
  return length;
}

// Which bytes of the name are shown as escapes: C0 controls and DEL; the C1
// controls U+0080 to U+009F, both bytes of their UTF-8 form; and bytes 0x80
// to 0x9F outside well-formed UTF-8, which terminals may take as C1 controls
// (0x9B as CSI). Every other byte, well-formed UTF-8 included, is shown as
// it is.
std::vector<bool> EscapedBytes(std::string_view name) {
  std::vector<bool> escaped(name.size(), false);
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      escaped[i] = IsControl(c);
      ++i;
      continue;
    }
    const size_t length = Utf8Length(name, i);
    if (length == 0) {
      escaped[i] = InC1Range(c);
      ++i;
      continue;
    }
    if (c == 0xC2 && InC1Range(static_cast<unsigned char>(name[i + 1]))) escaped[i] = escaped[i + 1] = true;
    i += length;
  }
  return escaped;
}

}  // namespace

std::string PrintableName(std::string_view name) {
  bool plain = true;
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    plain = plain && !IsControl(u) && !InC1Range(u);
  }
  if (plain) return std::string(name);
  const std::vector<bool> escaped = EscapedBytes(name);
  bool any = false;
  for (const bool e : escaped) any = any || e;
  // Bytes 0x80 to 0x9F inside well-formed UTF-8 alone: shown as they are.
  if (!any) return std::string(name);
  // A backslash followed by c would be read as the start of an escape.
  const auto startsEscape = [&](size_t i) {
    const char c = name[i];
    return c == '\\' || c == 'n' || c == 'r' || c == 't' || c == 'x' || escaped[i];
  };
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(name.size() + 8);
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '\\') {
      out += (i + 1 < name.size() && startsEscape(i + 1)) ? "\\\\" : "\\";
    } else if (!escaped[i]) {
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace nza
