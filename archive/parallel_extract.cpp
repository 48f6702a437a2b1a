// Decoding blocks ahead of the extraction loop.
//
// The blocks to decode are known before any is decoded: a first walk over
// the block headers and entries finds each block with a selected entry and
// the last such entry. Workers take these jobs in archive order, each on its
// own engine and its own handle of the archive, and queue what they decode
// (pieces, file ends, a failure) on the job. The loop takes the jobs in the
// same order and consumes their queues as it would call the engine. A job
// holds a bounded amount of decoded data in memory; beyond it the pieces go
// to a scratch file of the job, so that later blocks are decoded in full
// while the loop still writes out an earlier one. (Without a scratch file
// the worker waits for the loop instead.) For testing, which writes
// nothing, pieces are queued by their length alone. Jobs are handed out in
// order, so the job the loop waits for is always being decoded or done, and
// no wait lasts for ever.
#include "archive/parallel_extract.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "archive/thread_budget.h"
#include "common/error_codes.h"
#include "platform/platform.h"

namespace nza {

namespace {

// Decoded bytes a job may hold before its worker waits for the loop.
constexpr uint64_t kQueueLimit = 8u << 20;

struct Event {
  int code = kOk;               // negative: the block failed here
  bool fileEnd = false;         // the current file ended (its mark is read)
  std::vector<uint8_t> data;    // otherwise a decoded piece, in memory
  int64_t spillAt = -1;         // or in the scratch file, at this offset
  uint32_t spillLength = 0;
  uint32_t droppedLength = 0;   // or, for testing, only its length
  const char* damage = nullptr; // with a negative code: what failed
  const char* detail = nullptr; // and the engine's more precise reason, or null
};

// A job's scratch file: appended by its worker, read by the loop.
struct Spill {
  std::mutex lock;  // one file position for both
  platform::FileHandle file = platform::kNoFile;
  int64_t end = 0;
  bool failed = false;  // none could be made: the worker waits instead
  ~Spill() { platform::CloseFile(file); }
};

struct Job {
  BlockInfo block;  // without its entries
  uint32_t lastEntry = 0;
  // Filled by the worker, under the lock.
  bool started = false;
  int startCode = kOk;
  std::deque<Event> events;
  uint64_t queued = 0;
  bool done = false;
  bool dropped = false;  // the loop no longer wants it
  std::unique_ptr<Spill> spill = std::make_unique<Spill>();
};

class Pool;

// The loop's view of one job.
class QueuedPieces final : public BlockPieces {
 public:
  QueuedPieces(Pool& pool, Job& job) : pool_(pool), job_(job) {}
  int Start() override;
  int Next(const uint8_t** data, uint32_t* length) override;
  const char* Damage() const override { return damage_; }
  const char* DamageDetail() const override { return detail_; }
  void Finish() override;

 private:
  Pool& pool_;
  Job& job_;
  std::vector<uint8_t> current_;
  const char* damage_ = nullptr;
  const char* detail_ = nullptr;
};

class Pool final : public DecodeAhead {
 public:
  std::mutex lock;
  std::condition_variable loopWake;    // a job has something new
  std::condition_variable workerWake;  // the loop took from a queue, dropped a job, or stops
  bool stop = false;
  std::vector<Job> jobs;
  std::atomic<size_t> next{0};

  Pool(const EngineSettings& settings, uint32_t ioBufferSize, bool keepData)
      : settings_(settings), ioBufferSize_(ioBufferSize), keepData_(keepData) {}

  ~Pool() override {
    {
      std::lock_guard<std::mutex> hold(lock);
      stop = true;
      workerWake.notify_all();
    }
    for (std::thread& t : threads_) t.join();
    for (platform::FileHandle h : handles_) platform::CloseFile(h);
  }

  void AddHandle(platform::FileHandle h) { handles_.push_back(h); }

  void Launch() {
    for (platform::FileHandle h : handles_) threads_.emplace_back([this, h] { Work(h); });
  }

  BlockPieces* Take(int64_t blockStart, uint32_t lastEntry) override {
    std::lock_guard<std::mutex> hold(lock);
    taken_.reset();
    while (cursor_ < jobs.size() && jobs[cursor_].block.start < blockStart) Drop(jobs[cursor_++]);
    if (cursor_ >= jobs.size() || jobs[cursor_].block.start != blockStart) return nullptr;
    Job& job = jobs[cursor_++];
    if (job.lastEntry < lastEntry) {
      Drop(job);
      return nullptr;
    }
    taken_.reset(new QueuedPieces(*this, job));
    return taken_.get();
  }

