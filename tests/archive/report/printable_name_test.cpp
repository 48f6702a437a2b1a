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
  };
  for (const Case& c : cases) EXPECT_EQ(PrintableName(c.name), c.shown) << c.shown;
}

}  // namespace
}  // namespace nza
