// Format: doc/format.md, section 13.2.
#include "archive/format/file_info_records.h"

#include <map>

#include "archive/format/archive_records.h"

namespace nza {

namespace {

// Flags of one entry's or directory's record.
constexpr uint32_t kHasNs = 0x01;
// Without this flag no owner fields follow, and decoding leaves hasOwner false.
constexpr uint32_t kHasOwner = 0x02;
constexpr uint32_t kHasHardLink = 0x04;
constexpr uint32_t kKnownFlags = 0x07;

// Writes seven bits per byte, lowest first, with bit 7 set while more bytes follow: 300 becomes
// 0xAC 0x02, and zero still takes one byte.
void PutNumber(std::vector<uint8_t>& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

void PutText(std::vector<uint8_t>& out, const std::string& text) {
  PutNumber(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  // Reverses PutNumber. Fails when the input ends inside a number, when a tenth byte still has bit
  // 7 set, or when the value exceeds limit, which is inclusive.
  bool Number(uint64_t* v, uint64_t limit) {
    uint64_t r = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) return false;
      const uint8_t b = *p_++;
      r |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) {
        *v = r;
        return r <= limit;
      }
    }
    return false;
  }
  // The limit must not exceed UINT32_MAX, or the narrowing below would lose bits.
  bool Number32(uint32_t* v, uint64_t limit = UINT32_MAX) {
    uint64_t r;
    if (!Number(&r, limit)) return false;
    *v = static_cast<uint32_t>(r);
    return true;
  }
  bool Text(std::string* text, uint64_t limit) {
    uint64_t n;
    // The length is compared with the bytes left before p_ moves, so a false length cannot carry
    // the reader past end_.
    if (!Number(&n, limit) || static_cast<uint64_t>(end_ - p_) < n) return false;
    text->assign(reinterpret_cast<const char*>(p_), static_cast<size_t>(n));
    p_ += n;
    // A text with a zero byte inside is refused, although its bytes have been consumed by then.
    return text->find('\0') == std::string::npos;
  }
  bool AtEnd() const { return p_ == end_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Owner and group names go once into a table; records name them by place + 1.
struct NameTable {
  std::vector<std::string> names;
  std::map<std::string, uint32_t> index;
  // Gives a name's place counted from 1, adding it on first use, so that 0 is free to mean no
  // name. Asking twice for the same name gives the same number.
  uint32_t Of(const std::string& name) {
    if (name.empty()) return 0;
    auto it = index.find(name);
    if (it != index.end()) return it->second;
    names.push_back(name);
    return index[name] = static_cast<uint32_t>(names.size());
  }
};

// Zero nanoseconds get no flag and no field; the decoder then keeps the field's default of 0.
uint32_t FlagsOf(const FileInfo& info) {
  return (info.mtimeNs ? kHasNs : 0) | (info.hasOwner ? kHasOwner : 0) | (info.hardLinkOf.empty() ? 0 : kHasHardLink);
}

// The field order here must stay that of GetCommon, as the bytes carry no tags beyond the flags.
void PutCommon(std::vector<uint8_t>& out, const FileInfo& info, uint32_t flags, NameTable& table) {
  if (flags & kHasNs) PutNumber(out, info.mtimeNs);
  if (flags & kHasOwner) {
    PutNumber(out, info.uid);
    PutNumber(out, info.gid);
    PutNumber(out, table.Of(info.user));
    PutNumber(out, table.Of(info.group));
  }
}

bool GetCommon(Reader& in, FileInfo* info, uint32_t flags, const std::vector<std::string>& names) {
  if ((flags & kHasNs) && !in.Number32(&info->mtimeNs, 999999999)) return false;
  if (flags & kHasOwner) {
    uint32_t user, group;
    // Limiting both references to names.size() keeps the lookups below in range: with two names, 0
    // means none, 1 and 2 are valid and 3 fails.
    if (!in.Number32(&info->uid) || !in.Number32(&info->gid) || !in.Number32(&user, names.size()) ||
        !in.Number32(&group, names.size())) {
      return false;
    }
    info->hasOwner = true;
    if (user) info->user = names[user - 1];
    if (group) info->group = names[group - 1];
  }
  return true;
}

}  // namespace

// The name table precedes the records in the output, so every name is collected in a first pass.
// The calls to Of made by PutCommon then only look up places; a name added that late would be
// missing from the written table.
std::vector<uint8_t> EncodeInfoRecords(const InfoRecords& records) {
  NameTable table;
  for (const FileInfo& info : records.entries) {
    table.Of(info.user);
    table.Of(info.group);
  }
  for (const DirectoryRecord& dir : records.directories) {
    table.Of(dir.info.user);
    table.Of(dir.info.group);
  }
  std::vector<uint8_t> out;
  PutNumber(out, kInfoRecordsVersion);
  PutNumber(out, table.names.size());
  for (const std::string& name : table.names) PutText(out, name);
  PutNumber(out, records.entries.size());
  for (const FileInfo& info : records.entries) {
    const uint32_t flags = FlagsOf(info);
    PutNumber(out, flags);
    PutCommon(out, info, flags, table);
    if (flags & kHasHardLink) PutText(out, info.hardLinkOf);
  }
  PutNumber(out, records.directories.size());
  for (const DirectoryRecord& dir : records.directories) {
    // Directories carry no hard link; DecodeInfoRecords refuses a directory with that flag.
    const uint32_t flags = FlagsOf(dir.info) & ~kHasHardLink;
    PutText(out, dir.name);
    PutNumber(out, dir.info.mode);
    PutNumber(out, dir.info.mtime);
    PutNumber(out, flags);
    PutCommon(out, dir.info, flags, table);
  }
  return out;
}

// Reads the fields in the order EncodeInfoRecords writes them and stops at the first one that is
// malformed or out of range, which may leave out partly filled.
bool DecodeInfoRecords(const uint8_t* data, size_t size, InfoRecords* out) {
  out->entries.clear();
  out->directories.clear();
  if (size > kMaxInfoRecords) return false;
  Reader in(data, size);
  uint64_t version, count;
  if (!in.Number(&version, UINT32_MAX) || version != kInfoRecordsVersion) return false;
  // Every record takes at least one byte, which bounds each count.
  if (!in.Number(&count, size)) return false;
  // The count was checked against size first, so a few damaged bytes cannot ask for a huge
  // allocation.
  std::vector<std::string> names(static_cast<size_t>(count));
  for (std::string& name : names) {
    // An empty name is refused because reference 0 already stands for it.
    if (!in.Text(&name, kMaxOwnerName) || name.empty()) return false;
  }
  if (!in.Number(&count, size)) return false;
  out->entries.resize(static_cast<size_t>(count));
  for (FileInfo& info : out->entries) {
    uint32_t flags;
    // The known flags fill the lowest bits without gaps, so the upper limit of 7 alone rejects any
    // unknown bit.
    if (!in.Number32(&flags, kKnownFlags) || !GetCommon(in, &info, flags, names)) return false;
    if ((flags & kHasHardLink) && (!in.Text(&info.hardLinkOf, kMaxStoredName) || info.hardLinkOf.empty())) {
      return false;
    }
  }
  if (!in.Number(&count, size)) return false;
  out->directories.resize(static_cast<size_t>(count));
  for (DirectoryRecord& dir : out->directories) {
    uint32_t mode, flags;
    // The limit of 0xFFFF makes the later cast of mode to 16 bits lossless.
    if (!in.Text(&dir.name, kMaxStoredName) || dir.name.empty() || !in.Number32(&mode, 0xFFFF) ||
        !in.Number(&dir.info.mtime, kMaxStoredTime) || !in.Number32(&flags, kKnownFlags & ~kHasHardLink) ||
        !GetCommon(in, &dir.info, flags, names)) {
      return false;
    }
    dir.info.mode = static_cast<uint16_t>(mode);
    dir.info.infoOnly = true;
  }
  // Bytes left over after the last directory make the whole block invalid.
  return in.AtEnd();
}

}  // namespace nza
