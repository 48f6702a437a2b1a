/*
 * Writes two streams of chunks interleaved in one file, one with WriteRC and one with WriteBC, and
 * reads them back with ReadRC and ReadBC. A reader skips the other stream's chunks and keeps a
 * position of its own, so the two can be read in different orders. Reset(0) returns to the start
 * of the file between writing and reading. A stream's end gives kOk with length 0, just as an
 * empty chunk does, while a malformed or cut chunk gives kErrDamaged.
 */
#include <gtest/gtest.h>
#include <random>

#include "archive/format/file_direct_io.h"
#include "common/error_codes.h"
#include "tests/support/test_files.h"

namespace nza {
namespace {

using test::Bytes;
using test::TempDir;

// Also the largest chunk the round trip writes, so that chunk fills the read buffer exactly.
constexpr uint32_t kCapacity = 4096;

// A FileDirectIO over a fresh file in a temporary directory.
struct ChunkFile {
  // The order of these members matters: path is built from dir, and file is created at path. The
  // destructor closes the file before dir is destroyed.
  TempDir dir;
  std::string path = dir / "chunks.bin";
  platform::FileHandle file = platform::CreateTruncate(path);
  FileDirectIO io;

  ChunkFile() {
    io.Attach(file);
    io.Reset(0);
  }
  ~ChunkFile() { platform::CloseFile(file); }
};

Bytes Pattern(uint32_t size, uint32_t seed) {
  Bytes b(size);
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(seed);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

TEST(FileDirectIO, ChunkBytes) {
  ChunkFile f;
  const Bytes three{1, 2, 3};
  ASSERT_EQ(f.io.WriteRC(three.data(), 3), kOk);
  ASSERT_EQ(f.io.WriteBC(three.data(), 2), kOk);
  ASSERT_EQ(f.io.WriteRC(nullptr, 0), kOk);
  ASSERT_EQ(f.io.WriteBC(nullptr, 0), kOk);
  // The flag byte is 0x80 for WriteRC and 0x00 for WriteBC, followed by a 4-byte little-endian
  // length and the data. Adding 0x40 says that the length equals standardChunkSize and is left
  // out; that size is still 0 here, so the two empty chunks shrink to the single bytes 0xC0 and
  // 0x40.
  EXPECT_EQ(test::ReadFileBytes(f.path),
            (Bytes{0x80, 3, 0, 0, 0, 1, 2, 3, 0x00, 2, 0, 0, 0, 1, 2, 0xC0, 0x40}));
}

TEST(FileDirectIO, StandardChunkSizeTakesTheShortForm) {
  ChunkFile f;
  f.io.standardChunkSize = 4;
  const Bytes four{9, 8, 7, 6};
  ASSERT_EQ(f.io.WriteBC(four.data(), 4), kOk);
  ASSERT_EQ(f.io.WriteRC(four.data(), 0), kOk);
  // Four bytes now match the standard size and need no length field, while the empty chunk no
  // longer matches and is written with its length of 0.
  EXPECT_EQ(test::ReadFileBytes(f.path), (Bytes{0x40, 9, 8, 7, 6, 0x80, 0, 0, 0, 0}));
  f.io.Reset(0);
  Bytes buf(kCapacity);
  uint32_t len = 99;
  ASSERT_EQ(f.io.ReadBC(buf.data(), kCapacity, &len), kOk);
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 4), four);
  ASSERT_EQ(f.io.ReadRC(buf.data(), kCapacity, &len), kOk);
  EXPECT_EQ(len, 0u);
}

// Writes interleaved chunks of every size class and reads each stream back
// in its own order, with the reads of the two streams mixed in several ways.
TEST(FileDirectIO, InterleavedStreamsRoundTrip) {
  const std::vector<uint32_t> sizes = {0, 1, 5, kCapacity, 0, 777, kCapacity, 0, 2};
  struct Written {
    bool a;
    Bytes data;
  };
  std::vector<Written> chunks;
  uint32_t seed = 1;
  // A runs of each kind: AABAB..., B-heavy stretches, empty chunks in the middle.
  const std::string order = "AABABBBAABABBAAB";
  // Sixteen chunks run through nine sizes, which start over at i = 9. Each chunk gets its own
  // seed, so chunks that change places differ in content.
  for (size_t i = 0; i < order.size(); ++i) {
    chunks.push_back({order[i] == 'A', Pattern(sizes[i % sizes.size()], seed++)});
  }
  for (const std::string readOrder : {"AB", "AAB", "BBA", "A*B*", "B*A*"}) {
    ChunkFile f;
    for (const Written& w : chunks) {
      const int r = w.a ? f.io.WriteRC(w.data.data(), static_cast<uint32_t>(w.data.size()))
                        : f.io.WriteBC(w.data.data(), static_cast<uint32_t>(w.data.size()));
      ASSERT_EQ(r, kOk);
    }
    EXPECT_FALSE(f.io.WriteFailed());
    std::vector<Bytes> expectA, expectB, gotA, gotB;
    for (const Written& w : chunks) (w.a ? expectA : expectB).push_back(w.data);
    f.io.Reset(0);
    Bytes buf(kCapacity);
    auto read = [&](bool a) {
      uint32_t len = 12345;
      const int r = a ? f.io.ReadRC(buf.data(), kCapacity, &len) : f.io.ReadBC(buf.data(), kCapacity, &len);
      EXPECT_EQ(r, kOk);
      (a ? gotA : gotB).emplace_back(buf.begin(), buf.begin() + len);
    };
    // These two orders drain one stream completely before the other is touched, so the second
    // reader must still start from its first chunk.
    if (readOrder == "A*B*" || readOrder == "B*A*") {
      const bool firstA = readOrder[0] == 'A';
      for (size_t i = 0; i < (firstA ? expectA : expectB).size(); ++i) read(firstA);
      for (size_t i = 0; i < (firstA ? expectB : expectA).size(); ++i) read(!firstA);
    } else {
      size_t step = 0;
      // Counts chunks instead of stopping at length 0, because an empty chunk in the middle looks
      // the same as the end. A stream that is finished just passes its turn.
      while (gotA.size() < expectA.size() || gotB.size() < expectB.size()) {
        const bool a = readOrder[step++ % readOrder.size()] == 'A';
        if ((a ? gotA.size() < expectA.size() : gotB.size() < expectB.size())) read(a);
      }
    }
    EXPECT_EQ(gotA, expectA) << readOrder;
    EXPECT_EQ(gotB, expectB) << readOrder;
    // Past the last chunk of each stream both readers report nothing more.
    uint32_t len = 1;
    EXPECT_EQ(f.io.ReadRC(buf.data(), kCapacity, &len), kOk);
    EXPECT_EQ(len, 0u);
    len = 1;
    EXPECT_EQ(f.io.ReadBC(buf.data(), kCapacity, &len), kOk);
    EXPECT_EQ(len, 0u);
  }
}

TEST(FileDirectIO, ReadBCWithOnlyStreamAChunksLeftReportsNothing) {
  ChunkFile f;
  const Bytes data = Pattern(100, 7);
  f.io.WriteBC(data.data(), 10);
  f.io.WriteRC(data.data(), 100);
  f.io.WriteRC(data.data(), 50);
  f.io.Reset(0);
  Bytes buf(kCapacity, 0xEE);
  uint32_t len;
  ASSERT_EQ(f.io.ReadBC(buf.data(), kCapacity, &len), kOk);
  EXPECT_EQ(len, 10u);
  buf.assign(kCapacity, 0xEE);
  ASSERT_EQ(f.io.ReadBC(buf.data(), kCapacity, &len), kOk);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(buf, Bytes(kCapacity, 0xEE)) << "the buffer stays unchanged";
  // The last ReadBC searched past both WriteRC chunks, yet the first of them must still be there
  // for ReadRC.
  ASSERT_EQ(f.io.ReadRC(buf.data(), kCapacity, &len), kOk);
  EXPECT_EQ(len, 100u);
}

TEST(FileDirectIO, MalformedChunksAreDamagedAndNeverOverrunTheBuffer) {
  struct Case {
    const char* what;
    Bytes file;
    bool streamA;
    uint32_t capacity;
  };
  // The chunk is complete, with 9 data bytes behind a length of 9, so the capacity of 8 is the
  // only thing wrong with it.
  Bytes longChunk{0x80, 9, 0, 0, 0};
  longChunk.resize(longChunk.size() + 9, 0x55);
  const std::vector<Case> cases = {
      {"longer than the buffer", longChunk, true, 8},
      {"cut short by the end of the file", Bytes{0x00, 10, 0, 0, 0, 1, 2, 3}, false, 64},
      {"length field cut short", Bytes{0x80, 10, 0}, true, 64},
      {"reserved flag bits", Bytes{0x81, 1, 0, 0, 0, 1}, true, 64},
      {"other stream skipped into a bad one", Bytes{0x00, 1, 0, 0, 0, 7, 0x80, 5, 0, 0, 0, 1}, true, 64},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::WriteFileBytes(dir / "c.bin", c.file);
    platform::FileHandle h = platform::OpenRead(dir / "c.bin");
    FileDirectIO io;
    io.Attach(h);
    io.Reset(0);
    // The 16 guard bytes lie beyond the capacity the reader is told, so a small overrun stays
    // inside the vector and shows up as a changed 0xEE.
    Bytes buf(c.capacity + 16, 0xEE);
    uint32_t len = 77;
    const int r = c.streamA ? io.ReadRC(buf.data(), c.capacity, &len) : io.ReadBC(buf.data(), c.capacity, &len);
    EXPECT_EQ(r, kErrDamaged) << c.what;
    EXPECT_EQ(len, 0u) << c.what;
    for (uint32_t i = c.capacity; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xEE) << c.what << " wrote past capacity";
    platform::CloseFile(h);
  }
}

TEST(FileDirectIO, ReadLimitEndsTheStreamsAtTheBlockEnd) {
  ChunkFile f;
  const Bytes data = Pattern(20, 3);
  f.io.WriteRC(data.data(), 20);  // 25 bytes
  f.io.WriteBC(data.data(), 4);   // 9 bytes: ends at 34
  f.io.WriteRC(data.data(), 3);   // next "block"
  f.io.Reset(0);
  f.io.readLimit = 34;
  Bytes buf(kCapacity);
  uint32_t len;
  ASSERT_EQ(f.io.ReadRC(buf.data(), kCapacity, &len), kOk);
  EXPECT_EQ(len, 20u);
  // Skipping the 9-byte chunk ends exactly at 34, the limit, so the WriteRC chunk stored behind it
  // is not found.
  ASSERT_EQ(f.io.ReadRC(buf.data(), kCapacity, &len), kOk);
  EXPECT_EQ(len, 0u);
  // A chunk that straddles the limit is damaged.
  f.io.Reset(0);
  f.io.readLimit = 30;
  ASSERT_EQ(f.io.ReadRC(buf.data(), kCapacity, &len), kOk);
  // The flag and length at 25 to 29 fit below 30, but the four data bytes would end at 34.
  EXPECT_EQ(f.io.ReadBC(buf.data(), kCapacity, &len), kErrDamaged);
  // So is one whose length field is cut by the limit.
  for (int64_t limit : {26, 27, 29}) {
    f.io.Reset(0);
    f.io.readLimit = limit;
    EXPECT_EQ(f.io.ReadBC(buf.data(), kCapacity, &len), kErrDamaged) << limit;
  }
  f.io.Reset(0);
  // The limit falls between two chunks, which is an ordinary end and not damage.
  f.io.readLimit = 25;
  EXPECT_EQ(f.io.ReadBC(buf.data(), kCapacity, &len), kOk);
  EXPECT_EQ(len, 0u);
}

TEST(FileDirectIO, WithoutAFileNothingHappens) {
  FileDirectIO io;
  Bytes buf(16, 0xEE);
  uint32_t len = 5;
  EXPECT_EQ(io.ReadRC(buf.data(), 16, &len), kOk);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(io.WriteBC(buf.data(), 16), kOk);
  EXPECT_EQ(buf, Bytes(16, 0xEE));
}

TEST(FileDirectIO, WriteFailureIsStickyUntilTheNextAttach) {
  TempDir dir;
  test::WriteFileText(dir / "r.bin", "");
  // A handle opened only for reading makes the write below fail.
  platform::FileHandle h = platform::OpenRead(dir / "r.bin");
  FileDirectIO io;
  io.Attach(h);
  const Bytes data{1, 2, 3};
  EXPECT_EQ(io.WriteRC(data.data(), 3), kErrWrite);
  EXPECT_TRUE(io.WriteFailed());
  EXPECT_FALSE(io.WriteAll(data.data(), 3));
  platform::CloseFile(h);
  h = platform::OpenReadWrite(dir / "r.bin");
  // Attach clears the recorded failure, so writing can go on with the new handle.
  io.Attach(h);
  EXPECT_FALSE(io.WriteFailed());
  EXPECT_EQ(io.WriteRC(data.data(), 3), kOk);
  platform::CloseFile(h);
}

TEST(FileDirectIO, HeaderRoundTrip) {
  ChunkFile f;
  ArchiveHeader h;
  h.ioBufferSize = kDefaultIoBufferSize;
  h.blockCount = 2;
  ASSERT_TRUE(f.io.WriteHeader(h));
  // The header calls work at the current file position, so the read needs this step back to the
  // start.
  f.io.Reset(0);
  ArchiveHeader back;
  ASSERT_TRUE(f.io.ReadHeader(&back));
  EXPECT_EQ(back.blockCount, 2u);
  EXPECT_FALSE(f.io.ReadHeader(&back));  // nothing more in the file
}

}  // namespace
}  // namespace nza
