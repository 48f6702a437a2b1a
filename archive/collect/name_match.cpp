#include "archive/collect/name_match.h"

#include <algorithm>

namespace nza {

bool MatchName(const std::string& pattern, const std::string& name) {
  const size_t m = pattern.size();
  const size_t n = name.size();
  size_t p = 0, t = 0;
  // Up to the first '*' every character must match exactly (or be '?').
  while (t < n && (p >= m || pattern[p] != '*')) {
    if (p >= m || (pattern[p] != name[t] && pattern[p] != '?')) return false;
    ++p;
    ++t;
  }
  // From there on: remember the position after the last '*' and retry one
  // name character further each time the rest fails.
  size_t starP = 0, starT = 0;
  while (t < n) {
    if (p < m && pattern[p] == '*') {
      if (++p == m) return true;
      starP = p;
      starT = t + 1;
    } else if (p < m && (pattern[p] == name[t] || pattern[p] == '?' || (pattern[p] == '\\' && name[t] == '/') ||
                         (pattern[p] == '/' && name[t] == '\\'))) {
      ++p;
      ++t;
    } else {
      p = starP;
      t = starT++;
    }
  }
  while (p < m && pattern[p] == '*') ++p;
  return p == m;
}

bool SelectsName(const std::string& pattern, const std::string& name) {
  if (MatchName(pattern, name)) return true;
  if (pattern.empty() || pattern.find_first_of("*?") != std::string::npos) return false;
  // Stored names use '/'; a directory typed with '\\' names the same one.
  std::string directory = pattern;
  std::replace(directory.begin(), directory.end(), '\\', '/');
  if (directory.back() != '/') directory += '/';
  return name.size() > directory.size() && name.compare(0, directory.size(), directory) == 0;
}

}  // namespace nza
