/*
 * Pins the stored bytes of the archive header, the block header and the file entry. The tests fill
 * a record, Store it into a buffer of the record's fixed size and compare the bytes; where they
 * also Load that buffer, the fields must come back unchanged.
 */
#include <gtest/gtest.h>

#include "archive/format/archive_records.h"
#include "tests/support/test_files.h"

namespace nza {
namespace {

using test::Bytes;

TEST(ArchiveRecords, NewArchiveHeaderBytes) {
  ArchiveHeader h;
  h.ioBufferSize = kDefaultIoBufferSize;
  Bytes out(kArchiveHeaderSize);
  h.Store(out.data());
  EXPECT_EQ(out, test::EmptyArchiveBytes());
}

TEST(ArchiveRecords, FieldsAreLittleEndianAtFixedOffsets) {
  ArchiveHeader h;
  h.blockCount = 0x04030201;
  h.fileCount = 0x08070605;
  // Three bytes are stored for this field, at offsets 12 to 14, so totalSize starts at the odd
  // offset 15 and the closing 8, 8, 8 sits at 23 to 25.
  h.ioBufferSize = 0x0B0A09;
  h.totalSize = 0x131211100F0E0D0Cull;
  Bytes out(kArchiveHeaderSize);
  h.Store(out.data());
  EXPECT_EQ(out, (Bytes{'q', 'v', 't', 8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 8, 8, 8}));
  const ArchiveHeader back = ArchiveHeader::Load(out.data());
  EXPECT_EQ(back.blockCount, h.blockCount);
  EXPECT_EQ(back.fileCount, h.fileCount);
  EXPECT_EQ(back.ioBufferSize, h.ioBufferSize);
  EXPECT_EQ(back.totalSize, h.totalSize);

  BlockHeader b;
  b.bodySize = 0x0807060504030201ull;
  b.rawSize = 0x100F0E0D0C0B0A09ull;
  b.fileCount = 0x14131211;
  b.dictSize = 0x18171615;
  b.reserved = 0;
  Bytes blockBytes(kBlockHeaderSize);
  b.Store(blockBytes.data());
  // bodySize fills bytes 0 to 7, rawSize 8 to 15, fileCount 16 to 19 and dictSize 20 to 23, so
  // byte i must hold i + 1 and a shifted field shows at its index.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(blockBytes[i], i + 1) << i;
  for (int i = 24; i < 28; ++i) EXPECT_EQ(blockBytes[i], 0) << i;
  const BlockHeader bb = BlockHeader::Load(blockBytes.data());
  EXPECT_EQ(bb.bodySize, b.bodySize);
  EXPECT_EQ(bb.rawSize, b.rawSize);
  EXPECT_EQ(bb.fileCount, b.fileCount);
  EXPECT_EQ(bb.dictSize, b.dictSize);

  FileEntry e;
  e.size = 0x0807060504030201ull;
  e.nameLength = 0x0A09;
  Bytes entryBytes(kFileEntrySize);
  e.Store(entryBytes.data());
  EXPECT_EQ(entryBytes, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(FileEntry::Load(entryBytes.data()).nameLength, 0x0A09);
}

TEST(ArchiveRecords, PlaceholderBlockHeader) {
  BlockHeader b;
  Bytes out(kBlockHeaderSize);
  b.Store(out.data());
  Bytes expected(kBlockHeaderSize, 0);
  expected[23] = 0x02;  // dictSize 0x2000000
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace nza
