// Extracting blocks on worker threads.
//
// The blocks to extract are known before any is decoded: a first walk over
// the block headers and entries finds each block with a selected entry,
// selected as the run's loop selects. Workers take these jobs, largest
// first, each on its own engine and its own handle of the archive, and
// extract the block as one thread does, recording what it reports on the
// job. The run's loop takes the jobs in archive order and reports again what
// they recorded, as it comes. Nothing waits for the loop, so a worker goes
// from one block to the next; a job waits only for the earlier jobs whose
// files its own touch, which were handed out before it, so no wait lasts for
// ever.
#include "archive/read/parallel_extract.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <queue>
#include <thread>
#include <utility>
#include <vector>

#include "archive/budget/read_budget.h"
#include "archive/budget/thread_budget.h"
#include "archive/format/file_info_block.h"
#include "archive/read/write_order.h"
#include "archive/report/recording_reporter.h"
#include "common/error_codes.h"
#include "platform/platform.h"

namespace nza {

namespace {

// How often the loop looks for what the worker of the block it tells has
// told so far.
constexpr std::chrono::milliseconds kLookEvery(40);

struct Job {
  uint32_t index = 0;  // the block's number, from 0
  BlockInfo block;
  BlockExtension extension;
  std::vector<ExtractSlot> slots;
  std::vector<uint32_t> waitFor;  // earlier jobs whose files this one's touch
  // Under the pool's lock.
  bool started = false;      // its worker tried to start decoding and waited for the jobs before
  bool startFailed = false;  // and could not start, or one of those failed: the loop extracts it
  bool done = false;         // its files are written (or it was left)
  // What the worker reports goes to recorder, under the pool's lock; the
  // counts of report are read by the loop once the job is done.
  std::unique_ptr<RecordingReporter> recorder;
  DriverReport report;
  std::unique_ptr<InfoRestorer> info;
  int code = kOk;
};

class Pool final : public ExtractAhead {
 public:
  Pool(const ArchiveSession& session, const ExtractTarget& target)
      : settings_(session.settings), ioBufferSize_(session.header.ioBufferSize),
        blockCount_(session.header.blockCount), target_(target) {}

  ~Pool() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
      gateWake_.notify_all();
    }
    for (std::thread& t : threads_) t.join();
    for (platform::FileHandle h : handles_) platform::CloseFile(h);
    // Jobs never told leave their links and directories uncreated.
    for (Job& job : jobs) {
      if (job.info) job.info->HandOver(nullptr);
    }
  }

  std::vector<Job> jobs;

  void AddHandle(platform::FileHandle h) { handles_.push_back(h); }

  // Once the jobs and what they wait for are set.
  void Launch() {
    unhanded_.assign(jobs.size(), 0);
    waitedBy_.assign(jobs.size(), {});
    for (uint32_t j = 0; j < jobs.size(); ++j) {
      unhanded_[j] = static_cast<uint32_t>(jobs[j].waitFor.size());
      for (const uint32_t i : jobs[j].waitFor) waitedBy_[i].push_back(j);
      if (unhanded_[j] == 0) Ready(j);
    }
    for (platform::FileHandle h : handles_) threads_.emplace_back([this, h] { Work(h); });
  }

  bool Replay(int64_t blockStart, DriverReport* report, InfoRestorer* info, int* code) override {
    Job* job = Find(blockStart);
    if (!job) return false;
    std::unique_lock<std::mutex> hold(lock_);
    loopWake_.wait(hold, [&] { return job->started; });
    if (job->startFailed) return false;
    ++cursor_;
    for (;;) {
      // What the worker reported is taken as it comes, but the worker does
      // not wake the loop for each call: the loop looks now and then.
      loopWake_.wait_for(hold, kLookEvery, [&] { return job->done; });
      const bool finished = job->done;
      const std::vector<RecordingReporter::Call> fresh = job->recorder->Take();
      hold.unlock();
      if (report->reporter) RecordingReporter::Replay(fresh, *report->reporter);
      hold.lock();
      if (finished) break;
    }
    report->warnings += job->report.warnings;
    report->damaged += job->report.damaged;
    report->unwritten += job->report.unwritten;
    if (job->info) job->info->HandOver(info);
    *code = job->code;
    // Told: its names, what it recorded and kept are of no more use.
    std::vector<BlockEntry>().swap(job->block.entries);
    std::vector<ExtractSlot>().swap(job->slots);
    job->info.reset();
    job->recorder.reset();
    job->report.reporter = nullptr;
    return true;
  }

