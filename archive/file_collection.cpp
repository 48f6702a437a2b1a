/*
 * Turns each argument into a directory and a name pattern, scans that directory, and gathers the
 * matching files of all arguments into one list. SplitPattern runs first; its directory feeds a
 * DirScan and its pattern goes to Collect, which calls itself with "*" for matching
 * subdirectories. One Collection per argument is passed down that recursion, carrying the output
 * list and the directories entered so far. Sorting waits until every argument is done.
 */
#include "archive/file_collection.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

namespace nza {

namespace {

bool IsDriveForm(const std::string& text) { return text.size() >= 2 && text[1] == ':'; }

using DirectoryId = std::pair<uint64_t, uint64_t>;

struct Collection {
  bool recursive = false;
  std::set<DirectoryId> entered;  // directories already scanned for this argument
  std::vector<FileRecord>* out = nullptr;
};

// The pattern limits directories too: with recursion, *.txt enters only subdirectories whose own
// names match, and takes everything below those.
void Collect(Collection& c, DirScan& scan, const std::string& pattern) {
  while (scan.Next()) {
    if (!MatchWildcard(pattern, scan.name)) continue;
    if (scan.status.kind == platform::PathKind::File) {
      c.out->push_back(FileRecord{scan.path, scan.status.size});
    } else if (scan.status.kind == platform::PathKind::Directory && c.recursive && scan.name != "." &&
               scan.name != "..") {
      // A link back to a directory already scanned would repeat it, or never end.
      if (!c.entered.insert(DirectoryId(scan.status.device, scan.status.node)).second) continue;
      DirScan inner(scan.path);
      Collect(c, inner, "*");
    }
  }
}

}  // namespace

void SplitPattern(const std::string& argument, std::string* directory, std::string* pattern) {
  std::string dir = argument;
  std::replace(dir.begin(), dir.end(), '\\', '/');
  if (dir == "." || dir == "..") dir += "/*";
  const size_t slash = dir.rfind('/');
  bool hasCut = slash != std::string::npos;
  size_t cut = hasCut ? slash : 0;
  if (IsDriveForm(dir)) {
    if (hasCut && cut == 2) {
      // Cutting C:/x at its slash would leave C:, the drive's current directory rather than its
      // root; with /. added the result is C:/. and x.
      dir.insert(dir.begin() + 2, {'/', '.'});  // C:/x -> C:/./x
      cut = 4;
    } else if (!hasCut) {
      const std::string tail = dir.substr(2);
      // C:.. names a directory, so the cut falls after it and the pattern becomes *; C:x is cut
      // after the colon and gives C:. and x.
      cut = (tail == "." || tail == "..") ? dir.size() : 2;
      dir.insert(dir.begin() + 2, '.');  // C:x -> C:.x, C:.. -> C:...
      hasCut = true;
    }
  }
  std::string pat;
  if (!hasCut) {
    pat = dir;
    dir.clear();
  } else {
    pat = cut + 1 <= dir.size() ? dir.substr(cut + 1) : std::string();
    dir = cut == 0 ? dir.substr(0, 1) : dir.substr(0, cut);
  }
  if (dir.size() == 2 && dir[1] == ':') dir += '.';
  if (pat.empty()) pat.push_back('*');
  *directory = std::move(dir);
  *pattern = std::move(pat);
}

bool MatchWildcard(const std::string& pattern, const std::string& text) {
  // match[t] tells whether pattern[p..] matches text[t..], computed for p from
  // the end backwards; this follows the recursive definition without its
  // exponential cost on patterns with many '*'.
  const size_t m = pattern.size();
  const size_t n = text.size();
  std::vector<uint8_t> next(n + 1, 0), cur(n + 1, 0);
  next[n] = 1;  // empty pattern matches only the used-up text
  // Each round builds the row for p from next, the row for p + 1, so two rows are enough.
  for (size_t p = m; p-- > 0;) {
    if (pattern[p] == '*') {
      // Any later position of the text (not its end), or nothing after the '*'.
      uint8_t any = 0;
      // So a* matches a, but a** does not: its first star meets the used-up text without being
      // last.
      cur[n] = (p + 1 == m) ? 1 : 0;
      for (size_t t = n; t-- > 0;) {
        any |= next[t];
        cur[t] = (any || p + 1 == m) ? 1 : 0;
      }
    } else {
      cur[n] = 0;
      for (size_t t = 0; t < n; ++t) cur[t] = ((pattern[p] == '?' || pattern[p] == text[t]) && next[t + 1]) ? 1 : 0;
    }
    std::swap(cur, next);
  }
  return next[0] != 0;
}

bool ExtensionLess(const FileRecord& a, const FileRecord& b) {
  auto key = [](const std::string& path) {
    const size_t dot = path.rfind('.');
    std::string_view all(path);
    return dot == std::string::npos ? all : all.substr(dot + 1);
  };
  const std::string_view ka = key(a.path);
  const std::string_view kb = key(b.path);
  const size_t common = std::min(ka.size(), kb.size());
  const int c = common ? std::memcmp(ka.data(), kb.data(), common) : 0;
  // When one key begins the other, the shorter goes first: c before cpp.
  return c != 0 ? c < 0 : ka.size() < kb.size();
}

DirScan::DirScan(const std::string& directory) {
  open_ = reader_.Open(directory.empty() ? std::string(".") : directory);
  // The current directory is opened as "." but adds no prefix, so its files are listed as x, not
  // ./x.
  if (directory.empty()) prefix.clear();
  else if (directory == "/") prefix.assign(1, '/');
  else prefix = directory + '/';
}

bool DirScan::Next() {
  while (open_) {
    if (!reader_.Next(&name)) {
      reader_.Close();
      open_ = false;
      break;
    }
    path = prefix + name;
    if (platform::GetPathStatus(path, &status)) return true;
  }
  return false;
}

std::vector<FileRecord> CollectFiles(const std::vector<std::string>& arguments, bool recursive) {
  std::vector<FileRecord> files;
  for (const std::string& argument : arguments) {
    std::string directory, pattern;
    SplitPattern(argument, &directory, &pattern);
    Collection c;
    c.recursive = recursive;
    c.out = &files;
    platform::PathStatus top;
    if (recursive && platform::GetPathStatus(directory.empty() ? std::string(".") : directory, &top) &&
        top.kind == platform::PathKind::Directory) {
      // The starting directory counts as entered, so a link below it that leads back is not
      // followed.
      c.entered.insert(DirectoryId(top.device, top.node));
    }
    DirScan scan(directory);
    Collect(c, scan, pattern);
  }
  std::sort(files.begin(), files.end(), ExtensionLess);
  return files;
}

}  // namespace nza
