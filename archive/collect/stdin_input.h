// Standard input stored as one file (c -si, a -si). A block gives each
// file's size in its entry, before the data, and its window is fitted to the
// block's size, so the bytes are first copied to a temporary file; from there
// they are read, compressed and ordered as those of a file of the same name.
#pragma once

#include <cstdint>
#include <string>

#include "archive/collect/file_collection.h"

namespace nza {

class StdinSpool {
 public:
  StdinSpool() = default;
  ~StdinSpool();  // removes the temporary file
  StdinSpool(const StdinSpool&) = delete;
  StdinSpool& operator=(const StdinSpool&) = delete;

  // Copies all of standard input into a new temporary file in directory (the
  // current one when empty). False when that failed, with *why saying how.
  bool Fill(const std::string& directory, const char** why);
  // The record that stores the copy under name: with file information a
  // regular file of mode 0644 and the time of filling.
  FileRecord Record(const std::string& name, bool keepFileInfo) const;
  uint64_t Size() const { return size_; }

 private:
  std::string path_;
  uint64_t size_ = 0;
  uint64_t time_ = 0;
};

// The directory of a path (the archive's), empty for a path without one.
std::string DirectoryOf(const std::string& path);

}  // namespace nza
