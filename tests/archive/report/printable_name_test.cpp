#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "archive/report/printable_name.h"

namespace nza {
namespace {

TEST(PrintableName, ControlCharactersBecomeVisibleEscapes) {
  using namespace std::string_literals;
  struct Case {
    std::string name, shown;
  };
  const std::vector<Case> cases = {
      // Names without control characters print exactly as they are, backslashes too.
      {"docs/a.txt", "docs/a.txt"},
      {"dir\\name\\x41", "dir\\name\\x41"},
      {"\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt"},  // UTF-8 is not a control character
      {"", ""},
      // The short forms, hex for every other C0 byte and for DEL.
      {"a\nb", "a\\nb"},
      {"a\rb\tc", "a\\rb\\tc"},
      {"evil\x1b[2J", "evil\\x1b[2J"},
      {"\0z"s, "\\x00z"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      // In an escaped name a backslash is doubled only where it would start an escape.
      {"\\n\n", "\\\\n\\n"},
      {"\\x1b\x1b", "\\\\x1b\\x1b"},
      {"\\\\\r", "\\\\\\\\\\r"},  // two backslashes, each before what would start an escape
      {"a\\b\r", "a\\b\\r"},
      {"end\r\\", "end\\r\\"},
      {"\\\n", "\\\\\\n"},  // a backslash before a control character
      // C1 controls: the code points U+0080..U+009F, both bytes escaped.
      {"a\xC2\x9B" "2J", "a\\xc2\\x9b2J"},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\\xc2\\x80\\xc2\\x9f\xC2\xA0"},  // U+00A0 is no control
      // Bytes 0x80..0x9F outside well-formed UTF-8 are escaped; other stray bytes are not.
      {"csi\x9B" "2J", "csi\\x9b2J"},
      {"\xFF\xA0\x85", "\xFF\xA0\\x85"},
      {"\xE2\x9B" "x", "\xE2\\x9bx"},  // a cut sequence: its 0x9B stands alone
      {"\\\x9B", "\\\\\\x9b"},  // a backslash before an escaped byte is doubled
      // Well-formed UTF-8 whose continuation bytes lie in 0x80..0x9F prints as it is.
      {"\xC3\x9B\xE2\x80\x94\xE3\x81\x82\xF0\x9F\x98\x80", "\xC3\x9B\xE2\x80\x94\xE3\x81\x82\xF0\x9F\x98\x80"},
      {"\\x\xC3\x9B", "\\x\xC3\x9B"},
      {"\xED\x9F\xBF\xF4\x8F\xBF\xBF", "\xED\x9F\xBF\xF4\x8F\xBF\xBF"},
      // Forms UTF-8 does not allow leave their 0x80..0x9F bytes alone, escaped.
      {"\xC0\x80\xED\xA0\x80", "\xC0\\x80\xED\xA0\\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintableName(c.name), c.shown) << c.shown;
}

}  // namespace
}  // namespace nza
