// The detailed listing (l -v): for every selected name its kind, mode, time
// and size from the block's file information, and its CRC-32, which sits in
// the compressed stream after the file's bytes, so blocks that carry CRCs
// are decoded (without writing anything) to read them.
// Format: doc/format.md, section 13.1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/format/archive_session.h"
#include "archive/format/file_info.h"
#include "archive/report/driver_report.h"

namespace nza {

struct ListedEntry {
  std::string name;
  uint64_t size = 0;
  bool hasInfo = false;  // info and crc are known
  FileInfo info;
  uint32_t crc = 0;
  bool damaged = false;  // the decoded bytes do not match crc
  // From the run's file-information block: info's nanoseconds, owner and
  // hard link are known.
  bool hasExtra = false;
  std::string target;  // a link's target, as decoded
};

// Fills entries in archive order. header.fileCount, or a negative code when
// the walk met a malformed block or a stream that cannot be decoded (what was
// read before is kept). Damage found by the checks is named on standard
// error and counted in report.
int ListDetails(ArchiveSession& session, const std::vector<std::string>& patterns, std::vector<ListedEntry>* entries,
                DriverReport* report);

// One line of the listing, without the line feed: mode as ls shows it,
// size, time (UTC), CRC and name; "-" where the block keeps no information.
// Where a file-information block follows, also the owner and group (names,
// or numbers where none were kept) after the mode, the nanoseconds after the
// time, and "(hard link to NAME)"; a link's target follows " -> ".
std::string FormatListedEntry(const ListedEntry& entry);

}  // namespace nza
