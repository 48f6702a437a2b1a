// The multi-threaded create and append: groups of files compressed at once,
// one block per group, written in order by the calling thread.
//
// Each worker thread owns one engine and takes the next group from a shared
// counter. What a group produces (the bytes of its block and the lines it
// would print) is queued on the group; the calling thread writes the queue
// of the earliest unfinished group (the head) to the archive and prints its
// lines as they come, so the head's block streams straight into the file.
// Later groups wait in memory; a worker whose queue grows past a limit waits
// until its group becomes the head. Groups are handed out in order, so the
// head is always being worked on and the waiting always ends.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "archive/block_walk.h"
#include "archive/file_collection.h"
#include "archive/parallel_drivers.h"
#include "archive/thread_budget.h"
#include "engine/error_codes.h"
#include "platform/platform.h"

namespace nza {

namespace {

constexpr uint32_t kReadBufferSize = 0x100000;
// Bytes a group not at the head may hold before its worker waits.
constexpr uint64_t kQueueLimit = 16u << 20;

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

std::string Format(const char* format, ...) NZA_PRINTF_FORMAT(1, 2);
std::string Format(const char* format, ...) {
  char text[768];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return std::string(text, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof text - 1));
}

struct Line {
  bool toError = false;  // standard error, else standard output
  std::string text;
};

// One group's work and what it has produced but not yet handed over.
struct Group {
  FileGroup files;
  std::deque<std::vector<uint8_t>> bytes;  // the block's bytes, in order
  uint64_t queued = 0;
  std::vector<Line> lines;
  bool finished = false;
  int result = kOk;
  uint32_t warnings = 0;
  BlockHeader header;  // final but for bodySize
};

struct Shared {
  std::mutex lock;
  std::condition_variable writerWake;  // something was queued or finished
  std::condition_variable workerWake;  // the head moved on, or the run stops
  size_t head = 0;
  bool stop = false;
  std::atomic<size_t> next{0};
  std::vector<Group> groups;
};

// The engine's two streams, formatted as chunks into the group's queue.
class QueueSink final : public IOCallBack {
 public:
  QueueSink(Shared& shared, size_t index, uint32_t standardChunkSize)
      : shared_(shared), index_(index), standardChunkSize_(standardChunkSize) {}

  int ReadRC(uint8_t*, uint32_t, uint32_t* length) override { return *length = 0, kErrDamaged; }
  int ReadBC(uint8_t*, uint32_t, uint32_t* length) override { return *length = 0, kErrDamaged; }
  int WriteRC(const uint8_t* buffer, uint32_t length) override { return Chunk(true, buffer, length); }
  int WriteBC(const uint8_t* buffer, uint32_t length) override { return Chunk(false, buffer, length); }

  // Queues bytes of the block; waits while the queue is over its limit and
  // the group is not the head. False once the run stops.
  bool Put(std::vector<uint8_t> bytes) {
    std::unique_lock<std::mutex> hold(shared_.lock);
    Group& group = shared_.groups[index_];
    shared_.workerWake.wait(hold, [&] {
      return shared_.stop || shared_.head == index_ || group.queued < kQueueLimit;
    });
    if (shared_.stop) return false;
    group.queued += bytes.size();
    group.bytes.push_back(std::move(bytes));
    shared_.writerWake.notify_one();
    return true;
  }

 private:
  int Chunk(bool streamA, const uint8_t* buffer, uint32_t length) {
    uint8_t head[5];
    const uint32_t headSize = ChunkHead(streamA, length, standardChunkSize_, head);
    std::vector<uint8_t> bytes(headSize + length);
    std::copy(head, head + headSize, bytes.begin());
    if (length > 0) std::copy(buffer, buffer + length, bytes.begin() + headSize);
    return Put(std::move(bytes)) ? kOk : kErrWrite;
  }

  Shared& shared_;
  size_t index_;
  uint32_t standardChunkSize_;
};

struct RunSetup {
  const std::vector<FileRecord>* files;
  const std::vector<std::string>* stored;
  EngineSettings settings;
  uint32_t requestedDictSize;
  uint32_t standardChunkSize;
  bool lineBreakBeforeWarnings;
};

class Worker {
 public:
  Worker(Shared& shared, const RunSetup& setup) : shared_(shared), setup_(setup) {}

  void Run() {
    engine_.reset(new (std::nothrow) CodecEngine());
    buffer_.reset(new (std::nothrow) uint8_t[kReadBufferSize]);
    for (;;) {
      const size_t index = shared_.next.fetch_add(1);
      if (index >= shared_.groups.size()) break;
      int result = (engine_ && buffer_) ? Compress(index) : kErrNoMemory;
      std::lock_guard<std::mutex> hold(shared_.lock);
      Group& group = shared_.groups[index];
      group.finished = true;
      group.result = result;
      shared_.writerWake.notify_one();
      if (shared_.stop) break;
    }
    engine_.reset();
  }

