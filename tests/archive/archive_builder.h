// Writes archive container bytes directly, for tests of the readers: blocks of
// named entries with arbitrary chunk bytes, and hooks to break them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "archive/format/archive_records.h"
#include "archive/format/archive_session.h"
#include "archive/format/file_info.h"
#include "coder/crc32.h"
#include "tests/support/test_files.h"

namespace nza::test {

// One block to build. Each name is coded against the one before it, so their order affects the
// bytes. The chunk bytes are copied unchecked and may be malformed or empty.
struct BuiltBlock {
  std::vector<std::string> names;
  Bytes chunks;  // the body after the entries
  uint32_t dictSize = 0x10000;
};

// The body is built first because the header records its size, which covers entries and chunks but
// not the header itself. rawSize keeps its default.
inline Bytes BuildBlock(const BuiltBlock& b) {
  Bytes body;
  std::string previous;
  for (const std::string& name : b.names) {
    const Bytes coded = ArchiveSession::FrontCode(name, previous);
    FileEntry e;
    // The recorded file size is merely the plain name's length and says nothing about the chunks;
    // nameLength counts the coded bytes that follow the entry.
    e.size = name.size();
    e.nameLength = static_cast<uint16_t>(coded.size());
    uint8_t entry[kFileEntrySize];
    e.Store(entry);
    body.insert(body.end(), entry, entry + kFileEntrySize);
    body.insert(body.end(), coded.begin(), coded.end());
    previous = name;
  }
  body.insert(body.end(), b.chunks.begin(), b.chunks.end());
  BlockHeader h;
  h.bodySize = body.size();
  h.fileCount = static_cast<uint32_t>(b.names.size());
  h.dictSize = b.dictSize;
  Bytes out(kBlockHeaderSize);
  h.Store(out.data());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Blocks with 2 and 3 names give blockCount 2 and fileCount 5.
inline Bytes BuildArchive(const std::vector<BuiltBlock>& blocks) {
  ArchiveHeader h;
  h.ioBufferSize = kDefaultIoBufferSize;
  h.blockCount = static_cast<uint32_t>(blocks.size());
  for (const BuiltBlock& b : blocks) h.fileCount += static_cast<uint32_t>(b.names.size());
  Bytes out(kArchiveHeaderSize);
  h.Store(out.data());
  for (const BuiltBlock& b : blocks) {
    const Bytes block = BuildBlock(b);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

// Rewrites the entry table of block blockIndex (from 0) of a whole archive:
// edit sees each entry's number, name and (in an extended block) file
// information and may change them. An extended block gets its entry-table
// check anew, so that it reads as intact: what an archive crafted by hand
// from the format can say. False when the archive does not parse that far.
inline bool EditEntries(Bytes* archive, uint32_t blockIndex,
                        const std::function<void(uint32_t, std::string*, FileInfo*)>& edit) {
  Bytes& a = *archive;
  size_t pos = kArchiveHeaderSize;
  for (uint32_t b = 0; b < blockIndex; ++b) {
    if (pos + kBlockHeaderSize > a.size()) return false;
    pos += kBlockHeaderSize + BlockHeader::Load(&a[pos]).bodySize;
  }
  if (pos + kBlockHeaderSize > a.size()) return false;
  BlockHeader h = BlockHeader::Load(&a[pos]);
  const bool extended = (h.reserved & kFeatureMask) == kFeaturesWritten;
  const size_t bodyStart = pos + kBlockHeaderSize;
  size_t at = bodyStart;
  Bytes table;
  std::string previous, newPrevious;
  for (uint32_t i = 0; i < h.fileCount; ++i) {
    if (at + kFileEntrySize > a.size()) return false;
    FileEntry e = FileEntry::Load(&a[at]);
    at += kFileEntrySize;
    if (at + e.nameLength > a.size()) return false;
    std::string name;
    if (ArchiveSession::ExpandName(&a[at], e.nameLength, previous, &name) != 0) return false;
    FileInfo info;
    if (extended) info = LoadFileInfo(&a[at + e.nameLength - kFillerSize]);
    at += e.nameLength;
    previous = name;
    edit(i, &name, &info);
    Bytes coded = ArchiveSession::FrontCode(name, newPrevious);
    if (extended) StoreFileInfo(info, &coded[coded.size() - kFillerSize]);
    newPrevious = name;
    e.nameLength = static_cast<uint16_t>(coded.size());
    uint8_t entry[kFileEntrySize];
    e.Store(entry);
    table.insert(table.end(), entry, entry + kFileEntrySize);
    table.insert(table.end(), coded.begin(), coded.end());
  }
  const size_t bodyEnd = bodyStart + h.bodySize;
  if (bodyEnd > a.size()) return false;
  const Bytes rest(a.begin() + static_cast<std::ptrdiff_t>(at), a.begin() + static_cast<std::ptrdiff_t>(bodyEnd));
  h.bodySize = table.size() + rest.size();
  uint8_t header[kBlockHeaderSize];
  if (extended) {
    h.reserved = 0;
    h.Store(header);
    h.reserved = ReservedWord(Crc32Update(Crc32Update(0, table.data(), table.size()), header, 24));
  }
  h.Store(header);
  Bytes out(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(pos));
  out.insert(out.end(), header, header + kBlockHeaderSize);
  out.insert(out.end(), table.begin(), table.end());
  out.insert(out.end(), rest.begin(), rest.end());
  out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(bodyEnd), a.end());
  a = std::move(out);
  return true;
}

}  // namespace nza::test
