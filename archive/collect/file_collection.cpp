/*
 * Turns name arguments into one sorted list of files. CollectFiles has SplitPattern cut each
 * argument into a directory and a pattern, opens a DirScan on the directory and hands it to
 * Collect, which keeps the entries that pass MatchWildcard and calls itself with "*" for
 * subdirectories. Each argument gets a fresh Collection, so the set of entered directories and the
 * count of things met start anew, while the output and the warnings run on through all arguments.
 * Sorting comes last, over everything together.
 */
#include "archive/collect/file_collection.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

namespace nza {

namespace {

bool IsDriveForm(const std::string& text) { return text.size() >= 2 && text[1] == ':'; }

using DirectoryId = std::pair<uint64_t, uint64_t>;

bool HasWildcard(const std::string& pattern) { return pattern.find_first_of("*?") != std::string::npos; }

struct Collection {
  bool recursive = false;
  const ExcludedFile* exclude = nullptr;
  std::set<DirectoryId> entered;  // directories already scanned for this argument
  std::vector<FileRecord>* out = nullptr;
  std::vector<CollectionWarning>* warnings = nullptr;
  size_t met = 0;  // files collected and entries warned about, for this argument

  void Warn(CollectionNote note, const std::string& path) {
    // Counted before the list is looked at: an argument whose one match was passed over has met
    // something, so CollectFiles adds no second note about it.
    ++met;
    if (warnings) warnings->push_back(CollectionWarning{note, path});
  }
};

bool IsExcluded(const Collection& c, const DirScan& scan) {
  // Only an entry of exactly the archive's size costs an identity lookup; a lookup that fails
  // leaves the entry in the collection.
  if (!c.exclude || scan.status.size != c.exclude->size) return false;
  platform::FileIdentity identity;
  return platform::GetPathIdentity(scan.path, &identity) && identity == c.exclude->identity;
}

// named: the scan is an argument's own level and its pattern has no
// wildcard, so a matching entry is the one the command line names.
void Collect(Collection& c, DirScan& scan, const std::string& pattern, bool named) {
  while (scan.Next()) {
    // The name is tested before the status, so an unreadable entry that the pattern does not
    // select gives no warning.
    if (!MatchWildcard(pattern, scan.name)) continue;
    const bool dots = scan.name == "." || scan.name == "..";
    if (!scan.known) {
      if (!dots) c.Warn(CollectionNote::Unreadable, scan.path);
    } else if (scan.status.kind == platform::PathKind::File) {
      if (IsExcluded(c, scan)) {
        c.Warn(CollectionNote::ArchiveItself, scan.path);
      } else {
        ++c.met;
        c.out->push_back(FileRecord{scan.path, scan.status.size});
      }
    } else if (scan.status.kind == platform::PathKind::Directory) {
      // Without recursion a matching directory leaves met untouched, which lets EmptyArgumentNote
      // answer DirectoryNeedsR. The test for dots keeps ".." from leading the walk up into the
      // parent.
      if (!c.recursive || dots) continue;
      // A link met on the way down is not followed: the directory it leads to
      // is stored under its own path, when it lies in the tree at all.
      if (scan.status.link && !named) {
        c.Warn(CollectionNote::DirectoryLink, scan.path);
        continue;
      }
      // A directory reached again would repeat it, or never end.
      if (!c.entered.insert(DirectoryId(scan.status.device, scan.status.node)).second) continue;
      // The outer scan stays open while the inner one runs, so a walk holds one open directory per
      // level of depth.
      DirScan inner(scan.path);
      Collect(c, inner, "*", false);
    } else {
      c.Warn(CollectionNote::NotAFile, scan.path);
    }
  }
}

// Why an argument collected nothing.
CollectionNote EmptyArgumentNote(const std::string& argument, const std::string& pattern, bool scanOpened,
                                 bool recursive) {
  std::string path = argument;
  std::replace(path.begin(), path.end(), '\\', '/');
  platform::PathStatus status;
  // The whole argument is looked up, not its split parts: "src" splits into an empty directory and
  // the pattern "src", yet it may itself be a directory.
  if (platform::GetPathStatus(path, &status) && status.kind == platform::PathKind::Directory) {
    return recursive ? CollectionNote::EmptyDirectory : CollectionNote::DirectoryNeedsR;
  }
  if (!scanOpened) return CollectionNote::NoSuchFile;
  return HasWildcard(pattern) ? CollectionNote::MatchesNothing : CollectionNote::NoSuchFile;
}

}  // namespace

void SplitPattern(const std::string& argument, std::string* directory, std::string* pattern) {
  std::string dir = argument;
  std::replace(dir.begin(), dir.end(), '\\', '/');
  if (dir == "." || dir == "..") dir += "/*";
  const size_t slash = dir.rfind('/');
  bool hasCut = slash != std::string::npos;
  size_t cut = hasCut ? slash : 0;
  // The inserted '.' gives the drive forms a directory part that can be cut off: "C:/x" becomes
  // "C:/./x" and is cut at 4 into "C:/." and "x", so the root is not mistaken for the drive's
  // current directory.
  if (IsDriveForm(dir)) {
    if (hasCut && cut == 2) {
      dir.insert(dir.begin() + 2, {'/', '.'});  // C:/x -> C:/./x
      cut = 4;
    } else if (!hasCut) {
      const std::string tail = dir.substr(2);
      // For "C:.." the cut is 4, taken before the insertion; in "C:..." that leaves "C:.." as the
      // directory and an empty pattern, later "*". For "C:x" the cut is 2, where the '.' then
      // stands in place of a slash.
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
    // A cut at 0 means the root: "/etc" must keep "/", since an empty directory would mean the
    // current one.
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
  // At the start of each round, next is the row for pattern[p+1..] and cur receives the row for p.
  // Two rows suffice, and the time grows with m times n.
  next[n] = 1;  // empty pattern matches only the used-up text
  for (size_t p = m; p-- > 0;) {
    if (pattern[p] == '*') {
      // Any later position of the text (not its end), or nothing after the '*'.
      uint8_t any = 0;
      cur[n] = (p + 1 == m) ? 1 : 0;
      for (size_t t = n; t-- > 0;) {
        // Position t itself counts too, so '*' can stand for no character: with "a*b" and "ab" the
        // row for "b" is 0,1,0, the '*' turns it into 1,1,0, and 'a' then finds next[1] set.
        // next[n] is left out, so "a**" does not match "a".
        any |= next[t];
        cur[t] = (any || p + 1 == m) ? 1 : 0;
      }
    } else {
      cur[n] = 0;
      for (size_t t = 0; t < n; ++t) cur[t] = ((pattern[p] == '?' || pattern[p] == text[t]) && next[t + 1]) ? 1 : 0;
    }
    // Both branches write all n + 1 cells, so nothing left over from the older row can show
    // through.
    std::swap(cur, next);
  }
  return next[0] != 0;
}

bool ExtensionLess(const FileRecord& a, const FileRecord& b) {
  auto key = [](const std::string& path) {
    // The last dot of the whole path counts, even one in a directory name: "a.d/make" has the key
    // "d/make".
    const size_t dot = path.rfind('.');
    std::string_view all(path);
    return dot == std::string::npos ? all : all.substr(dot + 1);
  };
  const std::string_view ka = key(a.path);
  const std::string_view kb = key(b.path);
  const size_t common = std::min(ka.size(), kb.size());
  const int c = common ? std::memcmp(ka.data(), kb.data(), common) : 0;
  // When one key begins the other, the shorter goes first: "c" before "cpp".
  return c != 0 ? c < 0 : ka.size() < kb.size();
}

bool CollectedOrderLess(const FileRecord& a, const FileRecord& b) {
  // Neither key less than the other means equal keys; only then do the paths decide, so two
  // records tie only when their paths are identical.
  if (ExtensionLess(a, b)) return true;
  if (ExtensionLess(b, a)) return false;
  const size_t common = std::min(a.path.size(), b.path.size());
  const int c = common ? std::memcmp(a.path.data(), b.path.data(), common) : 0;
  return c != 0 ? c < 0 : a.path.size() < b.path.size();
}

DirScan::DirScan(const std::string& directory) {
  open_ = reader_.Open(directory.empty() ? std::string(".") : directory);
  // An empty directory is opened as "." but adds no prefix, so paths read "x" and not "./x"; the
  // root adds one slash, not two.
  if (directory.empty()) prefix.clear();
  else if (directory == "/") prefix.assign(1, '/');
  else prefix = directory + '/';
}

bool DirScan::Next() {
  if (!open_) return false;
  if (!reader_.Next(&name)) {
    // The end closes the reader and clears open_, so further calls return false and IsOpen no
    // longer tells whether the directory could be opened.
    reader_.Close();
    open_ = false;
    return false;
  }
  path = prefix + name;
  // status may be relied on only when known is true, which Collect tests first.
  known = platform::GetPathStatus(path, &status);
  return true;
}

std::vector<FileRecord> CollectFiles(const std::vector<std::string>& arguments, bool recursive,
                                     std::vector<CollectionWarning>* warnings, const ExcludedFile* exclude) {
  std::vector<FileRecord> files;
  for (const std::string& argument : arguments) {
    std::string directory, pattern;
    SplitPattern(argument, &directory, &pattern);
    Collection c;
    c.recursive = recursive;
    c.exclude = exclude;
    c.out = &files;
    c.warnings = warnings;
    platform::PathStatus top;
    if (recursive && platform::GetPathStatus(directory.empty() ? std::string(".") : directory, &top) &&
        top.kind == platform::PathKind::Directory) {
      // The starting directory counts as entered, so a named link that leads back to it is not
      // scanned as a second copy.
      c.entered.insert(DirectoryId(top.device, top.node));
    }
    DirScan scan(directory);
    // Must be read before Collect, which runs the scan to its end and so leaves IsOpen false.
    const bool opened = scan.IsOpen();
    Collect(c, scan, pattern, !HasWildcard(pattern));
    if (c.met == 0) c.Warn(EmptyArgumentNote(argument, pattern, opened, recursive), argument);
  }
  std::sort(files.begin(), files.end(), CollectedOrderLess);
  return files;
}

const char* CollectionNoteText(CollectionNote note) {
  switch (note) {
    case CollectionNote::NoSuchFile: return "no such file";
    case CollectionNote::MatchesNothing: return "matches no file";
    case CollectionNote::DirectoryNeedsR: return "a directory: use -r";
    case CollectionNote::EmptyDirectory: return "a directory that holds no file";
    case CollectionNote::DirectoryLink: return "a link to a directory, not followed";
    case CollectionNote::NotAFile: return "neither a file nor a directory, skipped";
    case CollectionNote::Unreadable: return "cannot be read, skipped";
    case CollectionNote::ArchiveItself: return "the archive being written, skipped";
  }
  // Reached only by a value outside the enumeration; callers still get a printable string.
  return "";
}

}  // namespace nza