 private:
  void Say(size_t index, bool toError, std::string text) {
    std::lock_guard<std::mutex> hold(shared_.lock);
    shared_.groups[index].lines.push_back(Line{toError, std::move(text)});
    if (toError) ++shared_.groups[index].warnings;
    shared_.writerWake.notify_one();
  }

  bool Stopped() {
    std::lock_guard<std::mutex> hold(shared_.lock);
    return shared_.stop;
  }

  // The block of one group, as AddFiles writes it: placeholder header,
  // entries, then the engine's chunks.
  int Compress(size_t index) {
    const FileGroup range = shared_.groups[index].files;
    const std::vector<FileRecord>& files = *setup_.files;
    const std::vector<std::string>& stored = *setup_.stored;
    QueueSink sink(shared_, index, setup_.standardChunkSize);

    BlockHeader block;
    std::vector<uint8_t> head(kBlockHeaderSize);
    block.Store(head.data());
    std::string previous;
    for (size_t i = range.first; i < range.end; ++i) {
      block.rawSize += files[i].size;
      const std::vector<uint8_t> coded = ArchiveSession::FrontCode(stored[i], previous);
      FileEntry entry;
      entry.size = files[i].size;
      entry.nameLength = static_cast<uint16_t>(coded.size());
      uint8_t entryBytes[kFileEntrySize];
      entry.Store(entryBytes);
      head.insert(head.end(), entryBytes, entryBytes + kFileEntrySize);
      head.insert(head.end(), coded.begin(), coded.end());
      previous = stored[i];
    }
    if (!sink.Put(std::move(head))) return kErrWrite;
    block.dictSize = FitDictionary(setup_.requestedDictSize, block.rawSize);
    block.fileCount = static_cast<uint32_t>(range.end - range.first);
    {
      std::lock_guard<std::mutex> hold(shared_.lock);
      shared_.groups[index].header = block;
    }

    EngineSettings settings = setup_.settings;
    settings.dictSize = block.dictSize;
    settings.ComputeHashBits();
    settings.io = &sink;
    CodecEngine& engine = *engine_;
    const int started = engine.Init(CodecMode::Compress, settings);
    if (started < 0) return started;

    const char* lineBreak = setup_.lineBreakBeforeWarnings ? "\n" : "";
    const uint32_t readSize = std::min(settings.readSize, kReadBufferSize);
    for (size_t i = range.first; i < range.end && !Stopped(); ++i) {
      const FileRecord& file = files[i];
      const platform::FileHandle input = platform::OpenRead(file.path);
      if (input == platform::kNoFile) {
        Say(index, true, Format("%sWarning: cannot open %s, stored as an empty file\n", lineBreak, file.path.c_str()));
        engine.WriteFileEnd();
        engine.WriteFileMark();
        continue;
      }
      const std::string display = DisplayName(file.path);
      uint64_t done = 0;
      bool failed = false;
      while (!failed) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(readSize, file.size - done));
        if (want == 0) break;
        const uint32_t n = ReadFull(input, buffer_.get(), want, &failed);
        if (n == 0) break;
        done += n;
        engine.Compress(buffer_.get(), n);
        Say(index, false, Format("\rCompressing ... %s  -  %d%%", display.c_str(),
                                 static_cast<int>(static_cast<uint32_t>(done * 100 / (file.size + 1)))));
        if (n < want || Stopped()) break;
      }
      platform::CloseFile(input);
      engine.WriteFileEnd();
      engine.WriteFileMark();
      Say(index, false, Format("\rCompressing ... %s  - 100%%", display.c_str()));
      if (done < file.size) {
        Say(index, true,
            Format("%sWarning: %s could not be read in full (%llu of %llu bytes stored)\n", lineBreak,
                   file.path.c_str(), static_cast<unsigned long long>(done),
                   static_cast<unsigned long long>(file.size)));
      }
    }
    engine.Flush();
    engine.Release();
    return Stopped() ? kErrWrite : kOk;
  }

  Shared& shared_;
  const RunSetup& setup_;
  std::unique_ptr<CodecEngine> engine_;
  std::unique_ptr<uint8_t[]> buffer_;
};

// Stops the workers and waits for them, whatever way the writer leaves.
class Crew {
 public:
  explicit Crew(Shared& shared) : shared_(shared) {}
  ~Crew() { StopAndJoin(); }
  void Start(unsigned count, const RunSetup& setup) {
    workers_.reserve(count);
    for (unsigned i = 0; i < count; ++i) workers_.push_back(std::make_unique<Worker>(shared_, setup));
    for (auto& worker : workers_) threads_.emplace_back([w = worker.get()] { w->Run(); });
  }
  void StopAndJoin() {
    {
      std::lock_guard<std::mutex> hold(shared_.lock);
      shared_.stop = true;
      shared_.workerWake.notify_all();
    }
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  Shared& shared_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::thread> threads_;
};

void PrintLines(const std::vector<Line>& lines) {
  for (const Line& line : lines) {
    if (line.toError) platform::PrintError("%s", line.text.c_str());
    else platform::Print("%s", line.text.c_str());
  }
  if (!lines.empty()) platform::FlushOutput();
}

}  // namespace

