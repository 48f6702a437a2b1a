#include "archive/read/file_info_restore.h"

#include <algorithm>
#include <utility>

#include "archive/budget/read_budget.h"
#include "archive/format/stored_names.h"
#include "archive/read/tree_warning.h"
#include "archive/report/printable_name.h"
#include "coder/crc32.h"
#include "platform/file_info.h"

namespace nza {

namespace {

// What a kept entry costs against the budget: its path (twice, with the
// index by path), its link target and two records.
uint64_t KeptBytes(const std::string& path, const std::string& target) {
  return 2 * (path.size() + kHeldNameOverhead) + target.size();
}

// The stored name: the end of the output path.
std::string StoredName(const std::string& path, size_t nameLength) { return path.substr(path.size() - nameLength); }

}  // namespace

InfoRestorer::InfoRestorer(bool testMode, DriverReport* report)
    : testMode_(testMode), report_(report), keptBudget_(KeptEntriesBudgetBytes()) {}

bool InfoRestorer::BeginBlock(FileDirectIO& io, const BlockInfo& block, uint32_t index) {
  current_ = &block;
  index_ = index;
  crc_ = 0;
  target_.clear();
  fileCount_ += block.header.fileCount;
  rawSize_ += block.header.rawSize;
  const BlockKind kind = ReadBlockExtension(io, block, &block_);
  if (kind == BlockKind::Extended || kind == BlockKind::Damaged) sawExtension_ = true;
  switch (kind) {
    case BlockKind::Plain:
    case BlockKind::Extended:
      return true;
    case BlockKind::Unknown:
      report_->Warn("Warning: block %u has extension bits 0x%02x that this version does not know; "
                    "its files are not checked\n",
                    index + 1, block.header.reserved & kFeatureMask);
      return true;
    case BlockKind::Damaged:
      break;
  }
  report_->Damage(BlockDamage(index, 0, block.start, "its file entries do not match their check"),
                  "Error: block %u (at offset %lld) is damaged: its file entries do not match their check; "
                  "its %u files are skipped\n",
                  index + 1, static_cast<long long>(block.start), block.header.fileCount);
  ++report_->damaged;
  return false;
}

void InfoRestorer::AdoptBlock(const BlockInfo& block, uint32_t index, BlockExtension extension) {
  current_ = &block;
  index_ = index;
  crc_ = 0;
  target_.clear();
  block_ = std::move(extension);
}

void InfoRestorer::HandOver(InfoRestorer* run) {
  if (run) {
    for (Pending& link : links_) run->Keep(std::move(link), true);
    for (Pending& dir : directories_) run->Keep(std::move(dir), false);
  }
  links_.clear();
  directories_.clear();
  kept_.clear();
  keptBytes_ = 0;
  finished_ = true;
}

void InfoRestorer::Keep(Pending entry, bool link) {
  std::vector<Pending>& list = link ? links_ : directories_;
  const uint64_t cost = KeptBytes(entry.path, entry.info.linkTarget);
  const auto at = kept_.find(entry.path);
  if (at != kept_.end() && at->second.link == link) {
    // Only the last entry of a name counts at the end, as it would replace
    // the ones before: it takes their place.
    Pending& old = list[at->second.index];
    keptBytes_ -= KeptBytes(old.path, old.info.linkTarget);
    keptBytes_ += cost;
    old = std::move(entry);
    return;
  }
  if (keptBytes_ + cost > keptBudget_) {
    if (link) {
      report_->Warn("Warning: link not created, the run keeps at most %llu MB of links and directories for its "
                    "end: %s\n",
                    static_cast<unsigned long long>(keptBudget_ >> 20), PrintableName(entry.path).c_str());
    } else {
      report_->Warn("Warning: mode and time not set, the run keeps at most %llu MB of links and directories for "
                    "its end: %s\n",
                    static_cast<unsigned long long>(keptBudget_ >> 20), PrintableName(entry.path).c_str());
    }
    return;
  }
  keptBytes_ += cost;
  kept_[entry.path] = KeptAt{list.size(), link};
  list.push_back(std::move(entry));
}

void InfoRestorer::Data(uint32_t k, const uint8_t* bytes, uint32_t n) {
  if (!Extended()) return;
  crc_ = Crc32Update(crc_, bytes, n);
  if (infos()[k].IsLink() && target_.size() <= kMaxLinkTarget) {
    const size_t room = kMaxLinkTarget + 1 - target_.size();
    target_.append(reinterpret_cast<const char*>(bytes), std::min<size_t>(room, n));
  }
}

void InfoRestorer::Damaged(const std::string& name, const std::string& path, platform::OutputTree::NewFile* file,
                           const char* why) {
  ++report_->damaged;
  DamageNote note = BlockDamage(index_, 0, current_ ? current_->start : -1, why);
  note.file = name;
  if (testMode_ || !file) {
    if (file) tree_->Discard(file);
    report_->Damage(note, "Error: %s is damaged (%s)\n", PrintableName(name).c_str(), why);
    return;
  }
  // Its bytes may still be of use, but never under the name of an intact
  // file, in place of anything but a regular file, nor of the archive.
  const std::string kept = path + ".damaged";
  if (tree_->CommitDamaged(file, file->leaf + ".damaged") == platform::TreeOutcome::Done) {
    report_->Damage(note, "Error: %s is damaged (%s); what was decoded is kept as %s\n",
                    PrintableName(name).c_str(), why, PrintableName(kept).c_str());
  } else {
    report_->Damage(note, "Error: %s is damaged (%s); removed\n", PrintableName(name).c_str(), why);
  }
}

bool InfoRestorer::FileEnd(uint32_t k, uint32_t mark, bool wanted, const std::string& path,
                           platform::OutputTree::NewFile* file) {
  if (!Extended()) {
    if (!file) return false;
    const platform::TreeOutcome placed = tree_->CommitFile(file, platform::EntryAttributes());
    if (placed != platform::TreeOutcome::Done) WarnNotPlaced(report_, placed, path, "");
    return placed == platform::TreeOutcome::Done;
  }
  const uint32_t crc = crc_;
  crc_ = 0;
  std::string target;
  target.swap(target_);
  if (!wanted) return false;
  const FileInfo& info = infos()[k];
  const std::string& name = current_->entries[k].name;
  // The part of path below the output directory (the name less any leading
  // part that led out of it).
  const std::string below = WithoutOutsideParts(name, false);
  const size_t nameLength = std::min(path.size(), below.size());
  if (crc != mark) {
    Damaged(name, path, info.IsRegular() ? file : nullptr, "CRC mismatch");
    return false;
  }
  if (testMode_) return true;
  if (info.IsLink()) {
    if (target.empty() || target.size() > kMaxLinkTarget || target.find('\0') != std::string::npos) {
      Damaged(name, path, nullptr, "link target empty or too long");
      return false;
    }
    Pending link{path, nameLength, info};
    link.info.linkTarget = std::move(target);
    Keep(std::move(link), true);
    return true;
  }
  if (info.IsDirectory()) {
    const platform::TreeOutcome made = tree_->MakeDirectory(below);
    if (made != platform::TreeOutcome::Done) {
      WarnNotPlaced(report_, made, path, "the directory ");
      return false;
    }
    Keep(Pending{path, nameLength, info}, false);
    return true;
  }
  if (!file) return false;
  platform::EntryAttributes attrs;
  attrs.setMode = true;
  attrs.mode = info.mode & 0777u;
  attrs.setTime = true;
  attrs.mtime = info.mtime;
  bool set = true;
  const platform::TreeOutcome placed = tree_->CommitFile(file, attrs, &set);
  if (placed != platform::TreeOutcome::Done) {
    WarnNotPlaced(report_, placed, path, "");
    return false;
  }
  if (!set) report_->Warn("Warning: cannot set the mode or time of %s\n", PrintableName(path).c_str());
  return true;
}

void InfoRestorer::CheckTotals(const ArchiveHeader& header) {
  if (!sawExtension_ || (fileCount_ == header.fileCount && rawSize_ == header.totalSize)) return;
  DamageNote note;
  note.check = "the archive header's totals do not match its blocks";
  report_->Damage(note,
                  "Error: the archive header is damaged: it counts %u files of %llu bytes, "
                  "its blocks hold %llu files of %llu bytes\n",
                  header.fileCount, static_cast<unsigned long long>(header.totalSize),
                       static_cast<unsigned long long>(fileCount_), static_cast<unsigned long long>(rawSize_));
  ++report_->damaged;
}

void InfoRestorer::Finish() {
  if (finished_) return;
  finished_ = true;
  if (!tree_) return;
  for (const Pending& link : links_) {
    const std::string name = StoredName(link.path, link.nameLength);
    platform::EntryStatus status;
    if (keepExisting_ && tree_->Status(name, &status)) {
      report_->Warn("Warning: kept the existing %s (-k)\n", PrintableName(link.path).c_str());
      continue;
    }
    // A file or link of that name is replaced, as extraction replaces files.
    const platform::TreeOutcome made = tree_->MakeSymlink(name, link.info.linkTarget);
    if (made != platform::TreeOutcome::Done) {
      WarnNotPlaced(report_, made, link.path, "the link ");
      continue;
    }
    platform::EntryAttributes attrs;
    attrs.setTime = true;
    attrs.mtime = link.info.mtime;
    tree_->SetAttributes(name, attrs);
  }
  // Deepest first, so that setting a directory's time is the last change in it.
  std::stable_sort(directories_.begin(), directories_.end(),
                   [](const Pending& a, const Pending& b) { return a.path.size() > b.path.size(); });
  for (const Pending& dir : directories_) {
    const std::string name = StoredName(dir.path, dir.nameLength);
    platform::EntryStatus status;
    if (!tree_->Status(name, &status) || status.kind != platform::EntryKind::Directory) continue;
    platform::EntryAttributes attrs;
    attrs.setMode = true;
    attrs.mode = dir.info.mode & 0777u;
    attrs.setTime = true;
    attrs.mtime = dir.info.mtime;
    if (tree_->SetAttributes(name, attrs) != platform::TreeOutcome::Done) {
      report_->Warn("Warning: cannot set the mode or time of %s\n", PrintableName(dir.path).c_str());
    }
  }
}

}  // namespace nza