  unsigned Threads() const override { return static_cast<unsigned>(threads_.size()); }

  // Under the lock.
  void Drop(Job& job) {
    job.dropped = true;
    job.events.clear();
    job.queued = 0;
    workerWake.notify_all();
  }

  // Reads a spilled piece back. False when the scratch file fails.
  static bool ReadSpilled(Job& job, const Event& event, std::vector<uint8_t>* data) {
    std::lock_guard<std::mutex> hold(job.spill->lock);
    data->resize(event.spillLength);
    if (platform::Seek(job.spill->file, event.spillAt, platform::SeekFrom::Begin) != event.spillAt) return false;
    uint32_t done = 0;
    while (done < event.spillLength) {
      const int64_t n = platform::ReadBytes(job.spill->file, data->data() + done, event.spillLength - done);
      if (n <= 0) return false;
      done += static_cast<uint32_t>(n);
    }
    return true;
  }

 private:
  // Queues an event of the job; one that holds data in memory waits while
  // the queue is full. False when the job is no longer wanted.
  bool Put(Job& job, Event event) {
    std::unique_lock<std::mutex> hold(lock);
    workerWake.wait(hold, [&] { return stop || job.dropped || event.data.empty() || job.queued < kQueueLimit; });
    if (stop || job.dropped) return false;
    job.queued += event.data.size();
    job.events.push_back(std::move(event));
    loopWake.notify_all();
    return true;
  }

  // A decoded piece: in memory while the job's queue has room, else in its
  // scratch file (made when first needed).
  bool PutPiece(Job& job, const uint8_t* data, uint32_t length) {
    bool room;
    {
      std::lock_guard<std::mutex> hold(lock);
      if (stop || job.dropped) return false;
      room = job.queued < kQueueLimit;
    }
    Event event;
    if (!room && Spilled(job, data, length, &event.spillAt)) {
      event.spillLength = length;
    } else {
      event.data.assign(data, data + length);
    }
    return Put(job, std::move(event));
  }

  static bool Spilled(Job& job, const uint8_t* data, uint32_t length, int64_t* at) {
    Spill& spill = *job.spill;
    std::lock_guard<std::mutex> hold(spill.lock);
    if (spill.failed) return false;
    if (spill.file == platform::kNoFile) spill.file = platform::CreateScratchFile();
    if (spill.file == platform::kNoFile ||
        platform::Seek(spill.file, spill.end, platform::SeekFrom::Begin) != spill.end ||
        !platform::WriteBytes(spill.file, data, length)) {
      spill.failed = true;
      return false;
    }
    *at = spill.end;
    spill.end += length;
    return true;
  }

  void Decode(CodecEngine& engine, FileDirectIO& io, uint8_t* buffer, Job& job) {
    const int started = StartBlockDecoding(engine, io, settings_, job.block, ioBufferSize_);
    {
      std::lock_guard<std::mutex> hold(lock);
      job.started = true;
      job.startCode = started;
      loopWake.notify_all();
    }
    if (started < 0) return;
    uint32_t k = 0;
    while (k <= job.lastEntry) {
      uint32_t length = 0;
      Event event;
      event.code = DecodeNextPiece(engine, io, buffer, settings_.maxBlockSize, &length, &event.damage, nullptr,
                                   &event.detail);
      const bool failed = event.code < 0;
      if (!failed && length > 0) {
        if (keepData_) {
          if (!PutPiece(job, buffer, length)) break;
        } else {
          event.droppedLength = length;
          if (!Put(job, std::move(event))) break;
        }
        continue;
      }
      if (!failed) {
        event.fileEnd = true;
        ++k;
      }
      if (!Put(job, std::move(event)) || failed) break;
    }
    engine.Release();
    io.readLimit = -1;
  }

  void Work(platform::FileHandle handle) {
    std::unique_ptr<CodecEngine> engine(new (std::nothrow) CodecEngine());
    // Room for the engine's largest block.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[settings_.maxBlockSize]);
    FileDirectIO io;
    io.Attach(handle);
    for (;;) {
      const size_t index = next.fetch_add(1);
      if (index >= jobs.size()) break;
      Job& job = jobs[index];
      {
        std::lock_guard<std::mutex> hold(lock);
        if (stop) break;
        if (job.dropped) continue;
      }
      if (engine && buffer) {
        Decode(*engine, io, buffer.get(), job);
      } else {
        std::lock_guard<std::mutex> hold(lock);
        job.started = true;
        job.startCode = kErrNoMemory;
      }
      std::lock_guard<std::mutex> hold(lock);
      job.done = true;
      loopWake.notify_all();
    }
    io.Detach();
  }

