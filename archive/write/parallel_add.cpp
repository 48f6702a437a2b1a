// The multi-threaded create and append: groups of files compressed at once,
// one block per group, written in order by the calling thread.
//
// Each worker thread takes the next group from a shared queue (the groups
// with the most estimated work first, so that no long group starts last)
// and runs the one-thread driver, AddCollected, on it, into a scratch
// archive of its own:
// what lands there is by construction the block that an append of that group
// writes. What the driver reports on the worker is recorded on the group.
// The calling thread replays into the caller's reporter what the earliest
// unfinished group (the head) reports, as it comes, and when the head is
// done copies its block from the scratch archive to the end of the real one
// and, once every group is in, forces the blocks to the disk and rewrites the
// archive header once, so the run commits all its blocks in one step.
#include "archive/write/parallel_add.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "archive/budget/thread_budget.h"
#include "archive/format/block_walk.h"
#include "archive/report/printable_name.h"
#include "archive/report/recording_reporter.h"
#include "archive/write/input_survey.h"
#include "common/error_codes.h"
#include "platform/platform.h"

namespace nza {

namespace {

constexpr uint32_t kCopyBufferSize = 0x100000;

// One group: its files, and what its run has reported and produced.
struct Group {
  std::vector<FileRecord> files;
  uint64_t bytes = 0;
  // Reported on the worker, not yet to the caller's reporter (under the lock).
  std::unique_ptr<RecordingReporter> recorder;
  bool finished = false;
  int result = kOk;
  int scratchError = 0;  // the system's reason when the scratch archive failed
  DriverReport report;
  std::unique_ptr<ArchiveSession> scratch;  // holds the block until it is copied
};

struct Shared {
  std::mutex lock;
  std::condition_variable writerWake;  // a call was recorded or a group finished
  bool stop = false;
  std::atomic<size_t> next{0};
  std::vector<size_t> order;  // the groups in the order workers take them
  std::vector<Group> groups;
  EngineSettings settings;
  uint32_t requestedDictSize = 0;
  bool keepFileInfo = false;  // -i
  uint32_t ioBufferSize = 0;
  bool progress = true;
};

// A fresh archive with no name, to run the one-thread driver into.
std::unique_ptr<ArchiveSession> ScratchArchive(const Shared& shared, int* error) {
  std::unique_ptr<ArchiveSession> s(new (std::nothrow) ArchiveSession());
  if (!s) return s;
  s->scratch = true;
  s->file = platform::CreateScratchFile();
  if (s->file == platform::kNoFile) {
    *error = platform::LastSystemError();
    return nullptr;
  }
  s->settings = shared.settings;
  s->settings.ioBufferSize = shared.ioBufferSize;
  s->requestedDictSize = shared.requestedDictSize;
  s->keepFileInfo = shared.keepFileInfo;
  s->header = ArchiveHeader();
  s->header.ioBufferSize = shared.ioBufferSize;
  s->io.Attach(s->file);
  s->io.Reset(0);
  if (!s->io.WriteHeader(s->header)) {
    *error = s->io.WriteError();
    return nullptr;
  }
  return s;
}

class Worker {
 public:
  explicit Worker(Shared& shared) : shared_(shared) {}

  void Run() {
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(shared_.lock);
        if (shared_.stop) break;
      }
      const size_t taken = shared_.next.fetch_add(1);
      if (taken >= shared_.order.size()) break;
      Group& group = shared_.groups[shared_.order[taken]];
      int error = 0;
      std::unique_ptr<ArchiveSession> scratch = ScratchArchive(shared_, &error);
      DriverReport report;
      report.reporter = group.recorder.get();
      int result = kErrNoMemory;
      if (scratch) {
        result = AddCollected(*scratch, group.files, &report, shared_.progress);
        error = scratch->systemError;
      } else if (error != 0) {
        result = kErrWrite;
      }
      if (platform::InterruptSignal() != 0 && result < 0) result = kErrInterrupted;
      std::lock_guard<std::mutex> hold(shared_.lock);
      group.scratchError = error;
      group.scratch = std::move(scratch);
      group.result = result;
      group.report = report;
      group.report.reporter = nullptr;
      group.finished = true;
      shared_.writerWake.notify_one();
    }
  }

