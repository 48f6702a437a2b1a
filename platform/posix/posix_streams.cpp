// Standard input and output as files, and named temporary files, through
// POSIX calls: what the pipes of c -si, x -so and an archive read from "-" use.
#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace nza::platform {

FileHandle CreateTemporaryFile(const std::string& directory, std::string* path) {
  std::string name = directory.empty() ? std::string() : directory;
  if (!name.empty() && name.back() != '/') name += '/';
  name += ".nza32-spool-XXXXXX";
  // mkstemp makes the file with permission for its owner alone.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return kNoFile;
  (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  *path = name;
  return fd;
}

FileHandle StandardInput() { return STDIN_FILENO; }

FileHandle StandardOutput() { return STDOUT_FILENO; }

bool IsTerminal(FileHandle file) { return file != kNoFile && ::isatty(static_cast<int>(file)) == 1; }

}  // namespace nza::platform
