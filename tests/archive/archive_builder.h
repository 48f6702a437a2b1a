// Writes archive container bytes directly, for tests of the readers: blocks of
// named entries with arbitrary chunk bytes, and hooks to break them.
#pragma once

#include <string>
#include <vector>

#include "archive/format/archive_records.h"
#include "archive/format/archive_session.h"
#include "tests/support/test_files.h"

namespace nza::test {

struct BuiltBlock {
  std::vector<std::string> names;
  Bytes chunks;  // the body after the entries
  uint32_t dictSize = 0x10000;
};

inline Bytes BuildBlock(const BuiltBlock& b) {
  Bytes body;
  std::string previous;
  for (const std::string& name : b.names) {
    const Bytes coded = ArchiveSession::FrontCode(name, previous);
    FileEntry e;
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

}  // namespace nza::test