 private:
  Shared& shared_;
};

// Stops the workers and waits for them, whatever way the writer leaves.
class Crew {
 public:
  explicit Crew(Shared& shared) : shared_(shared) {}
  ~Crew() {
    {
      std::lock_guard<std::mutex> hold(shared_.lock);
      shared_.stop = true;
    }
    for (std::thread& t : threads_) t.join();
  }
  void Start(unsigned count) {
    for (unsigned i = 0; i < count; ++i) workers_.push_back(std::make_unique<Worker>(shared_));
    for (auto& worker : workers_) threads_.emplace_back([w = worker.get()] { w->Run(); });
  }

 private:
  Shared& shared_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::thread> threads_;
};

// Replays a group's calls. The end of a run's progress lines is held back:
// one run over all the files reports it once, after the last group, so the
// writer drops it at the end of every other group.
void ReplayCalls(const std::vector<RecordingReporter::Call>& calls, DriverReport& report, bool* heldProgressEnd) {
  for (const RecordingReporter::Call& call : calls) {
    if (*heldProgressEnd) {
      report.ProgressEnd();
      *heldProgressEnd = false;
    }
    if (call.kind == RecordingReporter::Kind::ProgressEnd) {
      *heldProgressEnd = true;
    } else if (report.reporter) {
      RecordingReporter::Replay(call, *report.reporter);
    }
  }
}

// Appends everything the scratch archive holds after its header to the end
// of the real archive.
bool CopyBlock(ArchiveSession& scratch, FileDirectIO& io, uint8_t* buffer) {
  if (scratch.io.Seek(kArchiveHeaderSize, platform::SeekFrom::Begin) != kArchiveHeaderSize) return false;
  for (;;) {
    const int64_t n = platform::ReadBytes(scratch.file, buffer, kCopyBufferSize);
    if (n < 0) return false;
    if (n == 0) return true;
    if (!io.WriteAll(buffer, static_cast<uint32_t>(n))) return false;
  }
}

}  // namespace

std::vector<FileGroup> PlanGroups(const std::vector<FileRecord>& files, const EngineSettings& settings,
                                  uint32_t requestedDictSize, unsigned threads, const GroupingRule& rule) {
  std::vector<uint64_t> sizes;
  for (const FileRecord& record : files) sizes.push_back(record.size);
  // Cut by bytes first: input too small for two groups is not read twice.
  std::vector<FileGroup> cut = CutGroups(sizes, threads, rule);
  if (cut.size() <= 1) return cut;
  const InputSurvey survey = SurveyInputs(files, settings, requestedDictSize, threads);
  return CutGroups(sizes, threads, rule, survey.work, survey.shared, survey.decode);
}

