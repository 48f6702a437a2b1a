/*
 * Collects files as CollectFiles does, but with the file information of each. Scan walks one
 * argument's directory depth first, adding files, links as records of their target text, and
 * directories after what lies below them. A Walk holds the state of one argument, with its caches
 * of owner names; the map of files with several names outlives it, so names met under different
 * arguments can still be paired. After the sort, a last pass marks each later name of a file with
 * the first one, which is why it cannot run earlier.
 */
#include "archive/collect/file_info_collect.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "archive/format/archive_session.h"
#include "platform/platform.h"

namespace nza {

namespace {

using DirectoryId = std::pair<uint64_t, uint64_t>;

bool HasWildcard(const std::string& pattern) { return pattern.find_first_of("*?") != std::string::npos; }

struct Walk {
  bool recursive = false;
  const ExcludedFile* exclude = nullptr;
  std::set<DirectoryId> entered;
  std::vector<FileRecord>* out = nullptr;
  std::vector<CollectionWarning>* warnings = nullptr;
  size_t met = 0;  // records and warnings of this argument
  // Files with more than one name, by path: their identity.
  std::map<std::string, std::pair<uint64_t, uint64_t>>* linked = nullptr;
  // Owner and group names, looked up once per number.
  std::map<uint32_t, std::string> users, groups;

  FileInfo Info(const platform::EntryStatus& status) {
    FileInfo info = InfoOf(status);
    if (info.hasOwner) {
      auto user = users.find(info.uid);
      // Whatever the lookup returns is kept, an empty name included, so a number without a name is
      // not asked for again within this argument.
      if (user == users.end()) user = users.emplace(info.uid, platform::UserName(info.uid)).first;
      auto group = groups.find(info.gid);
      if (group == groups.end()) group = groups.emplace(info.gid, platform::GroupName(info.gid)).first;
      info.user = user->second;
      info.group = group->second;
    }
    return info;
  }

