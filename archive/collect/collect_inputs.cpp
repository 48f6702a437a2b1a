// Collection as the drivers ask for it: the names collected with or without
// file information, each warning reported, each kind of leading part that the
// stored names lose named once, and names too long to store left out.
#include "archive/collect/collect_inputs.h"

#include "archive/collect/file_info_collect.h"
#include "archive/format/archive_session.h"
#include "archive/format/stored_names.h"
#include "archive/report/printable_name.h"

namespace nza {

void WarnOverlong(DriverReport* report, const std::string& path) {
  if (report) {
    report->Warn("Warning: name longer than %u characters, not stored: %s\n", kMaxStoredName,
                 PrintableName(path).c_str());
  }
}

std::vector<FileRecord> CollectInputs(const std::vector<std::string>& arguments, bool recursive,
                                      const ExcludedFile* exclude, DriverReport* report, bool keepFileInfo) {
  std::vector<CollectionWarning> warnings;
  std::vector<FileRecord> collected = keepFileInfo ? CollectWithInfo(arguments, recursive, &warnings, exclude)
                                                   : CollectFiles(arguments, recursive, &warnings, exclude);
  for (const CollectionWarning& w : warnings) {
    if (!report) continue;
    // An option written after the archive is taken as a name.
    const bool option = w.note == CollectionNote::NoSuchFile && w.path.size() > 1 && w.path[0] == '-';
    report->Warn("Warning: %s: %s%s\n", PrintableName(w.path).c_str(), CollectionNoteText(w.note),
                 option ? "; options go before the archive" : "");
  }
  // A name too long for the format is not stored: left out here already, so
  // that a create with nothing else to store leaves the archive path alone.
  std::vector<FileRecord> files;
  uint32_t noted = 0;  // the kinds of outside part already named
  for (FileRecord& record : collected) {
    uint32_t removed = 0;
    WithoutOutsideParts(record.path, true, &removed);
    for (uint32_t kind = kRemovedDrive; kind <= kRemovedInner; kind <<= 1) {
      if ((removed & kind) && !(noted & kind) && report) report->Say("%s", RemovedPartNote(kind));
    }
    noted |= removed;
    if (ArchiveSession::StoredName(record.path).size() > kMaxStoredName) {
      WarnOverlong(report, record.path);
    } else {
      files.push_back(std::move(record));
    }
  }
  return files;
}

}  // namespace nza
