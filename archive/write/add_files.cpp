// The create and append driver: one new solid block holding every collected file.
// Format: doc/format.md, sections 2 and 4 (writing).
#include "archive/write/add_files.h"

#include <algorithm>
#include <memory>
#include <new>

#include "archive/budget/read_budget.h"
#include "archive/collect/file_collection.h"
#include "archive/collect/file_info_collect.h"
#include "archive/format/block_walk.h"
#include "archive/format/byte_order.h"
#include "archive/report/printable_name.h"
#include "archive/write/file_info_add.h"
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

// Names the runs the engine refused to write, where it refused them.
void ReportRefusedRuns(CodecEngine& engine, DriverReport* report) {
  for (const uint32_t type : engine.refusedRuns) report->UnknownRunType(type);
  engine.refusedRuns.clear();
}

// Why a collected file did not open.
const char* WhyNotOpened(const std::string& path) {
  platform::PathStatus status;
  if (!platform::GetPathStatus(path, &status)) return "vanished since it was collected";
  if (status.kind != platform::PathKind::File) return "is no longer a regular file";
  return "cannot be opened";
}

std::string DisplayName(const std::string& path) {
  return path.size() <= 16 ? path : path.substr(path.size() - 16);
}

}  // namespace

int64_t StartNewBlock(ArchiveSession& session, DriverReport* report) {
  FileDirectIO& io = session.io;
  // The new block follows the last counted block. Bytes after it are dropped
  // only when they are what an interrupted run leaves; a complete block there
  // means the header counts too few blocks, and appending would cut it away.
  DamageNote damage;
  BlockTotals totals;
  const int64_t blockStart = EndOfCountedBlocks(io, session.header.blockCount, &damage, &totals);
  if (blockStart < 0) {
    // Only the result line has ever named this: the reason goes to the
    // reporter, with no line of its own.
    report->Reason(damage);
    return blockStart;
  }
  if (totals.fileCount != session.header.fileCount || totals.rawSize != session.header.totalSize) {
    // The header's figures go on from what they were; the blocks are left as they are.
    report->Warn("Warning: the archive header counts %u files of %llu bytes, its blocks hold %llu files of %llu "
                 "bytes; appending all the same\n",
                 session.header.fileCount, static_cast<unsigned long long>(session.header.totalSize),
                 static_cast<unsigned long long>(totals.fileCount), static_cast<unsigned long long>(totals.rawSize));
  }
  const int64_t fileEnd = io.Seek(0, platform::SeekFrom::End);
  int64_t newStart = blockStart;
  if (fileEnd > blockStart) {
    const UncountedBlocks tail = ExamineUncounted(io, session.header, NameBudgetBytes());
    const uint32_t uncounted = tail.complete;
    if (uncounted > 0 && tail.explained) {
      if (tail.belonging > 0) {
        // The header's totals count them: only its block count is low. The
        // header written when this run commits carries the repaired count.
        report->Warn("Warning: the archive header counts %u block(s), but its file count and total size include the "
                     "%u complete block(s) after them (its block count is damaged); the count is repaired to %u\n",
                     session.header.blockCount, tail.belonging, session.header.blockCount + tail.belonging);
        session.header.blockCount += tail.belonging;
        newStart = tail.uncommittedStart;
      }
      if (tail.belonging < uncounted) {
        report->Warn("Warning: cut off %u complete block(s) at offset %lld (%llu file(s), %llu bytes): an append "
                     "that never completed (the archive header does not count them)\n",
                     uncounted - tail.belonging, static_cast<long long>(tail.uncommittedStart),
                     static_cast<unsigned long long>(tail.files), static_cast<unsigned long long>(tail.bytes));
      }
    } else if (uncounted > 0) {
      DamageNote note;
      note.blockCount = session.header.blockCount;
      note.offset = blockStart;
      note.check = "complete blocks follow the blocks the archive header counts";
      report->Damage(note,
                     "Error: %u complete block(s) follow the %u the archive header counts (its block count is "
                     "damaged); nothing was appended\n",
                     uncounted, session.header.blockCount);
      return kErrDamaged;
    }
    if (newStart < fileEnd && !platform::SetSize(session.file, newStart)) {
      session.NoteFailure();
      return kErrWrite;
    }
  }
  if (io.Seek(newStart, platform::SeekFrom::Begin) != newStart) return kErrWrite;
  return newStart;
}