int AddCollectedParallel(ArchiveSession& session, std::vector<FileRecord> collected, DriverReport* report,
                         bool progress, unsigned threads, ParallelReport* parallel, const GroupingRule& rule) {
  DriverReport unusedReport;
  if (!report) report = &unusedReport;
  ParallelReport unusedParallel;
  if (!parallel) parallel = &unusedParallel;
  parallel->threadsWanted = threads == 0 ? platform::CoreCount() : threads;
  // Names too long to store are left out (and named) before the cut, as the
  // one-thread driver does before its first progress line.
  std::vector<FileRecord> files;
  for (FileRecord& record : collected) {
    if (ArchiveSession::StoredName(record.path).size() > kMaxStoredName) {
      report->Warn("Warning: name longer than %u characters, not stored: %s\n", kMaxStoredName,
                   PrintableName(record.path).c_str());
    } else {
      files.push_back(std::move(record));
    }
  }
  const std::vector<FileGroup> cut =
      PlanGroups(files, session.settings, session.requestedDictSize, parallel->threadsWanted, rule);
  parallel->blocks = static_cast<uint32_t>(std::max<size_t>(cut.size(), files.empty() ? 0 : 1));
  // Threads beyond one per group go to the engines: one block's LZ stage can
  // use them without changing its bytes.
  const auto lzThreadsFor = [&](size_t groups) {
    const unsigned each = parallel->threadsWanted / static_cast<unsigned>(std::max<size_t>(groups, 1));
    return static_cast<uint8_t>(std::clamp<unsigned>(each, 1, 255));
  };
  // One group is what the one-thread driver writes anyway.
  if (cut.size() <= 1 || !session.IsOpen() || session.header.ioBufferSize == 0) {
    session.settings.lzThreads = lzThreadsFor(1);
    parallel->threads = files.empty() ? 0 : 1;
    return AddCollected(session, std::move(files), report, progress);
  }

  // The blocks are made in scratch archives; without a place for them, one
  // block on this thread.
  const platform::FileHandle probe = platform::CreateScratchFile();
  if (probe == platform::kNoFile) {
    report->Say("Note: no scratch file can be made in the temporary directory: one block, one thread\n");
    parallel->threads = 1;
    parallel->blocks = 1;
    session.settings.lzThreads = lzThreadsFor(1);
    return AddCollected(session, std::move(files), report, progress);
  }
  platform::CloseFile(probe);

  FileDirectIO& io = session.io;
  const ArchiveHeader headerBefore = session.header;  // as it is on disk
  // As the one-thread driver: the blocks follow the last counted block.
  const int64_t blockStart = StartNewBlock(session, report);
  if (blockStart < 0) return static_cast<int>(blockStart);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyBufferSize]);
  if (!buffer) return kErrNoMemory;

  Shared shared;
  shared.settings = session.settings;
  shared.requestedDictSize = session.requestedDictSize;
  shared.keepFileInfo = session.keepFileInfo;
  shared.ioBufferSize = session.header.ioBufferSize;
  shared.progress = progress;
  shared.groups.resize(cut.size());
  uint64_t perThread = 0;
  for (size_t g = 0; g < cut.size(); ++g) {
    Group& group = shared.groups[g];
    group.recorder = std::make_unique<RecordingReporter>(&shared.lock, &shared.writerWake);
    group.bytes = cut[g].bytes;
    group.files.assign(std::make_move_iterator(files.begin() + static_cast<ptrdiff_t>(cut[g].first)),
                       std::make_move_iterator(files.begin() + static_cast<ptrdiff_t>(cut[g].end)));
    perThread = std::max(perThread, CompressingBytes(session.settings, FitDictionary(session.requestedDictSize,
                                                                                     group.bytes), 0));
  }
  for (size_t g = 0; g < cut.size(); ++g) shared.order.push_back(g);
  std::stable_sort(shared.order.begin(), shared.order.end(),
                   [&](size_t a, size_t b) { return cut[a].work > cut[b].work; });
  unsigned count = ThreadsWithinMemory(parallel->threadsWanted, perThread, platform::PhysicalMemoryBytes());
  count = static_cast<unsigned>(std::min<size_t>(count, shared.groups.size()));
  parallel->threads = count;
  // Fewer engines than groups (the memory share) leaves nothing to spare.
  shared.settings.lzThreads = count < shared.groups.size() ? 1 : lzThreadsFor(shared.groups.size());

  Crew crew(shared);
  crew.Start(count);

  uint32_t total = 0;
  uint32_t blocksAdded = 0;
  bool heldProgressEnd = false;
  // Any failure takes the archive back to what it was before the run: its
  // size, and its header, which is written only once every block is in.
  const std::string archiveName = PrintableName(session.path);
  auto rollBack = [&](int code, const char* why) {
    if (heldProgressEnd) report->ProgressEnd();
    const bool cut = platform::SetSize(session.file, blockStart);
    uint8_t bytes[kArchiveHeaderSize];
    headerBefore.Store(bytes);
    const bool headerKept = platform::Seek(session.file, 0, platform::SeekFrom::Begin) == 0 &&
                            platform::WriteBytes(session.file, bytes, kArchiveHeaderSize);
    session.header = headerBefore;
    // A create writes beside the old archive, which stays as it was.
    char outcome[160];
    if (session.replacing) {
      std::snprintf(outcome, sizeof outcome, "%s", session.replacedExisted ? "was left as it was before this run"
                                                                           : "was not made");
    } else {
      std::snprintf(outcome, sizeof outcome, "%s its %lld bytes from before this run",
                    cut && headerKept ? "was taken back to" : "could not be taken back to",
                    static_cast<long long>(blockStart));
    }
    if (code == kErrInterrupted) {
      report->Say("\nInterrupted: %s %s\n", archiveName.c_str(), outcome);
    } else {
      report->Say("\nError: %s; %s %s\n", why, archiveName.c_str(), outcome);
    }
    return code;
  };
  for (size_t g = 0; g < shared.groups.size(); ++g) {
    Group& group = shared.groups[g];
    for (;;) {
      std::vector<RecordingReporter::Call> calls;
      bool finished;
      {
        std::unique_lock<std::mutex> hold(shared.lock);
        shared.writerWake.wait(hold, [&] { return group.finished || !group.recorder->Calls().empty(); });
        calls = group.recorder->Take();
        finished = group.finished;
      }
      ReplayCalls(calls, *report, &heldProgressEnd);
      if (finished) break;
    }
    report->warnings += group.report.warnings;
    if (group.result < 0) {
      // The scratch archive that failed is named, with the system's reason.
      std::string why = "a block of this run could not be made";
      if (group.result == kErrWrite) {
        session.failedFile = "scratch file in the temporary directory";
        session.systemError = group.scratchError;
        why = "writing a scratch file in the temporary directory failed";
        if (group.scratchError != 0) why += " (" + platform::SystemErrorText(group.scratchError) + ")";
      } else if (group.result == kErrNoMemory) {
        why = "a block of this run found no memory";
      }
      return rollBack(group.result, why.c_str());
    }
    const ArchiveHeader& added = group.scratch->header;
    const bool copied = CopyBlock(*group.scratch, io, buffer.get()) && !io.WriteFailed();
    if (!copied) {
      if (io.Interrupted()) return rollBack(kErrInterrupted, "");
      if (io.WriteFailed()) {
        session.NoteFailure(io.WriteError());
      } else {
        session.failedFile = "scratch file in the temporary directory";
        session.systemError = platform::LastSystemError();
      }
      const std::string why = "writing the archive failed (" +
                              (session.systemError != 0 ? platform::SystemErrorText(session.systemError)
                                                        : std::string("the disk may be full")) +
                              ")";
      return rollBack(kErrWrite, why.c_str());
    }
    session.header.fileCount += added.fileCount;
    session.header.totalSize += added.totalSize;
    blocksAdded += added.blockCount;
    group.scratch.reset();
    total += static_cast<uint32_t>(group.result);
    if (g + 1 < shared.groups.size()) heldProgressEnd = false;  // the group's own end of the progress lines
  }
  const int committed = CommitBlocks(session, blocksAdded);
  if (committed != kOk) {
    const std::string why = committed == kErrInterrupted
                                ? std::string()
                                : "writing the archive failed (" + platform::SystemErrorText(session.systemError) + ")";
    return rollBack(committed, why.c_str());
  }
  if (heldProgressEnd) report->ProgressEnd();
  return static_cast<int>(std::min<uint32_t>(total, INT32_MAX));
}

int AddFilesParallel(ArchiveSession& session, const std::vector<std::string>& arguments, bool recursive,
                     DriverReport* report, bool progress, unsigned threads, ParallelReport* parallel,
                     const GroupingRule& rule) {
  // As AddFiles: the archive is never its own input.
  ExcludedFile archive;
  const bool known = session.IsOpen() && platform::GetFileIdentity(session.file, &archive.identity);
  if (known) archive.size = static_cast<uint64_t>(std::max<int64_t>(0, session.io.Seek(0, platform::SeekFrom::End)));
  return AddCollectedParallel(session, CollectInputs(arguments, recursive, known ? &archive : nullptr, report, session.keepFileInfo),
                              report,
                              progress, threads, parallel, rule);
}

}  // namespace nza