  void Finished(int64_t blockStart) override {
    Job* job = Find(blockStart);
    if (!job) return;
    std::lock_guard<std::mutex> hold(lock_);
    ++cursor_;
    job->done = true;
    gateWake_.notify_all();
  }

 private:
  // The job of the block at blockStart, the next the loop takes; jobs of
  // blocks the loop passed by are left untold (the walks select alike, so
  // there are none).
  Job* Find(int64_t blockStart) {
    std::lock_guard<std::mutex> hold(lock_);
    while (cursor_ < jobs.size() && jobs[cursor_].block.start < blockStart) ++cursor_;
    if (cursor_ >= jobs.size() || jobs[cursor_].block.start != blockStart) return nullptr;
    return &jobs[cursor_];
  }

  // Jobs are handed out largest first (by compressed size, which follows
  // the time they take better than their files' size), so that the largest
  // blocks do not start last; a job only once every job it waits for has
  // been handed out. (The loop still tells them in archive order.)
  void Ready(uint32_t j) { ready_.push({jobs[j].block.header.bodySize, -static_cast<int64_t>(j)}); }

  // Under the lock: the next job to run, or null.
  Job* Hand() {
    if (stop_ || ready_.empty()) return nullptr;
    const uint32_t j = static_cast<uint32_t>(-ready_.top().second);
    ready_.pop();
    for (const uint32_t later : waitedBy_[j]) {
      if (--unhanded_[later] == 0) Ready(later);
    }
    return &jobs[j];
  }

  void Run(Job& job, CodecEngine* engine, FileDirectIO& io, uint8_t* buffer) {
    job.recorder.reset(new RecordingReporter(&lock_));
    job.report.reporter = job.recorder.get();
    EngineSettings settings = settings_;
    EngineBlockPieces pieces(*engine, io, settings, job.block, ioBufferSize_, buffer, settings_.maxBlockSize);
    const int started = engine && buffer ? pieces.Start() : kErrNoMemory;
    {
      // The jobs waited for were handed out before this one and run on
      // workers, so the wait ends. When one of them fell to the loop, this
      // one does too: a worker never waits for the loop.
      std::unique_lock<std::mutex> hold(lock_);
      bool earlierFailed = false;
      if (started >= 0) {
        gateWake_.wait(hold, [&] {
          earlierFailed = std::any_of(job.waitFor.begin(), job.waitFor.end(), [&](uint32_t i) {
            return jobs[i].startFailed;
          });
          return stop_ || earlierFailed ||
                 std::all_of(job.waitFor.begin(), job.waitFor.end(), [&](uint32_t i) { return jobs[i].done; });
        });
      }
      job.started = true;
      job.startFailed = started < 0 || (earlierFailed && !stop_);
      if (stop_) job.done = true;
      loopWake_.notify_all();
      gateWake_.notify_all();
      if (job.startFailed || stop_) {
        hold.unlock();
        pieces.Finish();
        return;
      }
    }
    job.info.reset(new InfoRestorer(target_.testMode, &job.report));
    job.info->SetTree(target_.tree);
    job.info->AdoptBlock(job.block, job.index, std::move(job.extension));
    job.code = ExtractBlock(target_, job.block, job.index, blockCount_, job.slots, pieces, *job.info, &job.report);
    pieces.Finish();
    std::lock_guard<std::mutex> hold(lock_);
    job.done = true;
    loopWake_.notify_all();
    gateWake_.notify_all();
  }

  void Work(platform::FileHandle handle) {
    std::unique_ptr<CodecEngine> engine(new (std::nothrow) CodecEngine());
    // Room for the engine's largest block.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[settings_.maxBlockSize]);
    FileDirectIO io;
    io.Attach(handle);
    for (;;) {
      Job* job;
      {
        std::lock_guard<std::mutex> hold(lock_);
        job = Hand();
      }
      if (!job) break;
      Run(*job, engine.get(), io, buffer.get());
    }
    io.Detach();
  }