int CommitBlocks(ArchiveSession& session, uint32_t blocks) {
  FileDirectIO& io = session.io;
  // The blocks reach the disk before the header that counts them, and the
  // header before the run says it is done: a crash in between leaves
  // complete blocks that the header's totals do not count (StartNewBlock cuts them).
  const bool durable = !session.scratch;
  if (durable && !platform::SyncFile(session.file)) {
    session.NoteFailure();
    return kErrWrite;
  }
  session.header.blockCount += blocks;
  if (io.Seek(0, platform::SeekFrom::Begin) != 0 || !io.WriteHeader(session.header)) {
    session.header.blockCount -= blocks;
    if (!io.Interrupted()) session.NoteFailure(io.WriteError());
    return io.Interrupted() ? kErrInterrupted : kErrWrite;
  }
  if (durable && !platform::SyncFile(session.file)) {
    session.header.blockCount -= blocks;
    session.NoteFailure();
    return kErrWrite;
  }
  return kOk;
}

uint32_t FitDictionary(uint32_t requested, uint64_t rawSize) {
  return static_cast<uint32_t>(std::min<uint64_t>(requested, rawSize + 1024));
}

int AddFiles(ArchiveSession& session, const std::vector<std::string>& arguments, bool recursive,
             DriverReport* report, bool progress) {
  // The archive is never its own input.
  ExcludedFile archive;
  const bool known = session.IsOpen() && platform::GetFileIdentity(session.file, &archive.identity);
  if (known) archive.size = static_cast<uint64_t>(std::max<int64_t>(0, session.io.Seek(0, platform::SeekFrom::End)));
  return AddCollected(session,
                      CollectInputs(arguments, recursive, known ? &archive : nullptr, report, session.keepFileInfo),
                      report, progress);
}

