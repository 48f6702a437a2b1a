// The records of a file-information block: what is written reads back, and
// records cut short or bent anywhere are refused rather than misread.
#include <gtest/gtest.h>

#include "archive/format/file_info_records.h"

namespace nza {
namespace {

InfoRecords Sample() {
  InfoRecords r;
  FileInfo plain;
  FileInfo owned;
  owned.mtimeNs = 999999999;
  owned.hasOwner = true;
  owned.uid = 1000;
  owned.gid = 4294967295u;
  owned.user = "alice";
  owned.group = "staff";
  FileInfo linked = owned;
  linked.hardLinkOf = "home/docs/a.txt";
  linked.user = "bob";
  r.entries = {plain, owned, linked};
  DirectoryRecord dir;
  dir.name = "home/.ssh";
  dir.info.mode = 0x4000 | 0700;
  dir.info.mtime = kMaxStoredTime;
  dir.info.mtimeNs = 5;
  dir.info.hasOwner = true;
  dir.info.user = "alice";
  r.directories = {dir};
  return r;
}

TEST(InfoRecords, WhatIsWrittenReadsBack) {
  const InfoRecords in = Sample();
  const std::vector<uint8_t> bytes = EncodeInfoRecords(in);
  InfoRecords out;
  ASSERT_TRUE(DecodeInfoRecords(bytes.data(), bytes.size(), &out));
  ASSERT_EQ(out.entries.size(), 3u);
  EXPECT_FALSE(out.entries[0].hasOwner);
  EXPECT_EQ(out.entries[1].mtimeNs, 999999999u);
  EXPECT_EQ(out.entries[1].gid, 4294967295u);
  EXPECT_EQ(out.entries[1].user, "alice");
  EXPECT_EQ(out.entries[1].group, "staff");
  EXPECT_EQ(out.entries[2].hardLinkOf, "home/docs/a.txt");
  EXPECT_EQ(out.entries[2].user, "bob");
  ASSERT_EQ(out.directories.size(), 1u);
  EXPECT_EQ(out.directories[0].name, "home/.ssh");
  EXPECT_EQ(out.directories[0].info.mode, 0x4000 | 0700);
  EXPECT_EQ(out.directories[0].info.mtime, kMaxStoredTime);
  EXPECT_EQ(out.directories[0].info.user, "alice");
  EXPECT_TRUE(out.directories[0].info.group.empty());
  // Empty records: a run of nothing.
  const std::vector<uint8_t> none = EncodeInfoRecords(InfoRecords());
  EXPECT_TRUE(DecodeInfoRecords(none.data(), none.size(), &out));
  EXPECT_TRUE(out.entries.empty());
}

TEST(InfoRecords, CutOrBentRecordsAreRefused) {
  const std::vector<uint8_t> bytes = EncodeInfoRecords(Sample());
  InfoRecords out;
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(DecodeInfoRecords(bytes.data(), n, &out)) << n;
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(DecodeInfoRecords(longer.data(), longer.size(), &out));
  // Every single byte set to every value: either refused or read within the
  // bounds (names no longer than a stored name, indexes inside the table).
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (int v = 0; v < 256; ++v) {
      std::vector<uint8_t> bent = bytes;
      bent[i] = static_cast<uint8_t>(v);
      if (!DecodeInfoRecords(bent.data(), bent.size(), &out)) continue;
      for (const FileInfo& e : out.entries) {
        EXPECT_LE(e.hardLinkOf.size(), 259u);
        EXPECT_LE(e.mtimeNs, 999999999u);
      }
      for (const DirectoryRecord& d : out.directories) EXPECT_LE(d.name.size(), 259u);
    }
  }
}

}  // namespace
}  // namespace nza
