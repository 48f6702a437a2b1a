// Names as they are shown on the console. A name read from an archive or met
// on disk may hold control characters (a carriage return, an escape sequence)
// that would rewrite what the terminal shows; those are printed as visible
// escapes instead.
#pragma once

#include <string>
#include <string_view>

namespace nza {

// The name unchanged when it holds no control character: bytes 0x00 to 0x1F
// and 0x7F, the C1 controls U+0080 to U+009F (the UTF-8 bytes C2 80 to C2
// 9F), and bytes 0x80 to 0x9F that are not part of well-formed UTF-8 (a
// terminal may take 0x9B for CSI). Otherwise every such byte becomes an
// escape: \t, \n and \r for tab, line feed and carriage return, \xHH (two
// lower-case hex digits) for the others, each byte of a C1 control alike;
// and a backslash of the name is doubled where it would otherwise read as
// the start of an escape: before another backslash, before n, r, t or x, and
// before a byte that is escaped. Well-formed UTF-8 of other characters,
// whatever its continuation bytes, prints as it is.
std::string PrintableName(std::string_view name);

}  // namespace nza
