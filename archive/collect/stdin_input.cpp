/*
 * Copies standard input into a temporary file and describes that file as a record to store. Fill
 * comes first, since Record takes its size, time and path from it. The object owns the file and
 * removes it on destruction, so it must outlive all reading of the record.
 */
#include "archive/collect/stdin_input.h"

#include <ctime>
#include <memory>
#include <new>

#include "platform/platform.h"

namespace nza {

namespace {

constexpr uint32_t kCopySize = 0x100000;

}  // namespace

StdinSpool::~StdinSpool() {
  if (!path_.empty()) platform::RemoveFile(path_);
}

bool StdinSpool::Fill(const std::string& directory, const char** why) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopySize]);
  if (!buffer) {
    *why = "out of memory";
    return false;
  }
  const platform::FileHandle input = platform::StandardInput();
  if (input == platform::kNoFile) {
    *why = "there is no standard input";
    return false;
  }
  const platform::FileHandle out = platform::CreateTemporaryFile(directory, &path_);
  if (out == platform::kNoFile) {
    *why = "no temporary file can be created beside the archive";
    return false;
  }
  time_ = static_cast<uint64_t>(std::time(nullptr));
  size_ = 0;
  bool ok = true;
  for (;;) {
    // A read may return less than asked, as pipes often do; only 0 ends the input.
    const int64_t n = platform::ReadBytes(input, buffer.get(), kCopySize);
    if (n < 0) {
      *why = "standard input cannot be read";
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!platform::WriteBytes(out, buffer.get(), static_cast<uint32_t>(n))) {
      *why = "the temporary file cannot be written (is the disk full?)";
      ok = false;
      break;
    }
    size_ += static_cast<uint64_t>(n);
  }
  platform::CloseFile(out);
  // After a failure the partial file remains until the destructor removes it.
  return ok;
}

FileRecord StdinSpool::Record(const std::string& name, bool keepFileInfo) const {
  FileRecord record(name, size_);
  record.source = path_;
  if (keepFileInfo) {
    record.info.mode = kModeRegular | 0644;
    // The time of the copy stands in for a file time, held to the format's limit.
    record.info.mtime = time_ > kMaxStoredTime ? kMaxStoredTime : time_;
  }
  return record;
}

std::string DirectoryOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return std::string();
  // "/x" gives the root, not an empty string.
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

}  // namespace nza
