// Golden archives: small .nza files kept under tests/data, made by nza32 from
// inputs that the test generates. Each case writes its inputs, builds the
// archive through the create and append driver and compares it with the kept
// file byte for byte; then it extracts the kept file and compares every file
// with its input, and checks that the kept file holds the block codes the
// case is there for. A fault that the encoder and the decoder share (a filter,
// a chunk rule, a record) passes every round trip but not this comparison.
//
// After a deliberate change of the archive bytes, rebuild the files with
// NZA_UPDATE_GOLDEN=1 (they are written into the source tree) and say why in
// the commit.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "archive/drivers.h"
#include "archive/format/archive_session.h"
#include "archive/format/block_walk.h"
#include "engine/codec_engine.h"
#include "tests/support/sample_data.h"
#include "tests/support/test_files.h"

namespace nza::test {
namespace {

namespace fs = std::filesystem;

// Interleaved samples of `width` bytes, each byte column a rising ramp of
// its own with uneven steps (a quarter of them 0): numeric channel data at
// that distance.
Bytes Channels(size_t n, uint32_t width, uint32_t seed) {
  SampleRandom r(seed);
  std::vector<uint32_t> value(width);
  for (uint32_t c = 0; c < width; ++c) value[c] = c * 53;
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t& v = value[i % width];
    v += r.Below(4) == 0 ? 0 : 2 + r.Below(6);
    b[i] = static_cast<uint8_t>(v);
  }
  return b;
}

struct InputFile {
  std::string name;
  Bytes bytes;
};

struct Block {
  std::vector<std::string> options;  // as on the command line: -m#, -fo, -d##
  std::vector<InputFile> files;
};

struct GoldenCase {
  const char* name;  // tests/data/<name>.nza
  std::vector<Block> blocks;
  std::set<uint32_t> codes;  // block codes the kept archive must hold (9, the file end, is implied)
};

// A bit of every kind of data, one file each, so that every filter meets its data.
std::vector<InputFile> MixedFiles() {
  return {{"mix/code.bin", GeneratedMachineCode(10000, 31)},
          {"mix/notes.txt", GeneratedEnglish(17000, 32)},
          {"mix/sound.pcm", Channels(9000, 4, 33)},
          {"mix/noise.bin", GeneratedCompressed(4096, 34)},
          {"mix/zeros.dat", Bytes(2000, 0)}};
}

const std::vector<GoldenCase>& Cases() {
  static const std::vector<GoldenCase> cases = [] {
    std::vector<GoldenCase> c;
    const std::set<uint32_t> mixedCodes = {kLzBlock, kStoredBlock, kExeBlock, kTextBlock, kDeltaBlockFirst + 3};
    c.push_back({"level1", {{{"-m1"}, MixedFiles()}}, mixedCodes});
    c.push_back({"level2", {{{"-m2"}, MixedFiles()}}, mixedCodes});
    c.push_back({"level3", {{{"-m3"}, MixedFiles()}}, mixedCodes});
    c.push_back({"level4", {{{"-mh"}, MixedFiles()}}, mixedCodes});
    c.push_back({"filters_off", {{{"-fo"}, MixedFiles()}}, {kLzBlock}});
    // Every channel distance the encoder detects: 1, 2, 3, 4 and 8 bytes.
    c.push_back({"channels",
                 {{{},
                   {{"ch/1.raw", Channels(9000, 1, 41)},
                    {"ch/2.raw", Channels(9000, 2, 42)},
                    {"ch/3.raw", Channels(9000, 3, 43)},
                    {"ch/4.raw", Channels(9000, 4, 44)},
                    {"ch/8.raw", Channels(9000, 8, 45)}}}},
                 {kDeltaBlockFirst, kDeltaBlockFirst + 1, kDeltaBlockFirst + 2, kDeltaBlockFirst + 3,
                  kDeltaBlockFirst + 4}});
    // Two blocks with their own options and an empty file between others;
    // the second block's names start again from an empty previous name.
    c.push_back({"two_blocks",
                 {{{"-m2"}, {{"a/readme.txt", GeneratedEnglish(3000, 51)}, {"a/prog", GeneratedMachineCode(3000, 52)}}},
                  {{"-m1", "-dk64"},
                   {{"a/readme2.txt", GeneratedEnglish(2500, 53)}, {"a/empty.txt", {}}, {"b/c.txt", GeneratedEnglish(700, 54)}}}},
                 {kLzBlock}});
    c.push_back({"empty_file", {{{}, {{"empty", {}}}}}, {}});
    return c;
  }();
  return cases;
}

// The command-line options of one block, applied as the front end applies them.
void ConfigureBlock(ArchiveSession& session, const std::vector<std::string>& options) {
  uint32_t dict = 0x2000000;
  uint8_t level = 2;
  bool filters = true;
  for (const std::string& o : options) {
    if (o == "-mh") level = 4;
    else if (o.rfind("-m", 0) == 0) level = static_cast<uint8_t>(o[2] - '0');
    else if (o == "-fo") filters = false;
    else if (o.rfind("-dk", 0) == 0) dict = static_cast<uint32_t>(std::stoul(o.substr(3))) << 10;
    else if (o.rfind("-d", 0) == 0) dict = static_cast<uint32_t>(std::stoul(o.substr(2))) << 20;
  }
  session.Configure(dict, level, filters);
}

// The directory of block b's files ("b0", "b1", ...). Built by appending:
// GCC 12 warns (-Wrestrict) about "b" + std::to_string(b).
fs::path BlockDir(const TempDir& dir, size_t b) {
  std::string name = "b";
  name += std::to_string(b);
  return dir.path() / name;
}

// Builds the case's archive in dir as archive.nza. The files of block b lie
// in dir/b<b>, which is the current directory while that block is added, so
// that the stored names are the case's names.
Bytes BuildArchive(const GoldenCase& c, const TempDir& dir) {
  for (size_t b = 0; b < c.blocks.size(); ++b) {
    const fs::path blockDir = BlockDir(dir, b);
    for (const InputFile& f : c.blocks[b].files) WriteFileBytes((blockDir / f.name).generic_string(), f.bytes);
  }
  for (size_t b = 0; b < c.blocks.size(); ++b) {
    ScopedCurrentDir here(BlockDir(dir, b));
    ArchiveSession session;
    ConfigureBlock(session, c.blocks[b].options);
    const std::string archive = dir / "archive.nza";
    EXPECT_EQ(b == 0 ? session.Create(archive) : session.Open(archive), 0);
    std::vector<std::string> names;
    for (const InputFile& f : c.blocks[b].files) names.push_back(f.name);
    EXPECT_EQ(AddFiles(session, names, false), static_cast<int>(names.size()));
    session.Close();
  }
  return ReadFileBytes(dir / "archive.nza");
}

// The block codes in every block of the archive, read through the engine.
std::set<uint32_t> BlockCodes(const std::string& path) {
  std::set<uint32_t> codes;
  ArchiveSession session;
  if (session.Open(path, false) != 0) return codes;
  const int64_t fileSize = session.io.Seek(0, platform::SeekFrom::End);
  int64_t pos = kArchiveHeaderSize;
  Bytes out(session.settings.maxBlockSize);
  for (uint32_t b = 0; b < session.header.blockCount; ++b) {
    BlockInfo block;
    if (ReadBlock(session.io, pos, fileSize, &block, UINT64_MAX) != 0) break;
    session.io.Reset(block.entriesEnd);
    session.settings.io = &session.io;
    session.settings.dictSize = block.header.dictSize;
    session.settings.ioBufferSize = session.header.ioBufferSize;
    if (session.engine.Init(CodecMode::Decompress, session.settings) != 0) break;
    for (size_t f = 0; f < block.entries.size(); ++f) {
      for (;;) {
        // The 5-bit code is the next thing in stream B: read it the way the
        // decoder will, from a copy of the coder.
        RangeCoder peek = session.engine.coder;
        const uint32_t code = peek.ReadBits(5);
        uint32_t size = 0;
        if (session.engine.Decompress(out.data(), static_cast<uint32_t>(out.size()), &size) != 0) return codes;
        if (size == 0) break;
        codes.insert(code);
      }
      session.engine.ReadFileMark();
    }
    session.engine.Release();
    pos = block.end;
  }
  return codes;
}

class GoldenArchive : public ::testing::TestWithParam<size_t> {};

TEST_P(GoldenArchive, EncodesAndDecodesByteForByte) {
  const GoldenCase& c = Cases()[GetParam()];
  const std::string kept = std::string(NZA_SOURCE_DIR) + "/tests/data/" + c.name + ".nza";
  TempDir dir;
  const Bytes built = BuildArchive(c, dir);
  ASSERT_GT(built.size(), kArchiveHeaderSize);
  if (std::getenv("NZA_UPDATE_GOLDEN")) WriteFileBytes(kept, built);

  const Bytes golden = ReadFileBytes(kept);
  ASSERT_FALSE(golden.empty()) << kept << " is missing (NZA_UPDATE_GOLDEN=1 writes it)";
  EXPECT_EQ(built.size(), golden.size());
  EXPECT_TRUE(built == golden) << "the archive differs from " << kept;

  // The kept file decodes to the generated inputs.
  ArchiveSession session;
  ASSERT_EQ(session.Open(kept, false), 0);
  size_t entries = 0;
  for (const Block& b : c.blocks) entries += b.files.size();
  EXPECT_EQ(ExtractFiles(session, {"*"}, dir / "out", false), static_cast<int>(entries));
  session.Close();
  for (const Block& b : c.blocks) {
    for (const InputFile& f : b.files) EXPECT_TRUE(ReadFileBytes(dir / ("out/" + f.name)) == f.bytes) << f.name;
  }

  std::set<uint32_t> codes = BlockCodes(kept);
  for (uint32_t code : c.codes) EXPECT_TRUE(codes.count(code)) << c.name << " holds no block of code " << code;
}

INSTANTIATE_TEST_SUITE_P(Kept, GoldenArchive, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return Cases()[info.param].name; });

}  // namespace
}  // namespace nza::test
