// The reading side of -i during one extract or test run: checks each
// extended block's entry table before its names are used and each file's
// CRC-32 after its last byte, and puts back modes, times, links and empty
// directories. Damage is reported and counted in the report;
// a file whose CRC does not match takes the name "<name>.damaged" instead of
// its own (only over nothing or a regular file). (A file whose data cannot
// be decoded at all is handled as in any block.) Everything is done through
// the run's output tree (platform/output_tree.h).
//
// Links are created only when the run ends (Finish), after every file has
// been written, so that no entry of the run is ever written through a link
// the run created. Directory information is set last, deepest first. Of the
// links and directories kept for the end only the last of each name is kept,
// and together within a budget (budget/read_budget.h); past it a link is
// not made, a directory's mode and time not set, each named in a warning.
// A '\' in their names is a separator only where the platform takes it as
// one, as for regular files.
// Format: doc/format.md, section 13.1.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/format/file_info_block.h"
#include "archive/format/file_info_records.h"
#include "engine/codec_engine.h"
#include "archive/report/driver_report.h"
#include "platform/output_tree.h"
#include "platform/platform.h"

namespace nza {

// Decodes the records of a file-information block (one without entries, in
// an extended block): true, or false with *why saying what failed (it cannot
// be decoded, fails its CRC, or its records are not well formed).
bool DecodeInfoBlock(CodecEngine& engine, FileDirectIO& io, EngineSettings& settings, const BlockInfo& block,
                     uint32_t ioBufferSize, uint8_t* buffer, uint32_t capacity, InfoRecords* out, const char** why);

class InfoRestorer {
 public:
  InfoRestorer(bool testMode, DriverReport* report);
  ~InfoRestorer() { Finish(); }
  InfoRestorer(const InfoRestorer&) = delete;
  InfoRestorer& operator=(const InfoRestorer&) = delete;

  // The output tree every file, link and directory is made in (extraction
  // only; it keeps off the archive being read).
  void SetTree(platform::OutputTree* tree) { tree_ = tree; }
  // x -k: a link is not made where something of its name exists.
  void KeepExisting() { keepExisting_ = true; }

  // After ReadBlock of the block with number index. False when the block's
  // entry table is damaged: it has been reported and none of its files may
  // be used.
  bool BeginBlock(FileDirectIO& io, const BlockInfo& block, uint32_t index);
  // For a restorer of one block only (a worker's): takes the block with
  // number index and the extension already read for it, without reading,
  // counting or reporting.
  void AdoptBlock(const BlockInfo& block, uint32_t index, BlockExtension extension);
  bool Extended() const { return block_.kind == BlockKind::Extended; }
  // A file-information block: an extended block without entries, whose data
  // holds the records of the data block before it (ReadInfoBlock).
  bool InfoBlock() const { return Extended() && current_ && current_->entries.empty(); }
  // Decodes the current block, an InfoBlock, and keeps its records for the
  // entries of the block before it that this run wrote, to be restored when
  // the run finishes. A block that fails its CRC or whose records do not fit
  // is reported as damaged (what it would have restored is not).
  void ReadInfoBlock(CodecEngine& engine, FileDirectIO& io, EngineSettings& settings, uint32_t ioBufferSize,
                     uint8_t* buffer, uint32_t capacity);
  // Whether each file's mark is its CRC-32: in an extended block, and in one
  // that has lost its reserved word (Unsealed).
  bool ChecksMarks() const { return Extended() || block_.kind == BlockKind::Unsealed; }
  // Whether entry k of the current block goes to a plain output file.
  bool WritesFile(uint32_t k) const { return !Extended() || infos()[k].IsRegular(); }

  // Decoded bytes of entry k.
  void Data(uint32_t k, const uint8_t* bytes, uint32_t n);
  // Entry k ended after decoded bytes and its mark was read. wanted: the
  // entry was selected; path: its output path; file: its new file, holding
  // every byte, or null. The file is committed under its name (with the
  // entry's mode and time) when it is intact, else kept as "<name>.damaged"
  // or removed. Where marks are CRCs, a length other than the entry's puts
  // this file and every later one of the block out of step (damaged); in a
  // plain block a mark other than zero does the same. True when the entry
  // stands in place (a link or directory: when it is to be made).
  bool FileEnd(uint32_t k, uint32_t mark, uint64_t decoded, bool wanted, const std::string& path,
               platform::OutputTree::NewFile* file);

  // The archive header's counts against the blocks walked (all of them): a
  // mismatch is a warning that names both.
  void CheckTotals(const ArchiveHeader& header);
  // Creates the links, makes the later names of a file links to the first,
  // gives files their owners (as root) and nanoseconds, and sets directory
  // information, deepest first. Called once; the destructor calls it too.
  void Finish();
  // Hands the links and directories this restorer of one block gathered to
  // the run's restorer, which creates and sets them when it finishes, after
  // those of the blocks before (none: they are dropped); this one then does
  // nothing more.
  void HandOver(InfoRestorer* run);

  // Sets the budget of the links and directories kept for the end (tests).
  void SetKeptBudget(uint64_t bytes) { keptBudget_ = bytes; }

 private:
  const std::vector<FileInfo>& infos() const { return block_.infos; }
  void Damaged(const std::string& name, const std::string& path, platform::OutputTree::NewFile* file,
               const char* why);

  struct Pending {
    std::string path;
    size_t nameLength;  // the stored name is the end of path
    FileInfo info;
    uint32_t block = UINT32_MAX;  // the entry's block and place in it
    uint32_t entry = 0;
    uint32_t mark = 0;  // a regular file's CRC-32 and size
    uint64_t size = 0;
  };
  struct KeptAt {
    size_t index;  // in links_ or directories_
    bool link;
  };
  // Keeps a link or directory for the end: in place of the one of that name
  // kept before, or within the budget.
  void Keep(Pending entry, bool link);
  void TakeRecords(uint32_t index, const InfoRecords& records);
  void InfoBlockDamaged(const char* why);
  void MakeHardLinks();
  void SetOwner(const Pending& p);
  void SetDirectories();

  bool testMode_;
  bool keepExisting_ = false;
  platform::OutputTree* tree_ = nullptr;
  DriverReport* report_;
  BlockExtension block_;
  const BlockInfo* current_ = nullptr;
  uint32_t index_ = 0;  // current_'s number (0-based)
  uint32_t crc_ = 0;
  bool outOfStep_ = false;  // a file of the current block ended at the wrong length or mark
  std::string target_;  // the data of the current link entry
  uint64_t fileCount_ = 0;
  uint64_t rawSize_ = 0;
  std::vector<Pending> links_;
  std::vector<Pending> directories_;
  std::unordered_map<std::string, KeptAt> kept_;  // by path
  uint64_t keptBytes_ = 0;
  uint64_t keptBudget_;
  // Regular files written and checked, for the records of the block after
  // theirs: only the last file of each path (files_ holds the others as dead,
  // path cleared, until they are more than half of it).
  std::vector<Pending> files_;
  std::unordered_map<std::string, size_t> fileAt_;  // by path
  size_t deadFiles_ = 0;
  void KeepFile(Pending file);
  std::vector<DirectoryRecord> infoDirectories_;  // from file-information blocks
  // The block begun last (its entries: 0 when they cannot be trusted), and
  // the one before the current block whose records it may hold.
  bool begun_ = false;
  uint32_t lastIndex_ = 0;
  size_t lastEntries_ = 0;
  uint32_t dataIndex_ = UINT32_MAX;
  size_t dataEntries_ = 0;
  bool finished_ = false;
};

}  // namespace nza
