// The operating-system services the program uses: files, directories, the
// clock, console output and the pause. Everything else reaches the system only
// through this header; each platform provides its own implementation
// (platform/posix/, platform/win32/), chosen when the program is built.
//
// Paths are byte strings with '/' between directories. File and directory
// failures are reported by results (false, -1, kNoFile), never by exceptions.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace nza::platform {

// ---- files ----

// An open file. -1 means none; a Windows implementation keeps its HANDLE here.
using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;

enum class SeekFrom { Begin, Current, End };

// Opens an existing file for reading and writing; never creates it.
FileHandle OpenReadWrite(const std::string& path);
// Creates a file, or truncates an existing one, for reading and writing. New
// files get read and write permission for everyone, less the process's umask
// (POSIX); Windows gives them its usual attributes.
FileHandle CreateTruncate(const std::string& path);
// Opens a file for reading and writing, creating it (as CreateTruncate does)
// when it is missing, but never cutting an existing one. With exclusive, an
// existing file is an error instead.
FileHandle OpenCreate(const std::string& path, bool exclusive);
// Takes an exclusive lock that only other lockers see (advisory on POSIX; on
// Windows a byte far past any real file end, so plain readers are not
// blocked). Retries for up to waitMilliseconds while another open of the file
// holds it; false when it is still held then (or there is no file). On a
// file system that offers no locks it gives true without one, so that
// writing still works there. The lock ends when the file is closed.
bool LockExclusive(FileHandle file, uint32_t waitMilliseconds);
// Removes a file (not a directory). False when it could not be removed.
bool RemoveFile(const std::string& path);
// (Files below an output directory are created through OutputTree,
// platform/output_tree.h, which never follows a link of their names.)

// Opens an existing regular file for reading. Anything else (a directory, a
// FIFO, a device) is refused without waiting for it.
FileHandle OpenRead(const std::string& path);
// Reads up to size bytes; returns the count (0 at the end of the file) or -1.
// A count below size does not by itself mean the end of the file.
int64_t ReadBytes(FileHandle file, void* buffer, uint32_t size);
// Writes all size bytes; false when any of them could not be written.
bool WriteBytes(FileHandle file, const void* buffer, uint32_t size);
// Moves the file position; returns the new absolute position or -1.
int64_t Seek(FileHandle file, int64_t offset, SeekFrom from);
// The current file position, or -1.
int64_t Tell(FileHandle file);
// Cuts the file (or extends it with zeros) to size bytes; false on failure.
bool SetSize(FileHandle file, int64_t size);
void CloseFile(FileHandle file);

// ---- committing files ----

// Forces what was written to the file onto the disk (fsync; FlushFileBuffers
// on Windows). False when the system reports a failure.
bool SyncFile(FileHandle file);
// Forces the entries of the directory that holds path (a rename into it)
// onto the disk. True where the system has no such call (Windows commits
// a rename with the file system's own log).
bool SyncDirectoryOf(const std::string& path);
// Creates a new, empty file in the directory of path under a name no file
// had (path, a dot and a number, ending in ".tmp"), for reading and writing;
// *created receives its name. kNoFile when none can be made.
FileHandle CreateBeside(const std::string& path, std::string* created);
// Renames from to to, replacing a file at to in one step. False on failure.
bool RenameOver(const std::string& from, const std::string& to);
// Whether RenameOver can replace a file that is open (POSIX: yes; Windows:
// not while any handle holds it).
bool RenameReplacesOpenFiles();
// The file a path names once every symbolic link on it is followed; path
// itself when nothing is there or it cannot be followed.
std::string FollowLinks(const std::string& path);
// Gives the open file the permission bits of the file at path (POSIX: the
// mode less the set-id bits; Windows: nothing). False on failure.
bool CopyPermissions(const std::string& path, FileHandle file);

// What identifies a file's contents for a reader: its size, its
// modification time and its change time (in the system's own units).
struct FileStamp {
  uint64_t size = 0;
  int64_t modified = 0;
  int64_t changed = 0;
  bool operator==(const FileStamp&) const = default;
};
bool GetFileStamp(FileHandle file, FileStamp* stamp);

// ---- system errors ----

// The system's code for why the last failed call of this thread failed
// (errno; GetLastError on Windows), and its text (strerror; FormatMessage).
int LastSystemError();
std::string SystemErrorText(int error);

// ---- interruption ----

// Catches SIGINT, SIGTERM and SIGHUP (on Windows the console's Ctrl-C,
// Ctrl-Break and close events): instead of ending the process each one only
// notes its number, which the drivers poll to stop and clean up.
void InstallInterruptHandlers();
// The number of the first signal caught (Windows: 2 for Ctrl-C and
// Ctrl-Break, 1 for closing the console, 15 for log-off and shut-down), or 0.
int InterruptSignal();
// Forgets a caught signal (for tests).
void ClearInterrupt();
// Notes a signal as if it had been caught (for tests).
void NoteInterrupt(int signal);

