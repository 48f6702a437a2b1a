// The create and append driver: one new solid block holding every collected file.
// Format: doc/format.md, sections 2 and 4 (writing).
#include <algorithm>
#include <memory>
#include <new>

#include "archive/block_walk.h"
#include "archive/drivers.h"
#include "archive/file_collection.h"
#include "common/error_codes.h"
#include "platform/platform.h"

namespace nza {

namespace {

constexpr uint32_t kReadBufferSize = 0x100000;

// Reads until size bytes are in or the file ends or fails. Returns the count;
// *failed tells a read error from the end of the file.
uint32_t ReadFull(platform::FileHandle file, uint8_t* buffer, uint32_t size, bool* failed) {
  uint32_t done = 0;
  while (done < size) {
    const int64_t n = platform::ReadBytes(file, buffer + done, size - done);
    if (n < 0) *failed = true;
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

std::string DisplayName(const std::string& path) {
  return path.size() <= 16 ? path : path.substr(path.size() - 16);
}

}  // namespace

uint32_t FitDictionary(uint32_t requested, uint64_t rawSize) {
  return static_cast<uint32_t>(std::min<uint64_t>(requested, rawSize + 1024));
}

int AddFiles(ArchiveSession& session, const std::vector<std::string>& arguments, bool recursive,
             DriverReport* report) {
  DriverReport unused;
  if (!report) report = &unused;

  // The files to store, with their stored names; a name too long for the
  // format is not stored.
  std::vector<FileRecord> files;
  std::vector<std::string> stored;
  for (FileRecord& record : CollectFiles(arguments, recursive)) {
    std::string name = ArchiveSession::StoredName(record.path);
    if (name.size() > kMaxStoredName) {
      platform::PrintError("Warning: name longer than %u characters, not stored: %s\n", kMaxStoredName,
                           record.path.c_str());
      ++report->warnings;
      continue;
    }
    files.push_back(std::move(record));
    stored.push_back(std::move(name));
  }
  if (files.empty()) return 0;
  if (!session.IsOpen()) return kErrNotOpen;
  // A zero stream-buffer size could not hold a single byte of a stream.
  if (session.header.ioBufferSize == 0) return kErrDamaged;

  FileDirectIO& io = session.io;
  // The new block follows the last counted block; bytes after it are what an
  // interrupted run left behind, and are dropped so readers never meet them.
  const int64_t blockStart = EndOfCountedBlocks(io, session.header.blockCount);
  if (blockStart < 0) return static_cast<int>(blockStart);
  const int64_t fileEnd = io.Seek(0, platform::SeekFrom::End);
  if (fileEnd > blockStart && !platform::SetSize(session.file, blockStart)) return kErrWrite;
  if (io.Seek(blockStart, platform::SeekFrom::Begin) != blockStart) return kErrWrite;

  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kReadBufferSize]);
  if (!buffer) return kErrNoMemory;

  BlockHeader block;
  uint8_t record[kBlockHeaderSize];
  block.Store(record);
  io.WriteAll(record, kBlockHeaderSize);

  std::string previous;
  for (size_t i = 0; i < files.size(); ++i) {
    block.rawSize += files[i].size;
    session.header.totalSize += files[i].size;
    const std::vector<uint8_t> coded = ArchiveSession::FrontCode(stored[i], previous);
    FileEntry entry;
    entry.size = files[i].size;
    entry.nameLength = static_cast<uint16_t>(coded.size());
    uint8_t entryBytes[kFileEntrySize];
    entry.Store(entryBytes);
    io.WriteAll(entryBytes, kFileEntrySize);
    io.WriteAll(coded.data(), static_cast<uint32_t>(coded.size()));
    previous = stored[i];
  }
  if (io.WriteFailed()) return kErrWrite;

  // The block's window never exceeds its input plus 1024 bytes.
  block.dictSize = FitDictionary(session.requestedDictSize, block.rawSize);
  session.settings.dictSize = block.dictSize;
  session.settings.ComputeHashBits();
  const uint32_t count = static_cast<uint32_t>(files.size());
  session.header.fileCount += count;
  block.fileCount = count;

  io.Reset(io.Position());
  session.settings.io = &io;
  CodecEngine& engine = session.engine;
  const int started = engine.Init(CodecMode::Compress, session.settings);
  if (started < 0) return started;

  const uint32_t readSize = std::min(session.settings.readSize, kReadBufferSize);
  for (size_t i = 0; i < files.size() && !io.WriteFailed(); ++i) {
    const FileRecord& file = files[i];
    const platform::FileHandle input = platform::OpenRead(file.path);
    if (input == platform::kNoFile) {
      // Stored as an empty file, so that the block still decodes entry by entry.
      platform::PrintError("\nWarning: cannot open %s, stored as an empty file\n", file.path.c_str());
      ++report->warnings;
      engine.WriteFileEnd();
      engine.WriteFileMark();
      continue;
    }
    const std::string display = DisplayName(file.path);
    uint64_t done = 0;
    bool failed = false;
    while (!failed && !io.WriteFailed()) {
      const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(readSize, file.size - done));
      if (want == 0) break;
      const uint32_t n = ReadFull(input, buffer.get(), want, &failed);
      if (n == 0) break;
      done += n;
      engine.Compress(buffer.get(), n);
      platform::Print("\rCompressing ... %s  -  %d%%", display.c_str(),
                      static_cast<int>(static_cast<uint32_t>(done * 100 / (file.size + 1))));
      platform::FlushOutput();
      if (n < want) break;  // the file ended early
    }
    platform::CloseFile(input);
    engine.WriteFileEnd();
    engine.WriteFileMark();
    platform::Print("\rCompressing ... %s  - 100%%", display.c_str());
    platform::FlushOutput();
    if (done < file.size) {
      platform::PrintError("\nWarning: %s could not be read in full (%llu of %llu bytes stored)\n",
                           file.path.c_str(), static_cast<unsigned long long>(done),
                           static_cast<unsigned long long>(file.size));
      ++report->warnings;
    }
  }
  engine.Flush();
  engine.Release();
  platform::Print("\n");

  // With any part of the block missing, the archive header keeps describing
  // the blocks before it.
  if (io.WriteFailed()) return kErrWrite;
  const int64_t blockEnd = io.Seek(0, platform::SeekFrom::End);
  block.bodySize = static_cast<uint64_t>(blockEnd - blockStart - kBlockHeaderSize);
  block.Store(record);
  if (io.Seek(blockStart, platform::SeekFrom::Begin) != blockStart || !io.WriteAll(record, kBlockHeaderSize)) {
    return kErrWrite;
  }
  session.header.blockCount += 1;
  if (io.Seek(0, platform::SeekFrom::Begin) != 0 || !io.WriteHeader(session.header)) return kErrWrite;
  return static_cast<int>(std::min<uint32_t>(count, INT32_MAX));
}

}  // namespace nza
