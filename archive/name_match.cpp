#include "archive/name_match.h"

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

}  // namespace nza
