// Format: doc/format.md, section 2 (reading).
#include <algorithm>
#include <cstdint>

#include "archive/block_walk.h"
#include "archive/drivers.h"
#include "archive/name_match.h"
#include "common/error_codes.h"

namespace nza {

// Appends to names without clearing it. Each block's position comes from the end of the one
// before, so blocks must be read in order.
int ListFiles(ArchiveSession& session, const std::vector<std::string>& patterns, std::vector<std::string>* names) {
  if (!session.IsOpen()) return kErrNotOpen;
  FileDirectIO& io = session.io;
  const int64_t fileSize = io.Seek(0, platform::SeekFrom::End);
  int64_t pos = kArchiveHeaderSize;
  BlockInfo block;
  for (uint32_t b = 0; b < session.header.blockCount; ++b) {
    // Entries read before a damaged one are still listed.
    const int r = ReadBlock(io, pos, fileSize, &block);
    for (const BlockEntry& entry : block.entries) {
      // No patterns selects every entry; otherwise the first match ends the loop, so an entry
      // matching two patterns is listed once.
      bool selected = patterns.empty();
      for (size_t i = 0; !selected && i < patterns.size(); ++i) selected = MatchName(patterns[i], entry.name);
      if (selected) names->push_back(entry.name);
    }
    if (r != kOk) return r;
    pos = block.end;
  }
  // The header's count, whatever the patterns selected, capped so that it cannot turn into a
  // negative error code.
  return static_cast<int>(std::min<uint32_t>(session.header.fileCount, INT32_MAX));
}

}  // namespace nza
