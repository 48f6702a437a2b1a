// archive/report/: how the archive layer tells what it does. The Reporter
// interface below, the recording reporter that worker threads tell into and
// the run replays in order, the drivers' counts and message formatting
// (DriverReport), and names made printable. Everything else in archive/
// includes this folder; it includes none of the others.
//
// What the drivers have to tell while they run: progress and names, warnings,
// damage. The library never prints; the front end implements a Reporter that
// prints these (app/console_reporter), tests record them, the fuzz targets
// drop them. Every method has an empty default, so a reporter implements only
// what it shows.
#pragma once

#include <cstdint>
#include <string>

namespace nza {

// One damaged thing the drivers met: which check failed, in which block and
// file. The drivers also hand the whole line they name it with.
struct DamageNote {
  uint32_t block = 0;       // 1-based; 0: no one block (the archive header as a whole)
  uint32_t blockCount = 0;  // the blocks the archive header counts, 0 where the driver does not know
  int64_t offset = -1;      // where the block starts, -1 when not known
  std::string check;        // what failed, as the line says it
  std::string detail;       // the decoder's own reason, when it has one more precise than check
  std::string file;         // the stored name being decoded, empty for the block as a whole
};

// The note for block index (0-based) of count, starting at offset, whose
// check failed.
inline DamageNote BlockDamage(uint32_t index, uint32_t count, int64_t offset, const char* check) {
  DamageNote note;
  note.block = index + 1;
  note.blockCount = count;
  note.offset = offset;
  if (check) note.check = check;
  return note;
}

class Reporter {
 public:
  virtual ~Reporter() = default;

  // Adding: file (its last 16 characters) is stored up to percent (0..99).
  virtual void Progress(const std::string& /*file*/, int /*percent*/) {}
  // Adding: file is stored in full.
  virtual void FileStored(const std::string& /*file*/) {}
  // Adding: the progress lines of the run are over.
  virtual void ProgressEnd() {}
  // Extracting or testing: the file at this output path is done.
  virtual void Extracted(const std::string& /*path*/) {}
  // The compressor was handed a run of a type it has no block for; the run
  // was not written.
  virtual void UnknownRunType(uint32_t /*type*/) {}

  // Whole lines for the user beside the output: errors and notes.
  virtual void Message(const std::string& /*text*/) {}
  // Something not done in full (counted in the run's warnings); text is the
  // whole line. By default a message like the others.
  virtual void Warning(const std::string& text) { Message(text); }
  // Damage, with its reasons; text is the whole line that names it, empty
  // where only the result code has ever named it. By default a message like
  // the others.
  virtual void Damage(const DamageNote& /*note*/, const std::string& text) { Message(text); }
};

}  // namespace nza
