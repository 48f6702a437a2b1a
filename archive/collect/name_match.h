// Matching stored names against the patterns of the list, extract and test commands.
#pragma once

#include <string>

namespace nza {

// Case-sensitive; '*' any run, '?' one character. After the first '*' a '\'
// in the pattern also matches a '/' in the name and the other way round.
bool MatchName(const std::string& pattern, const std::string& name);

// The selection of extraction and testing: MatchName, or, for a pattern
// without wildcards, a name below the directory the pattern names
// ("home/Documents" or "home/Documents/" selects home/Documents/a/b.txt,
// as "home/Documents/*" does).
bool SelectsName(const std::string& pattern, const std::string& name);

}  // namespace nza
