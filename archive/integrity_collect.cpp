/*
 * Turns command arguments into one sorted list of records for files, links and directories with
 * nothing stored below them. CollectWithInfo splits each argument into a directory and a pattern
 * and gives it a fresh Walk. Scan then recurses through that Walk, appending to the one vector
 * that the arguments share. InfoOf converts the platform's status into the stored mode and time.
 */
#include "archive/integrity_collect.h"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/file_info.h"
#include "platform/platform.h"

namespace nza {

namespace {

using DirectoryId = std::pair<uint64_t, uint64_t>;

struct Walk {
  bool recursive = false;
  // Device and node of the directories scanned so far for the current argument, filled only with
  // recursion.
  std::set<DirectoryId> entered;
  std::vector<FileRecord>* out = nullptr;
  void (*warn)(const std::string&, void*) = nullptr;
  void* context = nullptr;
};

// An empty directory gives no prefix, since "/" before the name would point at the root; "/"
// itself is not doubled.
std::string PrefixOf(const std::string& directory) {
  if (directory.empty()) return std::string();
  if (directory == "/") return directory;
  return directory + '/';
}

// Scans one directory; the number of records it added.
size_t Scan(Walk& w, const std::string& directory, const std::string& pattern) {
  platform::DirectoryReader reader;
  // A directory that cannot be opened counts as 0 records, so the calling Scan stores it like an
  // empty one.
  if (!reader.Open(directory.empty() ? std::string(".") : directory)) return 0;
  const std::string prefix = PrefixOf(directory);
  const size_t before = w.out->size();
  std::string name;
  while (reader.Next(&name)) {
    // The pattern applies to directories too: "a*" enters "abc" but not "b", and everything below
    // "abc" is then scanned with "*".
    if (name == "." || name == ".." || !MatchWildcard(pattern, name)) continue;
    const std::string path = prefix + name;
    platform::EntryStatus status;
    if (!platform::GetEntryStatus(path, &status)) continue;
    if (status.kind == platform::EntryKind::File) {
      FileRecord record{path, status.size, InfoOf(status)};
      w.out->push_back(std::move(record));
    } else if (status.kind == platform::EntryKind::Link) {
      FileRecord record{path, 0, InfoOf(status)};
      if (!platform::ReadLinkTarget(path, &record.info.linkTarget) ||
          record.info.linkTarget.size() > kMaxLinkTarget) {
        if (w.warn) w.warn(path, w.context);
        continue;
      }
      // A link's size is the length of its target text.
      record.size = record.info.linkTarget.size();
      w.out->push_back(std::move(record));
    } else if (status.kind == platform::EntryKind::Directory && w.recursive) {
      // Where links are followed (Windows), a directory met again is skipped.
      platform::PathStatus identity;
      // If the identity cannot be read, the directory is scanned without this check.
      if (platform::GetPathStatus(path, &identity) &&
          !w.entered.insert(DirectoryId(identity.device, identity.node)).second) {
        continue;
      }
      if (Scan(w, path, "*") == 0) w.out->push_back(FileRecord{path, 0, InfoOf(status)});
    }
  }
  return w.out->size() - before;
}

}  // namespace

FileInfo InfoOf(const platform::EntryStatus& status) {
  FileInfo info;
  const uint16_t type = status.kind == platform::EntryKind::Link        ? kModeLink
                        : status.kind == platform::EntryKind::Directory ? kModeDirectory
                                                                        : kModeRegular;
  // The mask keeps the twelve permission bits clear of the type bits: 0100644 contributes 0644.
  info.mode = static_cast<uint16_t>(type | (status.permissions & 07777u));
  // A negative time would wrap to a huge unsigned value, so it becomes 0.
  info.mtime = status.mtime < 0 ? 0 : static_cast<uint64_t>(status.mtime);
  return info;
}

std::vector<FileRecord> CollectWithInfo(const std::vector<std::string>& arguments, bool recursive,
                                        void (*warn)(const std::string&, void*), void* context) {
  std::vector<FileRecord> files;
  for (const std::string& argument : arguments) {
    std::string directory, pattern;
    SplitPattern(argument, &directory, &pattern);
    Walk w;
    w.recursive = recursive;
    w.out = &files;
    w.warn = warn;
    w.context = context;
    platform::PathStatus top;
    if (recursive && platform::GetPathStatus(directory.empty() ? std::string(".") : directory, &top) &&
        top.kind == platform::PathKind::Directory) {
      // The starting directory counts as entered, so a path leading back to it is not scanned
      // twice.
      w.entered.insert(DirectoryId(top.device, top.node));
    }
    Scan(w, directory, pattern);
  }
  std::sort(files.begin(), files.end(), ExtensionLess);
  return files;
}

}  // namespace nza
