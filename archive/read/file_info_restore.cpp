#include "archive/read/file_info_restore.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "archive/budget/read_budget.h"
#include "archive/format/block_pieces.h"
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
  // A file-information block holds the records of the block just before it.
  const bool follows = begun_ && lastIndex_ + 1 == index && lastEntries_ > 0;
  dataIndex_ = follows ? lastIndex_ : UINT32_MAX;
  dataEntries_ = follows ? lastEntries_ : 0;
  begun_ = true;
  lastIndex_ = index;
  lastEntries_ = block.entries.size();
  current_ = &block;
  index_ = index;
  crc_ = 0;
  outOfStep_ = false;
  target_.clear();
  fileCount_ += block.header.fileCount;
  rawSize_ += block.header.rawSize;
  const BlockKind kind = ReadBlockExtension(io, block, &block_);
  switch (kind) {
    case BlockKind::Plain:
    case BlockKind::Extended:
      return true;
    case BlockKind::Unknown:
      report_->Warn("Warning: block %u has extension bits 0x%02x that this version does not know; "
                    "its files are not checked\n",
                    index + 1, block.header.reserved & kFeatureMask);
      return true;
    case BlockKind::Unsealed:
      // Every file is still checked against its mark; none that fails is
      // left under its own name.
      report_->Damage(BlockDamage(index, 0, block.start, "its reserved word says plain, but its names carry information"),
                      "Error: block %u (at offset %lld) is damaged: its reserved word says plain, but its names "
                      "carry information; each file is checked against its mark and nothing else is restored\n",
                      index + 1, static_cast<long long>(block.start));
      ++report_->damaged;
      return true;
    case BlockKind::Damaged:
      break;
  }
  lastEntries_ = 0;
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
  outOfStep_ = false;
  target_.clear();
  block_ = std::move(extension);
}

