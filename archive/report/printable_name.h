// Names as they are shown on the console. A name read from an archive or met
// on disk may hold control characters (a carriage return, an escape sequence)
// that would rewrite what the terminal shows; those are printed as visible
// escapes instead.
#pragma once

#include <string>
#include <string_view>

namespace nza {

// The name unchanged when it holds no control character (bytes 0x00 to 0x1F
// and 0x7F). Otherwise every such byte becomes an escape: \t, \n and \r for
// tab, line feed and carriage return, \xHH (two lower-case hex digits) for
// the others; and a backslash of the name is doubled where it would
// otherwise read as the start of an escape: before another backslash, before
// n, r, t or x, and before a control character.
std::string PrintableName(std::string_view name);

}  // namespace nza
