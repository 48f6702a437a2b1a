#include "archive/read/file_info_restore.h"

#include <algorithm>
#include <utility>

#include "archive/read/extract_files.h"
#include "archive/report/printable_name.h"
#include "coder/crc32.h"
#include "platform/file_info.h"

namespace nza {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// True when a directory along the stored part of path (the last nameLength
// characters) is a symbolic link: nothing is created or changed through one.
bool LinkOnTheWay(const std::string& path, size_t nameLength) {
  const size_t from = path.size() - nameLength;
  for (size_t i = from + 1; i < path.size(); ++i) {
    if (!IsSeparator(path[i])) continue;
    if (platform::IsSymbolicLink(path.substr(0, i))) return true;
  }
  return false;
}

std::string ParentOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace

bool InfoRestorer::BeginBlock(FileDirectIO& io, const BlockInfo& block, uint32_t index) {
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
    for (Pending& link : links_) run->links_.push_back(std::move(link));
    for (Pending& dir : directories_) run->directories_.push_back(std::move(dir));
  }
  links_.clear();
  directories_.clear();
  finished_ = true;
}

void InfoRestorer::Data(uint32_t k, const uint8_t* bytes, uint32_t n) {
  if (!ChecksMarks()) return;
  crc_ = Crc32Update(crc_, bytes, n);
  if (Extended() && infos()[k].IsLink() && target_.size() <= kMaxLinkTarget) {
    const size_t room = kMaxLinkTarget + 1 - target_.size();
    target_.append(reinterpret_cast<const char*>(bytes), std::min<size_t>(room, n));
  }
}

bool InfoRestorer::IsTheArchive(const std::string& path) const {
  platform::FileIdentity existing;
  return archiveKnown_ && platform::GetPathIdentity(path, &existing) && existing == archive_;
}

void InfoRestorer::Damaged(const std::string& name, const std::string& path, bool written, const char* why) {
  ++report_->damaged;
  DamageNote note = BlockDamage(index_, 0, current_ ? current_->start : -1, why);
  note.file = name;
  if (testMode_ || !written) {
    report_->Damage(note, "Error: %s is damaged (%s)\n", PrintableName(name).c_str(), why);
    return;
  }
  // Its bytes may still be of use, but never under the name of an intact
  // file, nor in place of the archive.
  const std::string kept = path + ".damaged";
  if (!IsTheArchive(kept) && platform::RenameEntry(path, kept)) {
    report_->Damage(note, "Error: %s is damaged (%s); what was decoded is kept as %s\n",
                    PrintableName(name).c_str(), why, PrintableName(kept).c_str());
  } else {
    platform::RemoveEntry(path);
    report_->Damage(note, "Error: %s is damaged (%s); removed\n", PrintableName(name).c_str(), why);
  }
}

void InfoRestorer::FileEnd(uint32_t k, uint32_t mark, uint64_t decoded, bool wanted, const std::string& path,
                           bool written) {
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
  if (!wanted) return;
  const std::string& name = current_->entries[k].name;
  if (why) {
    Damaged(name, path, written && WritesFile(k), why);
    return;
  }
  if (!Extended() || testMode_) return;
  const FileInfo& info = infos()[k];
  if (info.IsLink()) {
    if (target.empty() || target.size() > kMaxLinkTarget || target.find('\0') != std::string::npos) {
      Damaged(name, path, false, "link target empty or too long");
      return;
    }
    Pending link{path, name.size(), info};
    link.info.linkTarget = std::move(target);
    links_.push_back(std::move(link));
  } else if (info.IsDirectory()) {
    if (LinkOnTheWay(path, name.size())) {
      report_->Warn("Warning: not extracted, a link lies on the way to %s\n", PrintableName(path).c_str());
      return;
    }
    MakeDirs(path);
    directories_.push_back(Pending{path, name.size(), info});
  } else if (written && !platform::SetEntryInfo(path, info.mode & 0777u, info.mtime, false)) {
    report_->Warn("Warning: cannot set the mode or time of %s\n", PrintableName(path).c_str());
  }
}

void InfoRestorer::CheckTotals(const ArchiveHeader& header) {
  if (fileCount_ == header.fileCount && rawSize_ == header.totalSize) return;
  report_->Warn("Warning: the archive header counts %u files of %llu bytes, its blocks hold %llu files of %llu "
                "bytes\n",
                header.fileCount, static_cast<unsigned long long>(header.totalSize),
                static_cast<unsigned long long>(fileCount_), static_cast<unsigned long long>(rawSize_));
}

void InfoRestorer::Finish() {
  if (finished_) return;
  finished_ = true;
  for (const Pending& link : links_) {
    if (LinkOnTheWay(link.path, link.nameLength)) {
      report_->Warn("Warning: link not created, a link lies on the way to %s\n", PrintableName(link.path).c_str());
      continue;
    }
    if (IsTheArchive(link.path)) {
      report_->Warn("Warning: not extracted, %s is the archive being read\n", PrintableName(link.path).c_str());
      continue;
    }
    platform::EntryStatus status;
    if (platform::GetEntryStatus(link.path, &status)) {
      // A file or link of that name is replaced, as extraction replaces files.
      if (status.kind != platform::EntryKind::Directory) platform::RemoveEntry(link.path);
    } else {
      const std::string parent = ParentOf(link.path);
      if (!parent.empty()) MakeDirs(parent);
    }
    if (!platform::MakeLink(link.info.linkTarget, link.path)) {
      report_->Warn("Warning: cannot create the link %s\n", PrintableName(link.path).c_str());
      continue;
    }
    platform::SetEntryInfo(link.path, 0, link.info.mtime, true);
  }
  // Deepest first, so that setting a directory's time is the last change in it.
  std::stable_sort(directories_.begin(), directories_.end(),
                   [](const Pending& a, const Pending& b) { return a.path.size() > b.path.size(); });
  for (const Pending& dir : directories_) {
    platform::EntryStatus status;
    if (LinkOnTheWay(dir.path, dir.nameLength) || platform::IsSymbolicLink(dir.path) ||
        !platform::GetEntryStatus(dir.path, &status) || status.kind != platform::EntryKind::Directory) {
      continue;
    }
    if (!platform::SetEntryInfo(dir.path, dir.info.mode & 0777u, dir.info.mtime, false)) {
      report_->Warn("Warning: cannot set the mode or time of %s\n", PrintableName(dir.path).c_str());
    }
  }
}

}  // namespace nza