int AddCollected(ArchiveSession& session, std::vector<FileRecord> collected, DriverReport* report,
                 bool progress) {
  DriverReport unused;
  if (!report) report = &unused;

  // The files to store, with their stored names; a name too long for the
  // format is not stored.
  std::vector<FileRecord> files;
  std::vector<std::string> stored;
  std::vector<FileRecord> directories;  // kept in the file-information block only
  for (FileRecord& record : collected) {
    std::string name = ArchiveSession::StoredName(record.path);
    if (name.size() > kMaxStoredName) {
      WarnOverlong(report, record.path);
      continue;
    }
    if (record.info.infoOnly) {
      if (session.keepFileInfo) directories.push_back(std::move(record));
      continue;
    }
    files.push_back(std::move(record));
    stored.push_back(std::move(name));
  }
  if (files.empty()) return 0;
  if (!session.IsOpen()) return kErrNotOpen;
  // A zero stream-buffer size could not hold a single byte of a stream.
  if (session.header.ioBufferSize == 0) {
    DamageNote damage;
    damage.blockCount = session.header.blockCount;
    damage.check = "the archive header gives a stream buffer of 0 bytes";
    report->Reason(damage);  // as above: no line of its own
    return kErrDamaged;
  }

  FileDirectIO& io = session.io;
  const ArchiveHeader headerBefore = session.header;  // as it is on disk
  const int64_t blockStart = StartNewBlock(session, report);
  if (blockStart < 0) return static_cast<int>(blockStart);
  // The counts as StartNewBlock left them (a repaired block count).
  const ArchiveHeader headerStart = session.header;
  bool headerWritten = false;
  // Any failure from here on takes the archive back to its size before the
  // run; its header was not rewritten (or is written back), so that is the
  // archive as it was. A create run writes beside the old archive, which
  // stays as it was.
  auto rollBack = [&](int code) {
    if (io.WriteFailed() && !io.Interrupted() && session.systemError == 0) session.NoteFailure(io.WriteError());
    // (A file that cannot be cut may still be at that size: nothing was written.)
    const bool cut = platform::SetSize(session.file, blockStart) || io.Seek(0, platform::SeekFrom::End) == blockStart;
    bool headerKept = true;
    if (headerWritten || session.header.blockCount != headerStart.blockCount) {
      uint8_t bytes[kArchiveHeaderSize];
      headerBefore.Store(bytes);
      headerKept = io.Seek(0, platform::SeekFrom::Begin) == 0 &&
                   platform::WriteBytes(session.file, bytes, kArchiveHeaderSize);
    }
    session.header = headerBefore;
    // A scratch archive's run tells its failure itself, naming the scratch file.
    if (session.scratch) return code;
    const std::string name = PrintableName(session.path);
    if (code == kErrInterrupted) {
      if (session.replacing) {
        report->Say(session.replacedExisted ? "\nInterrupted: %s was left as it was before this run\n"
                                            : "\nInterrupted: %s was not made\n",
                    name.c_str());
      } else if (cut && headerKept) {
        report->Say("\nInterrupted: %s was taken back to its %lld bytes from before this run\n", name.c_str(),
                    static_cast<long long>(blockStart));
      } else {
        report->Say("\nInterrupted: %s could not be taken back to its %lld bytes from before this run\n",
                    name.c_str(), static_cast<long long>(blockStart));
      }
      return code;
    }
    if (code == kErrWrite && session.replacing) {
      report->Say(session.replacedExisted
                      ? "\nError: writing the archive failed (the disk may be full); %s was left as it was before "
                        "this run\n"
                      : "\nError: writing the archive failed (the disk may be full); %s was not made\n",
                  name.c_str());
    } else if (code == kErrWrite) {
      const bool empty = headerBefore.blockCount == 0;
      if (cut && headerKept) {
        report->Say(empty ? "\nError: writing the archive failed (the disk may be full); it was left as the empty "
                            "archive (%lld bytes)\n"
                          : "\nError: writing the archive failed (the disk may be full); it was taken back to its "
                            "%lld bytes from before this run\n",
                    static_cast<long long>(blockStart));
      } else {
        report->Say("\nError: writing the archive failed (the disk may be full), and it could not be "
                    "taken back to its %lld bytes from before this run\n",
                    static_cast<long long>(blockStart));
      }
    }
    return code;
  };

  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kReadBufferSize]);
  if (!buffer) return kErrNoMemory;

  BlockHeader block;
  uint8_t record[kBlockHeaderSize];
  block.Store(record);
  io.WriteAll(record, kBlockHeaderSize);

  // With file information the entry table is kept, so that each entry's
  // size can be set to what was stored (a file that shrank or could not be
  // opened) before the table's check is taken: a reader then treats any
  // other decoded length as damage.
  std::vector<uint8_t> table;
  std::vector<size_t> entryAt;  // offset of each entry record in table
  const int64_t tableStart = io.Position();
  std::string previous;
  for (size_t i = 0; i < files.size(); ++i) {
    block.rawSize += files[i].size;
    session.header.totalSize += files[i].size;
    std::vector<uint8_t> coded = ArchiveSession::FrontCode(stored[i], previous);
    if (session.keepFileInfo) StoreFileInfo(files[i].info, coded.data() + coded.size() - kFillerSize);
    FileEntry entry;
    entry.size = files[i].size;
    entry.nameLength = static_cast<uint16_t>(coded.size());
    uint8_t entryBytes[kFileEntrySize];
    entry.Store(entryBytes);
    io.WriteAll(entryBytes, kFileEntrySize);
    io.WriteAll(coded.data(), static_cast<uint32_t>(coded.size()));
    if (session.keepFileInfo) {
      entryAt.push_back(table.size());
      table.insert(table.end(), entryBytes, entryBytes + kFileEntrySize);
      table.insert(table.end(), coded.begin(), coded.end());
    }
    previous = stored[i];
  }
  if (io.WriteFailed()) return rollBack(io.Interrupted() ? kErrInterrupted : kErrWrite);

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
  if (started < 0) return rollBack(started);

  const uint32_t readSize = std::min(session.settings.readSize, kReadBufferSize);
  // A warning first ends the progress line it interrupts.
  const char* lineBreak = progress ? "\n" : "";
  std::vector<uint64_t> storedSize(session.keepFileInfo ? files.size() : 0);
  for (size_t i = 0; i < files.size() && !io.WriteFailed(); ++i) {
    const FileRecord& file = files[i];
    if (session.keepFileInfo && !file.info.IsRegular()) {  // -i: a link or an empty directory
      StoreSpecialEntry(engine, file, buffer.get());
      storedSize[i] = file.size;
      ReportRefusedRuns(engine, report);
      if (progress) report->FileStored(DisplayName(file.path));
      continue;
    }
    const platform::FileHandle input = platform::OpenRead(file.ReadPath());
    if (input == platform::kNoFile) {
      const int error = platform::LastSystemError();
      // Stored as an empty file, so that the block still decodes entry by entry.
      report->Warn("%sWarning: %s %s, stored as an empty file\n", lineBreak, PrintableName(file.path).c_str(),
                   WhyNotOpened(file.ReadPath()));
      if (error != 0) report->Say("%s: %s\n", PrintableName(file.path).c_str(), platform::SystemErrorText(error).c_str());
      if (session.keepFileInfo) storedSize[i] = 0;
      engine.WriteFileEnd();
      engine.WriteFileMark();
      continue;
    }
    const std::string display = DisplayName(file.path);
    uint64_t done = 0;
    bool failed = false;
    uint32_t crc = 0;  // the file's mark with -i, 0 without
    // A file rewritten while it is read shows in its size or its times.
    platform::FileStamp before;
    const bool stamped = platform::GetFileStamp(input, &before);
    int readError = 0;
    while (!failed && !io.WriteFailed()) {
      if (platform::InterruptSignal() != 0) break;
      const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(readSize, file.size - done));
      if (want == 0) break;
      const uint32_t n = ReadFull(input, buffer.get(), want, &failed);
      if (failed && readError == 0) readError = platform::LastSystemError();
      if (n == 0) break;
      done += n;
      if (session.keepFileInfo) crc = Crc32Update(crc, buffer.get(), n);
      engine.Compress(buffer.get(), n);
      ReportRefusedRuns(engine, report);
      if (progress) report->Progress(display, static_cast<int>(static_cast<uint32_t>(done * 100 / (file.size + 1))));
      if (n < want) break;  // the file ended early
    }
    // Whatever follows the collected size is not stored; one byte tells
    // whether anything does.
    const bool grew = done == file.size && !failed && platform::ReadBytes(input, buffer.get(), 1) > 0;
    platform::FileStamp after;
    const bool changed = stamped && platform::GetFileStamp(input, &after) && !(after == before);
    platform::CloseFile(input);
    if (platform::InterruptSignal() != 0) break;
    engine.WriteFileEnd();
    engine.WriteFileMark(crc);
    if (session.keepFileInfo) storedSize[i] = done;
    if (progress) report->FileStored(display);
    const auto stored = static_cast<unsigned long long>(done);
    const auto collectedSize = static_cast<unsigned long long>(file.size);
    if (io.WriteFailed()) {
      // The archive's write failed, not the input's read: said once, below.
    } else if (failed) {
      report->Warn("%sWarning: %s could not be read in full (%llu of %llu bytes stored)\n", lineBreak,
                   PrintableName(file.path).c_str(), stored, collectedSize);
      if (readError != 0) {
        report->Say("%s: %s\n", PrintableName(file.path).c_str(), platform::SystemErrorText(readError).c_str());
      }
    } else if (changed) {
      report->Warn("%sWarning: %s changed while it was read (its %llu bytes are stored as read)\n", lineBreak,
                   PrintableName(file.path).c_str(), stored);
    } else if (done < file.size) {
      report->Warn("%sWarning: %s shrank since it was collected (%llu of %llu bytes stored)\n", lineBreak,
                   PrintableName(file.path).c_str(), stored, collectedSize);
    } else if (grew) {
      report->Warn("%sWarning: %s grew since it was collected (its first %llu bytes stored)\n", lineBreak,
                   PrintableName(file.path).c_str(), collectedSize);
    }
  }
  const bool interrupted = platform::InterruptSignal() != 0;
  if (!interrupted) engine.Flush();
  ReportRefusedRuns(engine, report);
  engine.Release();
  if (progress) report->ProgressEnd();

  // With any part of the block missing, the archive header keeps describing
  // the blocks before it.
  if (interrupted || io.Interrupted()) return rollBack(kErrInterrupted);
  if (io.WriteFailed()) return rollBack(kErrWrite);
  const int64_t blockEnd = io.Seek(0, platform::SeekFrom::End);
  block.bodySize = static_cast<uint64_t>(blockEnd - blockStart - kBlockHeaderSize);
  if (session.keepFileInfo) {
    bool resized = false;
    for (size_t i = 0; i < files.size(); ++i) {
      if (storedSize[i] == files[i].size) continue;
      resized = true;
      block.rawSize = block.rawSize - files[i].size + storedSize[i];
      session.header.totalSize = session.header.totalSize - files[i].size + storedSize[i];
      PutLe(table.data() + entryAt[i], storedSize[i], 8);
    }
    if (resized && (io.Seek(tableStart, platform::SeekFrom::Begin) != tableStart ||
                    !io.WriteAll(table.data(), static_cast<uint32_t>(table.size())))) {
      return rollBack(kErrWrite);
    }
    block.Store(record);
    EntryTableCheck check;
    check.Add(table.data(), table.size());
    block.reserved = check.Reserved(record);
  }
  block.Store(record);
  if (io.Seek(blockStart, platform::SeekFrom::Begin) != blockStart || !io.WriteAll(record, kBlockHeaderSize) ||
      io.Seek(blockEnd, platform::SeekFrom::Begin) != blockEnd) {
    return rollBack(io.Interrupted() ? kErrInterrupted : kErrWrite);
  }
  uint32_t blocks = 1;
  if (session.keepFileInfo) {
    // The run's file-information block, committed with the data block by
    // the one header write below.
    for (size_t i = 0; i < files.size(); ++i) files[i].size = storedSize[i];
    const InfoRecords records = RecordsOf(files, directories);
    const int64_t infoEnd = WriteInfoBlock(session, records, buffer.get(), kReadBufferSize);
    if (infoEnd < 0) return rollBack(io.Interrupted() ? kErrInterrupted : static_cast<int>(infoEnd));
    blocks += 1;
  }
  const int committed = CommitBlocks(session, blocks);
  if (committed != kOk) {
    headerWritten = true;
    return rollBack(committed);
  }
  return static_cast<int>(std::min<uint32_t>(count, INT32_MAX));
}

}  // namespace nza