  void Warn(CollectionNote note, const std::string& path) {
    // Counts even when no list is given, and so does Add: met stays 0 only if the argument led to
    // neither a record nor a note.
    ++met;
    if (warnings) warnings->push_back(CollectionWarning{note, path});
  }
  void Add(FileRecord record) {
    ++met;
    out->push_back(std::move(record));
  }
};

// The same rule as in DirScan: "" leads to "x", "/" to "/x" and "src" to "src/x".
std::string PrefixOf(const std::string& directory) {
  if (directory.empty()) return std::string();
  if (directory == "/") return directory;
  return directory + '/';
}

bool IsExcluded(const Walk& w, const std::string& path, uint64_t size) {
  if (!w.exclude || size != w.exclude->size) return false;
  platform::FileIdentity identity;
  return platform::GetPathIdentity(path, &identity) && identity == w.exclude->identity;
}

// Scans one directory; the number of records it added.
size_t Scan(Walk& w, const std::string& directory, const std::string& pattern, bool* opened = nullptr) {
  platform::DirectoryReader reader;
  const bool open = reader.Open(directory.empty() ? std::string(".") : directory);
  // Only the call for the argument itself asks for this; EmptyArgumentNote needs it to tell a
  // missing directory from a pattern without matches.
  if (opened) *opened = open;
  if (!open) return 0;
  const std::string prefix = PrefixOf(directory);
  // The difference at the end counts records of all levels below, not just this one. With an empty
  // b inside a, the scan of b returns 0 and b becomes an entry; the scan of a then returns 1, so a
  // is kept for its information only.
  const size_t before = w.out->size();
  std::string name;
  while (reader.Next(&name)) {
    if (name == "." || name == ".." || !MatchWildcard(pattern, name)) continue;
    const std::string path = prefix + name;
    platform::EntryStatus status;
    if (!platform::GetEntryStatus(path, &status)) {
      w.Warn(CollectionNote::Unreadable, path);
    } else if (status.kind == platform::EntryKind::File) {
      if (IsExcluded(w, path, status.size)) w.Warn(CollectionNote::ArchiveItself, path);
      else {
        // Keyed by the same path that the record carries, since the pass after the sort finds its
        // identity by that path. The archive being written never gets here.
        if (status.linkCount > 1) (*w.linked)[path] = std::make_pair(status.device, status.node);
        w.Add(FileRecord{path, status.size, w.Info(status)});
      }
    } else if (status.kind == platform::EntryKind::Link) {
      FileRecord record{path, 0, w.Info(status)};
      // A link without a usable target is dropped whole, with a note: an empty target and one
      // above kMaxLinkTarget are treated like one that cannot be read.
      if (!platform::ReadLinkTarget(path, &record.info.linkTarget) || record.info.linkTarget.empty() ||
          record.info.linkTarget.size() > kMaxLinkTarget) {
        w.Warn(CollectionNote::Unreadable, path);
        continue;
      }
      // A link's size is the length of its target text: "../lib" gives 6, whatever the size of the
      // file it leads to.
      record.size = record.info.linkTarget.size();
      w.Add(std::move(record));
    } else if (status.kind == platform::EntryKind::Directory) {
      // Passed over without a note; if nothing else is met, the argument ends with
      // DirectoryNeedsR.
      if (!w.recursive) continue;
      // Where links are followed (Windows), a directory met again is skipped.
      platform::PathStatus identity;
      // The identity is recorded before the descent, so a path leading back here finds it taken.
      // If it cannot be read, the directory is scanned without this check.
      if (platform::GetPathStatus(path, &identity) &&
          !w.entered.insert(DirectoryId(identity.device, identity.node)).second) {
        continue;
      }
      // A directory with entries below it is kept in the file-information
      // block only (its record comes after theirs); one without, as an entry.
      FileRecord record{path, 0, w.Info(status)};
      // The record stays a local during the recursive call, which may grow the output vector and
      // move its elements, and joins the list only once the count below it is known.
      if (Scan(w, path, "*") != 0) record.info.infoOnly = true;
      w.Add(std::move(record));
    } else {
      w.Warn(CollectionNote::NotAFile, path);
    }
  }
  return w.out->size() - before;
}

// Why an argument collected nothing.
CollectionNote EmptyArgumentNote(const std::string& argument, const std::string& pattern, bool opened) {
  std::string path = argument;
  std::replace(path.begin(), path.end(), '\\', '/');
  platform::PathStatus status;
  if (platform::GetPathStatus(path, &status) && status.kind == platform::PathKind::Directory) {
    return CollectionNote::DirectoryNeedsR;  // with -r a directory is always an entry or holds some
  }
  return opened && HasWildcard(pattern) ? CollectionNote::MatchesNothing : CollectionNote::NoSuchFile;
}

}  // namespace

FileInfo InfoOf(const platform::EntryStatus& status) {
  FileInfo info;
  const uint16_t type = status.kind == platform::EntryKind::Link        ? kModeLink
                        : status.kind == platform::EntryKind::Directory ? kModeDirectory
                                                                        : kModeRegular;
  // The mask keeps the permission bits with set-user, set-group and sticky, and stops higher bits
  // from changing the type put in beside them.
  info.mode = static_cast<uint16_t>(type | (status.permissions & 07777u));
  // The stored time is unsigned, so a negative one becomes 0 with its nanoseconds cleared; a plain
  // cast would turn -5 into 2^64 - 5.
  info.mtime = status.mtime < 0 ? 0 : static_cast<uint64_t>(status.mtime);
  info.mtimeNs = status.mtime < 0 ? 0 : status.mtimeNs;
  info.hasOwner = status.hasOwner;
  // Only the numbers are set here; the owner and group names come from Walk::Info, which has the
  // caches.
  info.uid = status.uid;
  info.gid = status.gid;
  return info;
}

std::vector<FileRecord> CollectWithInfo(const std::vector<std::string>& arguments, bool recursive,
                                        std::vector<CollectionWarning>* warnings, const ExcludedFile* exclude) {
  std::vector<FileRecord> files;
  std::map<std::string, std::pair<uint64_t, uint64_t>> linked;
  for (const std::string& argument : arguments) {
    std::string directory, pattern;
    SplitPattern(argument, &directory, &pattern);
    Walk w;
    w.recursive = recursive;
    w.exclude = exclude;
    w.out = &files;
    w.warnings = warnings;
    w.linked = &linked;
    platform::PathStatus top;
    if (recursive && platform::GetPathStatus(directory.empty() ? std::string(".") : directory, &top) &&
        top.kind == platform::PathKind::Directory) {
      // Marks the starting directory as entered, so that a path below leading back to it is not
      // walked again.
      w.entered.insert(DirectoryId(top.device, top.node));
    }
    bool opened = false;
    Scan(w, directory, pattern, &opened);
    if (w.met == 0) w.Warn(EmptyArgumentNote(argument, pattern, opened), argument);
  }
  // Fixes which name of a hard-linked file counts as the first, so it has to come before the pass
  // below.
  std::sort(files.begin(), files.end(), CollectedOrderLess);
  // Names of one file (a hard link): each keeps its bytes, and each later
  // one names the first in the stored order.
  std::map<std::pair<uint64_t, uint64_t>, std::string> firstName;
  for (FileRecord& record : files) {
    const auto it = linked.find(record.path);
    if (it == linked.end()) continue;
    // If a.c and b.c share an identity, a.c is inserted and stays unmarked; for b.c the insertion
    // fails and hands back a.c's stored name. A file whose other names were not collected stays
    // unmarked too.
    const auto inserted = firstName.emplace(it->second, ArchiveSession::StoredName(record.path));
    if (!inserted.second) record.info.hardLinkOf = inserted.first->second;
  }
  return files;
}

}  // namespace nza