  EngineSettings settings_;
  uint32_t ioBufferSize_;
  bool keepData_;
  std::vector<platform::FileHandle> handles_;
  std::vector<std::thread> threads_;
  size_t cursor_ = 0;
  std::unique_ptr<QueuedPieces> taken_;
};

int QueuedPieces::Start() {
  std::unique_lock<std::mutex> hold(pool_.lock);
  pool_.loopWake.wait(hold, [&] { return job_.started || job_.done; });
  if (!job_.started) damage_ = "the decoder failed";
  return job_.started ? job_.startCode : kErrDamaged;
}

int QueuedPieces::Next(const uint8_t** data, uint32_t* length) {
  *length = 0;
  *data = nullptr;
  Event event;
  {
    std::unique_lock<std::mutex> hold(pool_.lock);
    pool_.loopWake.wait(hold, [&] { return !job_.events.empty() || job_.done; });
    if (job_.events.empty()) {  // the worker stopped short of what the loop wants
      damage_ = "the decoder failed";
      return kErrDamaged;
    }
    event = std::move(job_.events.front());
    job_.events.pop_front();
    job_.queued -= event.data.size();
    pool_.workerWake.notify_all();
  }
  if (event.code < 0) {
    damage_ = event.damage;
    detail_ = event.detail;
    return event.code;
  }
  if (event.droppedLength > 0) {
    // Testing: the loop counts the bytes and writes nothing.
    current_.clear();
    *data = nullptr;
    *length = event.droppedLength;
    return kOk;
  }
  if (event.spillAt >= 0) {
    if (!Pool::ReadSpilled(job_, event, &current_)) return kErrNoMemory;
  } else {
    current_ = std::move(event.data);
  }
  *data = current_.data();
  *length = event.fileEnd ? 0 : static_cast<uint32_t>(current_.size());
  return kOk;
}

void QueuedPieces::Finish() {
  std::lock_guard<std::mutex> hold(pool_.lock);
  pool_.Drop(job_);
}

}  // namespace

std::unique_ptr<DecodeAhead> DecodeAhead::Start(const ArchiveSession& session, unsigned threads,
                                                const EntrySelector& selects, bool keepData) {
  if (!session.IsOpen() || session.path.empty()) return nullptr;
  const unsigned wanted = threads == 0 ? platform::CoreCount() : threads;
  if (wanted <= 1) return nullptr;
  const platform::FileHandle first = platform::OpenRead(session.path);
  if (first == platform::kNoFile) return nullptr;

  std::unique_ptr<Pool> pool(new Pool(session.settings, session.header.ioBufferSize, keepData));
  pool->AddHandle(first);
  // The walk: the jobs, until the end or the first block that cannot be read
  // (the loop meets it on its own).
  FileDirectIO io;
  io.Attach(first);
  const int64_t fileSize = io.Seek(0, platform::SeekFrom::End);
  int64_t pos = kArchiveHeaderSize;
  BlockInfo block;
  uint32_t largestDict = 0;
  for (uint32_t b = 0; b < session.header.blockCount; ++b) {
    if (ReadBlock(io, pos, fileSize, &block) < 0) break;
    bool any = false;
    uint32_t last = 0;
    for (uint32_t i = 0; i < block.entries.size(); ++i) {
      if (selects(block.entries[i].name)) any = true, last = i;
    }
    if (any) {
      Job job;
      job.block = block;
      job.block.entries.clear();
      job.lastEntry = last;
      pool->jobs.push_back(std::move(job));
      largestDict = std::max(largestDict, block.header.dictSize);
    }
    pos = block.end;
  }
  io.Detach();
  // One block gains nothing measurable from a worker of its own (the loop
  // would only write while the worker decodes).
  if (pool->jobs.size() < 2) return nullptr;

  unsigned count = ThreadsWithinMemory(wanted, DecodingBytes(largestDict, session.header.ioBufferSize, kQueueLimit),
                                       platform::PhysicalMemoryBytes());
  count = static_cast<unsigned>(std::min<size_t>(count, pool->jobs.size()));
  for (unsigned i = 1; i < count; ++i) {
    const platform::FileHandle h = platform::OpenRead(session.path);
    if (h == platform::kNoFile) break;
    pool->AddHandle(h);
  }
  pool->Launch();
  return pool;
}

}  // namespace nza