void InfoRestorer::HandOver(InfoRestorer* run) {
  if (run) {
    for (Pending& link : links_) run->Keep(std::move(link), true);
    for (Pending& dir : directories_) run->Keep(std::move(dir), false);
    for (Pending& file : files_) {
      if (!file.path.empty()) run->KeepFile(std::move(file));
    }
  }
  links_.clear();
  directories_.clear();
  files_.clear();
  fileAt_.clear();
  deadFiles_ = 0;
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
  if (!ChecksMarks()) return;
  crc_ = Crc32Update(crc_, bytes, n);
  if (Extended() && infos()[k].IsLink() && target_.size() <= kMaxLinkTarget) {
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


bool InfoRestorer::FileEnd(uint32_t k, uint32_t mark, uint64_t decoded, bool wanted, const std::string& path,
                           platform::OutputTree::NewFile* file) {
  const uint32_t crc = crc_;
  crc_ = 0;
  std::string target;
  target.swap(target_);
  // Once one file has ended at another length than its entry's (or, in a
  // plain block, with a mark that is not zero), the streams cannot be
  // trusted to be in step: each later file may hold the bytes of another.
  const char* why = nullptr;
  if (outOfStep_) {
    why = "decoded after a file that did not end where its entry says";
  } else if (ChecksMarks() && current_ && decoded != current_->entries[k].size) {
    outOfStep_ = true;
    why = "its decoded length differs from its entry";
  } else if (ChecksMarks() && crc != mark) {
    why = "CRC mismatch";
  } else if (!ChecksMarks() && block_.kind == BlockKind::Plain && mark != 0) {
    outOfStep_ = true;
    why = "its mark is not zero in a block without CRCs";
  }
  if (!wanted) {
    if (file) tree_->Discard(file);
    return false;
  }
  const std::string& name = current_->entries[k].name;
  if (why) {
    Damaged(name, path, file, why);
    return false;
  }
  if (!Extended()) {
    if (!file) return testMode_;
    const platform::TreeOutcome placed = tree_->CommitFile(file, platform::EntryAttributes());
    if (placed != platform::TreeOutcome::Done) WarnNotPlaced(report_, placed, path, "");
    return placed == platform::TreeOutcome::Done;
  }
  if (testMode_) return true;
  const FileInfo& info = infos()[k];
  // The part of path below the output directory (the name less any leading
  // part that led out of it).
  const std::string below = WithoutOutsideParts(name, false);
  const size_t nameLength = std::min(path.size(), below.size());
  if (info.IsLink()) {
    if (target.empty() || target.size() > kMaxLinkTarget || target.find('\0') != std::string::npos) {
      Damaged(name, path, nullptr, "link target empty or too long");
      return false;
    }
    Pending link{path, nameLength, info, index_, k};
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
    Keep(Pending{path, nameLength, info, index_, k}, false);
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
  // Kept for what the block of file information after this one holds.
  KeepFile(Pending{path, nameLength, info, index_, k, mark, decoded});
  return true;
}

void InfoRestorer::CheckTotals(const ArchiveHeader& header) {
  if (fileCount_ == header.fileCount && rawSize_ == header.totalSize) return;
  report_->Warn("Warning: the archive header counts %u files of %llu bytes, its blocks hold %llu files of %llu "
                "bytes\n",
                header.fileCount, static_cast<unsigned long long>(header.totalSize),
                static_cast<unsigned long long>(fileCount_), static_cast<unsigned long long>(rawSize_));
}

void InfoRestorer::InfoBlockDamaged(const char* why) {
  report_->Damage(BlockDamage(index_, 0, current_->start, why),
                  "Error: block %u (at offset %lld) is damaged: %s; the directories, hard links, owners and "
                  "nanoseconds it keeps are not restored\n",
                  index_ + 1, static_cast<long long>(current_->start), why);
  ++report_->damaged;
}

bool DecodeInfoBlock(CodecEngine& engine, FileDirectIO& io, EngineSettings& settings, const BlockInfo& block,
                     uint32_t ioBufferSize, uint8_t* buffer, uint32_t capacity, InfoRecords* out, const char** why) {
  EngineBlockPieces pieces(engine, io, settings, block, ioBufferSize, buffer, capacity);
  std::vector<uint8_t> bytes;
  int r = pieces.Start();
  while (r >= 0) {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    r = pieces.Next(&data, &length);
    if (r < 0 || length == 0) break;
    if (bytes.size() + length > kMaxInfoRecords) {
      r = -1;
      break;
    }
    bytes.insert(bytes.end(), data, data + length);
  }
  const uint32_t mark = pieces.Mark();
  pieces.Finish();
  io.readLimit = -1;
  *why = r < 0 ? "its file information cannot be decoded"
         : Crc32Update(0, bytes.data(), bytes.size()) != mark ? "its file information fails its CRC"
         : !DecodeInfoRecords(bytes.data(), bytes.size(), out) ? "its file information is not well formed"
                                                               : nullptr;
  return *why == nullptr;
}

void InfoRestorer::ReadInfoBlock(CodecEngine& engine, FileDirectIO& io, EngineSettings& settings,
                                 uint32_t ioBufferSize, uint8_t* buffer, uint32_t capacity) {
  InfoRecords records;
  const char* why = nullptr;
  if (!DecodeInfoBlock(engine, io, settings, *current_, ioBufferSize, buffer, capacity, &records, &why)) {
    return InfoBlockDamaged(why);
  }
  if (dataIndex_ == UINT32_MAX) return;  // the block before was damaged, and is reported
  if (records.entries.size() != dataEntries_) {
    return InfoBlockDamaged("its file information does not match the block before it");
  }
  if (!testMode_) TakeRecords(dataIndex_, records);
}

void InfoRestorer::KeepFile(Pending file) {
  // A later file of a path replaced the earlier one on disk: the earlier
  // one's records no longer matter. It stays in place as dead, so that the
  // files of one block stay at the end of the list in their order.
  const auto at = fileAt_.find(file.path);
  if (at != fileAt_.end()) {
    files_[at->second].path.clear();
    files_[at->second].info = FileInfo();
    ++deadFiles_;
  }
  fileAt_[file.path] = files_.size();
  files_.push_back(std::move(file));
  if (deadFiles_ > files_.size() / 2) {
    std::vector<Pending> live;
    live.reserve(files_.size() - deadFiles_);
    for (Pending& p : files_) {
      if (!p.path.empty()) live.push_back(std::move(p));
    }
    files_ = std::move(live);
    fileAt_.clear();
    for (size_t i = 0; i < files_.size(); ++i) fileAt_[files_[i].path] = i;
    deadFiles_ = 0;
  }
}

void InfoRestorer::TakeRecords(uint32_t index, const InfoRecords& records) {
  // What the block's entries were given is at the end of each list.
  for (std::vector<Pending>* list : {&files_, &links_, &directories_}) {
    for (auto it = list->rbegin(); it != list->rend() && it->block >= index; ++it) {
      if (it->block != index || it->entry >= records.entries.size()) continue;
      const FileInfo& extra = records.entries[it->entry];
      it->info.mtimeNs = extra.mtimeNs;
      it->info.hasOwner = extra.hasOwner;
      it->info.uid = extra.uid;
      it->info.gid = extra.gid;
      it->info.user = extra.user;
      it->info.group = extra.group;
      it->info.hardLinkOf = extra.hardLinkOf;
    }
  }
  for (const DirectoryRecord& dir : records.directories) infoDirectories_.push_back(dir);
}

void InfoRestorer::SetOwner(const Pending& p) {
  if (!p.info.hasOwner) return;
  // Names first, as on the system that made the archive; the numbers where
  // this system knows no such name.
  uint32_t uid = p.info.uid, gid = p.info.gid;
  if (!p.info.user.empty()) platform::UserNumber(p.info.user, &uid);
  if (!p.info.group.empty()) platform::GroupNumber(p.info.group, &gid);
  platform::EntryAttributes attrs;
  attrs.setOwner = true;
  attrs.user = uid;
  attrs.group = gid;
  if (tree_->SetAttributes(StoredName(p.path, p.nameLength), attrs) != platform::TreeOutcome::Done) {
    report_->Warn("Warning: cannot set the owner of %s\n", PrintableName(p.path).c_str());
  }
}

void InfoRestorer::MakeHardLinks() {
  // The first name of each file written in this run (the last one written
  // under that name wins, as its bytes are what the name holds).
  std::map<std::string, const Pending*> byName;
  for (const Pending& file : files_) {
    if (!file.path.empty()) byName[StoredName(file.path, file.nameLength)] = &file;
  }
  for (const Pending& file : files_) {
    if (file.path.empty()) continue;  // dead: a later file replaced it
    const std::string& first = file.info.hardLinkOf;
    if (first.empty()) continue;
    const auto it = byName.find(first);
    // Without the first name, or with other bytes under it, the copy stays.
    if (it == byName.end() || it->second == &file || it->second->mark != file.mark ||
        it->second->size != file.size || it->second->path == file.path) {
      continue;
    }
    // The tree makes the link under a new name and renames it over the copy,
    // so that the name never goes missing; the first name is never followed
    // if a link stands there.
    const platform::TreeOutcome made =
        tree_->MakeHardLink(StoredName(file.path, file.nameLength), StoredName(it->second->path, it->second->nameLength));
    if (made != platform::TreeOutcome::Done) {
      report_->Warn("Warning: %s is kept as a copy: it cannot be made a link to %s\n", PrintableName(file.path).c_str(),
                    PrintableName(it->second->path).c_str());
    }
  }
}

void InfoRestorer::SetDirectories() {
  // The directories of file-information blocks that hold something this
  // run wrote (their names are then parts of names that stayed inside the
  // output directory), at the place of those entries.
  if (!infoDirectories_.empty()) {
    std::set<std::string> holding;
    std::string prefix;
    bool prefixKnown = false;
    for (const std::vector<Pending>* list : {&files_, &links_, &directories_}) {
      for (const Pending& p : *list) {
        if (p.path.empty()) continue;
        const std::string name = StoredName(p.path, p.nameLength);
        if (!prefixKnown) {
          prefix = p.path.substr(0, p.path.size() - p.nameLength);
          prefixKnown = true;
        }
        for (size_t cut = name.find('/'); cut != std::string::npos; cut = name.find('/', cut + 1)) {
          holding.insert(name.substr(0, cut));
        }
      }
    }
    for (const DirectoryRecord& dir : infoDirectories_) {
      if (!holding.count(dir.name)) continue;
      directories_.push_back(Pending{prefix + dir.name, dir.name.size(), dir.info});
    }
    infoDirectories_.clear();
  }
  // Deepest first, so that setting a directory's time is the last change in it.
  std::stable_sort(directories_.begin(), directories_.end(),
                   [](const Pending& a, const Pending& b) { return a.path.size() > b.path.size(); });
  const bool owners = platform::MayChangeOwners();
  for (const Pending& dir : directories_) {
    const std::string name = StoredName(dir.path, dir.nameLength);
    platform::EntryStatus status;
    if (!tree_->Status(name, &status) || status.kind != platform::EntryKind::Directory) continue;
    if (owners) SetOwner(dir);
    platform::EntryAttributes attrs;
    attrs.setMode = true;
    attrs.mode = dir.info.mode & 0777u;
    attrs.setTime = true;
    attrs.mtime = static_cast<int64_t>(dir.info.mtime);
    attrs.mtimeNs = dir.info.mtimeNs;
    if (tree_->SetAttributes(name, attrs) != platform::TreeOutcome::Done) {
      report_->Warn("Warning: cannot set the mode or time of %s\n", PrintableName(dir.path).c_str());
    }
  }
}

void InfoRestorer::Finish() {
  if (finished_) return;
  finished_ = true;
  if (!tree_) return;
  std::vector<bool> made(links_.size(), false);
  for (size_t i = 0; i < links_.size(); ++i) {
    const Pending& link = links_[i];
    const std::string name = StoredName(link.path, link.nameLength);
    platform::EntryStatus status;
    if (keepExisting_ && tree_->Status(name, &status)) {
      report_->Warn("Warning: kept the existing %s (-k)\n", PrintableName(link.path).c_str());
      continue;
    }
    // A file or link of that name is replaced, as extraction replaces files.
    const platform::TreeOutcome outcome = tree_->MakeSymlink(name, link.info.linkTarget);
    if (outcome != platform::TreeOutcome::Done) {
      WarnNotPlaced(report_, outcome, link.path, "the link ");
      continue;
    }
    made[i] = true;
    platform::EntryAttributes attrs;
    attrs.setTime = true;
    attrs.mtime = link.info.mtime;
    attrs.mtimeNs = link.info.mtimeNs;
    tree_->SetAttributes(name, attrs);
  }
  MakeHardLinks();
  if (platform::MayChangeOwners()) {
    for (const Pending& file : files_) {
      if (!file.path.empty()) SetOwner(file);
    }
    for (size_t i = 0; i < links_.size(); ++i) {
      if (made[i]) SetOwner(links_[i]);
    }
  }
  // Nanoseconds, where kept (they come in the block after the files): the
  // seconds were set when each file took its name.
  for (const Pending& file : files_) {
    if (file.path.empty() || !file.info.mtimeNs) continue;
    platform::EntryAttributes attrs;
    attrs.setTime = true;
    attrs.mtime = static_cast<int64_t>(file.info.mtime);
    attrs.mtimeNs = file.info.mtimeNs;
    tree_->SetAttributes(StoredName(file.path, file.nameLength), attrs);
  }
  SetDirectories();
}

}  // namespace nza