int AddFilesParallel(ArchiveSession& session, const std::vector<std::string>& arguments, bool recursive,
                     unsigned threads, DriverReport* report, ParallelReport* parallel, const GroupingRule& rule) {
  DriverReport unusedReport;
  if (!report) report = &unusedReport;
  ParallelReport unusedParallel;
  if (!parallel) parallel = &unusedParallel;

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
  if (session.header.ioBufferSize == 0) return kErrDamaged;

  FileDirectIO& io = session.io;
  int64_t blockStart = EndOfCountedBlocks(io, session.header.blockCount);
  if (blockStart < 0) return static_cast<int>(blockStart);
  const int64_t fileEnd = io.Seek(0, platform::SeekFrom::End);
  if (fileEnd > blockStart && !platform::SetSize(session.file, blockStart)) return kErrWrite;
  if (io.Seek(blockStart, platform::SeekFrom::Begin) != blockStart) return kErrWrite;

  // Groups, then as many threads as the groups, the cores asked for and the
  // memory allow.
  std::vector<uint64_t> sizes;
  std::vector<bool> kindStarts;
  sizes.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    sizes.push_back(files[i].size);
    kindStarts.push_back(i > 0 && ExtensionLess(files[i - 1], files[i]));
  }
  parallel->threadsWanted = threads == 0 ? platform::CoreCount() : threads;
  Shared shared;
  for (const FileGroup& g : CutGroups(sizes, parallel->threadsWanted, rule, kindStarts)) {
    shared.groups.emplace_back();
    shared.groups.back().files = g;
  }
  uint64_t perThread = 0;
  for (const Group& g : shared.groups) {
    const uint32_t dict = FitDictionary(session.requestedDictSize, g.files.bytes);
    perThread = std::max(perThread, CompressingBytes(session.settings, dict, kQueueLimit));
  }
  unsigned count = ThreadsWithinMemory(parallel->threadsWanted, perThread, platform::PhysicalMemoryBytes());
  count = static_cast<unsigned>(std::min<size_t>(count, shared.groups.size()));
  parallel->threads = count;
  parallel->blocks = static_cast<uint32_t>(shared.groups.size());

  RunSetup setup{&files, &stored, session.settings, session.requestedDictSize, io.standardChunkSize, true};
  Crew crew(shared);
  crew.Start(count, setup);

  // The writer: each group's bytes and lines in turn.
  uint32_t total = 0;
  for (size_t g = 0; g < shared.groups.size(); ++g) {
    blockStart = io.Position();
    int result = kOk;
    BlockHeader block;
    for (;;) {
      std::deque<std::vector<uint8_t>> bytes;
      std::vector<Line> lines;
      bool finished;
      {
        std::unique_lock<std::mutex> hold(shared.lock);
        Group& group = shared.groups[g];
        shared.writerWake.wait(hold, [&] { return group.finished || !group.bytes.empty() || !group.lines.empty(); });
        bytes.swap(group.bytes);
        lines.swap(group.lines);
        group.queued = 0;
        finished = group.finished;
        if (finished) {
          result = group.result;
          block = group.header;
          report->warnings += group.warnings;
        }
        shared.workerWake.notify_all();
      }
      PrintLines(lines);
      for (const std::vector<uint8_t>& piece : bytes) io.WriteAll(piece.data(), static_cast<uint32_t>(piece.size()));
      if (io.WriteFailed()) {
        crew.StopAndJoin();
        platform::Print("\n");
        return kErrWrite;
      }
      if (finished) break;
    }
    if (result < 0) return result;  // the crew stops as it goes out of scope
    if (g + 1 == shared.groups.size()) platform::Print("\n");

    const int64_t blockEnd = io.Seek(0, platform::SeekFrom::End);
    block.bodySize = static_cast<uint64_t>(blockEnd - blockStart - kBlockHeaderSize);
    uint8_t record[kBlockHeaderSize];
    block.Store(record);
    if (io.Seek(blockStart, platform::SeekFrom::Begin) != blockStart || !io.WriteAll(record, kBlockHeaderSize)) {
      return kErrWrite;
    }
    session.header.blockCount += 1;
    session.header.fileCount += block.fileCount;
    session.header.totalSize += block.rawSize;
    if (io.Seek(0, platform::SeekFrom::Begin) != 0 || !io.WriteHeader(session.header) ||
        io.Seek(blockEnd, platform::SeekFrom::Begin) != blockEnd) {
      return kErrWrite;
    }
    total += block.fileCount;
    {
      std::lock_guard<std::mutex> hold(shared.lock);
      shared.head = g + 1;
      shared.workerWake.notify_all();
    }
  }
  return static_cast<int>(std::min<uint32_t>(total, INT32_MAX));
}

}  // namespace nza
