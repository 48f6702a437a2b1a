#include "archive/report/printable_name.h"

namespace nza {

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// A backslash followed by c would be read as the start of an escape.
bool StartsEscape(unsigned char c) { return c == '\\' || c == 'n' || c == 'r' || c == 't' || c == 'x' || IsControl(c); }

}  // namespace

std::string PrintableName(std::string_view name) {
  bool plain = true;
  for (const char c : name) plain = plain && !IsControl(static_cast<unsigned char>(c));
  if (plain) return std::string(name);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(name.size() + 8);
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '\\') {
      out += (i + 1 < name.size() && StartsEscape(static_cast<unsigned char>(name[i + 1]))) ? "\\\\" : "\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (IsControl(c)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace nza
