// The extract and test driver: decodes the selected entries of every block.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "archive/block_walk.h"
#include "archive/drivers.h"
#include "archive/name_match.h"
#include "archive/printable_name.h"
#include "engine/error_codes.h"
#include "platform/platform.h"

namespace nza {

namespace {

constexpr uint32_t kOutputBufferSize = 0x100000;

struct Slot {
  uint32_t entryIndex;
  std::string outputPath;
};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A name that would be written outside the current or output directory: an
// absolute path, a drive, or a ".." component anywhere.
bool LeavesDirectory(const std::string& name) {
  if (!name.empty() && IsSeparator(name[0])) return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsSeparator(name[i])) {
      if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') return true;
      start = i + 1;
    }
  }
  return false;
}

// Opens an output file, creating its directories when the first try fails.
platform::FileHandle CreateOutput(const std::string& path) {
  platform::FileHandle out = platform::CreateTruncate(path);
  if (out != platform::kNoFile) return out;
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return platform::kNoFile;
  MakeDirs(path.substr(0, cut));
  return platform::CreateTruncate(path);
}

}  // namespace

void MakeDirs(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (IsSeparator(path[i]) && path[i - 1] != ':') platform::MakeDirectory(path.substr(0, i));
  }
  platform::MakeDirectory(path);
}

int ExtractFiles(ArchiveSession& session, const std::vector<std::string>& patterns,
                 const std::string& outputDirectory, bool testMode, DriverReport* report) {
  DriverReport unused;
  if (!report) report = &unused;
  if (!session.IsOpen()) return kErrNotOpen;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kOutputBufferSize]);
  if (!buffer) return kErrNoMemory;

  FileDirectIO& io = session.io;
  CodecEngine& engine = session.engine;
  const int64_t fileSize = io.Seek(0, platform::SeekFrom::End);
  int64_t pos = kArchiveHeaderSize;
  int64_t total = 0;
  BlockInfo block;
  std::vector<Slot> slots;
  std::vector<uint8_t> patternUsed(patterns.size(), 0);
  // No output file is ever the archive being read.
  platform::FileIdentity archive;
  const bool archiveKnown = platform::GetFileIdentity(session.file, &archive);
  for (uint32_t b = 0; b < session.header.blockCount; ++b) {
    int r = ReadBlock(io, pos, fileSize, &block);
    if (r < 0) return r;

    slots.clear();
    for (uint32_t i = 0; i < block.entries.size(); ++i) {
      const std::string& name = block.entries[i].name;
      bool matched = false;
      for (size_t p = 0; p < patterns.size(); ++p) {
        if (!SelectsName(patterns[p], name)) continue;
        matched = true;
        patternUsed[p] = 1;
      }
      if (!matched) continue;
      if (!testMode && LeavesDirectory(name)) {
        platform::PrintError("Warning: not extracted, the name leads out of the output directory: %s\n",
                             PrintableName(name).c_str());
        ++report->warnings;
        continue;
      }
      slots.push_back(Slot{i, outputDirectory.empty() ? name : outputDirectory + "/" + name});
    }
    total += static_cast<int64_t>(slots.size());
    if (slots.empty()) {
      pos = block.end;
      continue;
    }

    io.Reset(block.entriesEnd);
    io.readLimit = block.end;  // a damaged stream never reads into the next block
    session.settings.io = &io;
    session.settings.dictSize = block.header.dictSize;
    session.settings.ioBufferSize = session.header.ioBufferSize;
    r = engine.Init(CodecMode::Decompress, session.settings);
    if (r < 0) return r;

    uint32_t k = 0;
    size_t s = 0;
    platform::FileHandle out = platform::kNoFile;
    bool outputTried = false;
    uint64_t decoded = 0;  // bytes of file k so far
    while (s < slots.size()) {
      const bool wanted = k == slots[s].entryIndex;
      if (wanted && !testMode && !outputTried) {
        outputTried = true;
        platform::FileIdentity existing;
        if (archiveKnown && platform::GetPathIdentity(slots[s].outputPath, &existing) && existing == archive) {
          platform::PrintError("Warning: not extracted, %s is the archive being read\n",
                               PrintableName(slots[s].outputPath).c_str());
          ++report->warnings;
        } else {
          out = CreateOutput(slots[s].outputPath);
          if (out == platform::kNoFile) {
            platform::PrintError("Warning: cannot create %s\n", PrintableName(slots[s].outputPath).c_str());
            ++report->warnings;
          }
        }
      }
      uint32_t length = 0;
      r = engine.Decompress(buffer.get(), &length);
      if (r >= 0 && length > kOutputBufferSize) r = kErrDamaged;
      if (r < 0) {
        platform::CloseFile(out);
        engine.Release();
        io.readLimit = -1;
        return r;
      }
      if (length == 0) {
        engine.ReadFileMark();
        if (engine.coder.Overrun()) {
          platform::CloseFile(out);
          engine.Release();
          io.readLimit = -1;
          return kErrDamaged;
        }
        if (wanted) {
          const uint64_t expected = block.entries[k].size;
          if (decoded != expected) {
            platform::PrintError("Warning: %s decoded to %llu bytes, its entry gives %llu\n",
                                 PrintableName(block.entries[k].name).c_str(),
                                 static_cast<unsigned long long>(decoded), static_cast<unsigned long long>(expected));
            ++report->warnings;
          }
          platform::Print("%s\n", PrintableName(slots[s].outputPath).c_str());
          ++s;
        }
        decoded = 0;
        platform::CloseFile(out);
        out = platform::kNoFile;
        outputTried = false;
        ++k;
      } else {
        decoded += length;
        if (out != platform::kNoFile && !platform::WriteBytes(out, buffer.get(), length)) {
          platform::PrintError("Warning: cannot write %s\n", PrintableName(slots[s].outputPath).c_str());
          ++report->warnings;
          platform::CloseFile(out);
          out = platform::kNoFile;
        }
      }
    }
    engine.Release();
    io.readLimit = -1;
    pos = block.end;
  }
  for (size_t p = 0; p < patterns.size(); ++p) {
    if (patternUsed[p]) continue;
    platform::PrintError("Warning: %s: no file in the archive matches\n", PrintableName(patterns[p]).c_str());
    ++report->warnings;
  }
  return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}

}  // namespace nza