  EngineSettings settings_;
  uint32_t ioBufferSize_;
  uint32_t blockCount_;
  ExtractTarget target_;
  std::mutex lock_;
  std::condition_variable loopWake_;  // a job started or is done
  std::condition_variable gateWake_;  // a job is done or fell to the loop, or the run stops
  bool stop_ = false;
  // Handing out, under the lock: jobs ready by size and number, and for each
  // job the jobs waited for not yet handed out and the jobs that wait for it.
  std::priority_queue<std::pair<uint64_t, int64_t>> ready_;
  std::vector<uint32_t> unhanded_;
  std::vector<std::vector<uint32_t>> waitedBy_;
  size_t cursor_ = 0;  // the next job the loop takes
  std::vector<platform::FileHandle> handles_;
  std::vector<std::thread> threads_;
};

}  // namespace

std::unique_ptr<ExtractAhead> ExtractAhead::Start(const ArchiveSession& session, unsigned threads,
                                                  const ExtractTarget& target) {
  if (!session.IsOpen() || session.path.empty()) return nullptr;
  const unsigned wanted = threads == 0 ? platform::CoreCount() : threads;
  if (wanted <= 1) return nullptr;
  const platform::FileHandle first = platform::OpenRead(session.path);
  if (first == platform::kNoFile) return nullptr;

  std::unique_ptr<Pool> pool(new Pool(session, target));
  pool->AddHandle(first);
  // The walk: the jobs, until the end or the first block that cannot be read
  // (the loop meets it on its own). The jobs' names, with their output paths
  // and the records that hold them, stay within half of the names budget and
  // within kAheadMost, whatever the archive holds (an archive of many tiny
  // blocks makes many jobs); the blocks after that are left to the loop,
  // which reads them one at a time.
  constexpr uint64_t kAheadMost = uint64_t{48} << 20;
  FileDirectIO io;
  io.Attach(first);
  const int64_t fileSize = io.Seek(0, platform::SeekFrom::End);
  int64_t pos = kArchiveHeaderSize;
  uint32_t largestDict = 0;
  const uint64_t budget = NameBudgetBytes();
  uint64_t held = 0;
  NameRules rules;
  rules.foldCase = platform::NamesFoldCase();
  WriteOrder order(rules);
  std::vector<std::string> written;
  for (uint32_t b = 0; b < session.header.blockCount; ++b) {
    Job job;
    if (ReadBlock(io, pos, fileSize, &job.block, budget) < 0) break;
    pos = job.block.end;
    job.slots = SelectSlots(job.block, target, nullptr, nullptr);
    if (job.slots.empty()) continue;
    // A block whose entry table fails its check is skipped by the loop.
    if (ReadBlockExtension(io, job.block, &job.extension) == BlockKind::Damaged) continue;
    held += HeldNameBytes(job.block) + sizeof(Job) + job.extension.infos.size() * sizeof(FileInfo);
    for (const ExtractSlot& slot : job.slots) {
      held += slot.outputPath.size() + slot.name.size() + sizeof(ExtractSlot) + 2 * kHeldNameOverhead;
    }
    if (held > std::min(budget / 2, kAheadMost)) break;
    job.index = b;
    largestDict = std::max(largestDict, job.block.header.dictSize);
    if (!target.testMode) {
      // What the block writes: its files, and for a block with CRCs the
      // ".damaged" name a file that fails its check is renamed to.
      written.clear();
      for (const ExtractSlot& slot : job.slots) {
        const std::string& name = slot.name;
        written.push_back(name);
        written.push_back(name + ".damaged");  // any block's files may fail a check
      }
      job.waitFor = order.Add(written);  // the order numbers the blocks as the jobs are numbered
    }
    pool->jobs.push_back(std::move(job));
  }
  io.Detach();
  // One block gains nothing measurable from a worker of its own (the loop
  // would only wait while the worker extracts).
  if (pool->jobs.size() < 2) return nullptr;

  unsigned count = ThreadsWithinMemory(wanted, DecodingBytes(largestDict, session.header.ioBufferSize, 0),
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
