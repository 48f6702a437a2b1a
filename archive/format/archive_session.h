// The object of one run: the open archive, its header in memory, the chunk
// I/O over it, the engine and the engine's settings.
// Format: doc/format.md, section 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/format/archive_records.h"
#include "archive/format/file_direct_io.h"
#include "engine/codec_engine.h"
#include "engine/engine_settings.h"
#include "platform/platform.h"

namespace nza {

class ArchiveSession {
 public:
  platform::FileHandle file = platform::kNoFile;
  ArchiveHeader header;
  FileDirectIO io;
  CodecEngine engine;
  EngineSettings settings;
  uint32_t requestedDictSize = 0x2000000;
  // -i: new blocks keep a CRC-32 per file, modes, times, links and empty
  // directories in the fields that other readers ignore.
  bool keepFileInfo = false;
  // A run that writes holds an exclusive lock on the archive from the moment
  // it opens it until it closes it; another writer waits this long for it.
  uint32_t lockWaitMilliseconds = 5000;
  // Set when Open or Create failed because another run holds the lock.
  bool lockRefused = false;
  // The path given to Open or Create, so that worker threads can open the
  // archive for reading on handles of their own.
  std::string path;
  // A scratch archive of the several-thread create (no name): its writes are
  // not forced to the disk and its failures are told by the run that uses it.
  bool scratch = false;
  // The file and the system's reason (LastSystemError) of the last failure
  // to open, create, write or commit the archive; systemError 0 when the
  // system gave none.
  std::string failedFile;
  int systemError = 0;
  // Replace: the new archive is written to tempPath beside the old one and
  // takes its place only at Commit; replacedExisted says whether a file was
  // there to replace.
  bool replacing = false;
  bool replacedExisted = false;
  std::string tempPath;

  ArchiveSession();
  ~ArchiveSession();
  ArchiveSession(const ArchiveSession&) = delete;
  ArchiveSession& operator=(const ArchiveSession&) = delete;

  // Dictionary size, level (SetLevel) and all three filter switches.
  void Configure(uint32_t dictSize, uint8_t level, bool filters);
  // Opens an existing archive for reading and writing (or, for the commands
  // that only read, for reading alone) and checks its header: 0, kErrOpen,
  // kErrBadMagic, kErrBadFormat or kErrBadTrailer (in that order). Writable,
  // it first takes the lock (kErrOpen and lockRefused when it is held).
  int Open(const std::string& path, bool writable = true);
  // Opens an archive to be read from a stream that cannot seek (standard
  // input; the path is "-"), read once from start to end through a scratch
  // file (FileDirectIO::AttachStream), and checks its header as Open does.
  int OpenStream(platform::FileHandle source);
  // Creates the file, or empties an existing one once the lock is held (the
  // file is never cut before), and writes a fresh header: 0, kErrCreate
  // (lockRefused when another run holds the lock; the file is then as it
  // was), or kErrWrite when the header could not be written (the archive is
  // then closed). With exclusive an existing file is kErrCreate.
  int Create(const std::string& path, bool exclusive = false);
  // A create that leaves the old archive untouched until it is complete: locks
  // the file at path (when there is one), creates a new archive beside it and
  // writes a fresh header there. 0, kErrCreate (lockRefused as for Create;
  // failedFile and systemError say why), kErrWrite or kErrInterrupted.
  int Replace(const std::string& path);
  // After Replace: forces the new archive onto the disk and renames it over
  // the old one (then forces the directory). 0, or kErrWrite with
  // failedFile and systemError, or kErrInterrupted when a signal was caught
  // before the rename. Without Replace nothing to do: 0.
  int Commit();
  // Notes a failure of the archive: the file is the archive's path, the
  // reason what the system last said (or error when not 0).
  void NoteFailure(int error = 0);
  // Forgets a noted failure (Open, Create and Replace start with it).
  void ClearFailure();
  // Closes the archive if one is open; a replacing archive that was not
  // committed is removed (the old one stays). Always 0.
  int Close();
  bool IsOpen() const { return file != platform::kNoFile; }

  // The name under which a collected path is stored: less a leading drive
  // ("C:"), less every '/' or '\' that then begins it, and less everything
  // up to its last ".." component (WithoutOutsideParts with inner).
  static std::string StoredName(const std::string& path);
  // Codes a name against the previous name of its block: flag byte (prefix
  // length, bit 7 shared extension), the rest, a zero byte, 7 filler bytes.
  static std::vector<uint8_t> FrontCode(const std::string& name, const std::string& previous);
  // Decodes a coded name of length bytes against the previous name. 0, or
  // kErrDamaged when the coding breaks the format's limits (nothing is read
  // past length bytes).
  static int ExpandName(const uint8_t* coded, uint32_t length, const std::string& previous, std::string* name);

 private:
  // Reads and checks the header at the start of the attached archive.
  int ReadAndCheckHeader();
  // The fresh header of Create and Replace, written to file.
  int StartFresh();

  platform::FileHandle lockFile_ = platform::kNoFile;  // Replace: the old archive, locked
  std::string replaceTarget_;                          // Replace: the file the new one goes over
};

}  // namespace nza