// ---- paths and directories ----

enum class PathKind { File, Directory, Other };

struct PathStatus {
  PathKind kind = PathKind::Other;
  uint64_t size = 0;
  // Identity of the object named (device and file number, following links),
  // so that a recursive walk can tell when it meets a directory again.
  uint64_t device = 0;
  uint64_t node = 0;
  // The path itself is a symbolic link (a reparse point on Windows: a
  // symbolic link or a junction); kind, size and identity are its target's.
  bool link = false;
};

// Reads the status of a path, following links. False when it cannot be read
// (for example when nothing exists there, or a link leads nowhere).
bool GetPathStatus(const std::string& path, PathStatus* status);

// The identity of a file (device and file number; on Windows the volume serial
// number and the file index), of a path (following links) or of an open file.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t node = 0;
  bool operator==(const FileIdentity&) const = default;
};
bool GetPathIdentity(const std::string& path, FileIdentity* identity);
bool GetFileIdentity(FileHandle file, FileIdentity* identity);

// Enumerates one directory, one entry at a time, in the platform's order
// (including "." and ".." where the platform lists them).
class DirectoryReader {
 public:
  DirectoryReader() = default;
  ~DirectoryReader();
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  // Opens the directory; false when it cannot be opened.
  bool Open(const std::string& path);
  // The next entry's name; false when there are no more entries.
  bool Next(std::string* name);
  void Close();

 private:
  void* handle_ = nullptr;
};

// Creates one directory; failure (an existing directory among others) is ignored.
void MakeDirectory(const std::string& path);
// Whether the file systems of this platform usually take names that differ
// only in letter case for the same file (and fold names in other ways too).
bool NamesFoldCase();
// Whether '\' separates the parts of a path, as '/' does (Windows); elsewhere
// it is a character of a name like any other.
bool BackslashSeparates();

// ---- process ----

// Called once at the start of the program: makes file-size limits show up as
// failed writes instead of ending the process.
void StartProcess();
// Replaces argc/argv by the command-line arguments as UTF-8 text where the
// system hands them over in another encoding (Windows); leaves them otherwise.
void GetArguments(int* argc, char*** argv);
// A millisecond clock for elapsed times.
uint64_t ClockMilliseconds();
// Waits for Enter when standard input is a terminal; returns at once otherwise.
void Pause();

// ---- memory ----

// A large zero-filled block for data read at random places, aligned to at
// least 64 bytes (on POSIX systems to a huge page, and backed by huge pages
// where the system has memory to spare). AllocateLarge is for blocks written
// before they are read (the LZ window): its pages are taken from the system at
// their first touch. AllocateTable is for tables read before they are written
// (the match finders' hash tables): its pages are in place, zero and writable,
// when it returns, so no first read maps a page that a later write must copy.
// Null when the memory cannot be had. Free either with FreeLarge only.
void* AllocateLarge(size_t bytes);
void* AllocateTable(size_t bytes);
void FreeLarge(void* block);

// A file of no name for scratch data, open for reading and writing, in the
// system's directory for temporary files; it disappears when it is closed
// (or the process ends). kNoFile when none can be made.
FileHandle CreateScratchFile();

// A new file of a name no other file has, in directory (the current one
// when empty), open for reading and writing, readable and writable by its
// owner alone; its path in *path. kNoFile when none can be made. The caller
// removes it (RemoveFile) when done.
FileHandle CreateTemporaryFile(const std::string& directory, std::string* path);

// ---- standard streams ----

// Standard input and standard output as files of this layer (read and
// written with ReadBytes and WriteBytes), without newline translation. Never
// closed by the caller. kNoFile when the process has none.
FileHandle StandardInput();
FileHandle StandardOutput();
// Whether a file is a terminal (a console on Windows).
bool IsTerminal(FileHandle file);
// From now on Print writes to standard error, as PrintError does: for a run
// whose standard output carries nothing but data.
void SendPrintToError();

// ---- machine ----

// The number of processors this process may run on (its affinity, so a run
// under taskset counts only the processors it was given); at least 1.
unsigned CoreCount();
// The machine's physical memory in bytes, or 0 when it cannot be read.
uint64_t PhysicalMemoryBytes();

// ---- console ----

#if defined(__GNUC__)
#define NZA_PRINTF_FORMAT(a, b) __attribute__((format(printf, a, b)))
#else
#define NZA_PRINTF_FORMAT(a, b)
#endif

// Formatted printing to standard output and standard error.
void Print(const char* format, ...) NZA_PRINTF_FORMAT(1, 2);
void PrintError(const char* format, ...) NZA_PRINTF_FORMAT(1, 2);
// Pushes buffered standard output to the console (used after progress lines,
// which end without a line feed).
void FlushOutput();

// The last words of a process that found itself broken: writes text to
// standard error as it is, unformatted and unbuffered, and aborts.
[[noreturn]] void AbortWithMessage(const char* text);

}  // namespace nza::platform
