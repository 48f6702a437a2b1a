// The optimal parser's searcher thread: the table search it does ahead finds
// what the parser's own search finds at every position, entering a position
// through it leaves the tables as InsertOne does (and its undo takes the entry
// back), and whole sequences of runs code the same bytes and leave the same
// tables with one thread and with two.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/data_kind.h"
#include "lz/match_finder.h"
#include "lz/search_ahead.h"
#include "tests/lz/lz_harness.h"

namespace nza::lztest {
namespace {

// Text with long copies (jumps over more than 257 positions), runs of one
// byte (neighbours sharing a main bucket), random stretches and short matches.
Bytes HardData(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b = MixedData(n / 2, seed);
  while (b.size() < n) {
    const uint32_t r = rng() % 6;
    if (r == 0 && b.size() > 6000) {
      const size_t len = 300 + rng() % 5000;
      const size_t from = b.size() - 1 - rng() % (b.size() - 1);
      for (size_t k = 0; k < len; ++k) b.push_back(b[from + k]);
    } else if (r == 1) {
      b.insert(b.end(), 5 + rng() % 3000, static_cast<uint8_t>(rng()));
    } else if (r == 2) {
      const Bytes x = RandomBytes(1 + rng() % 600, rng());
      b.insert(b.end(), x.begin(), x.end());
    } else {
      const Bytes x = MixedData(200 + rng() % 4000, rng());
      b.insert(b.end(), x.begin(), x.end());
    }
  }
  b.resize(n);
  return b;
}

TEST(SearchAhead, RecordsGiveTheCandidatesOfTheParsersOwnSearch) {
  for (uint32_t level = 2; level <= 4; ++level) {
    MemoryStreams io;
    LzSide enc;
    const int32_t ways = WaysOfLevel(level);
    ASSERT_EQ(enc.Start(io, 1, 0x8000, ways), 0);
    LzCompressor& lz = enc.lz;
    const Bytes data = HardData(120000, 70 + level);
    // History: most of the data entered position by position, so that the
    // tables hold every kind of candidate; then searches over the rest,
    // chunk by chunk, with the window wrapping under them.
    SearchMemo memo[2];
    uint32_t m = 0;
    uint32_t done = 0;
    size_t compared = 0;
    while (done < data.size()) {
      const uint32_t n = lzmf::CopyChunk(lz, data.data() + done, static_cast<uint32_t>(data.size()) - done);
      lz.chunkEnd = lz.pos + n;
      memo[m].count = 0;
      const bool search = done >= 40000;
      for (uint32_t k = 0; k < n; ++k) {
        if (search) {
          AheadSlot slot{};
          AheadMore more{};
          AheadUndo undo{};
          const SearchView v{lz.window, lz.windowSize, lz.pos, lz.chunkEnd, &lz.hash};
          lzmf::SearchTables(v, &slot, &more, &undo, memo[m], &memo[m ^ 1]);
          m ^= 1;
          ASSERT_EQ(undo.hMain, lz.HashMain(lz.pos));
          ASSERT_EQ(undo.h3, lz.Hash3(lz.pos));
          ASSERT_EQ(undo.h2, lz.Hash2(lz.pos));
          for (uint32_t need : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 40u}) {
            // Repeat distances of 0 name no usable position: only table candidates.
            ParseNode& node = lz.optimal.nodes[0];
            for (uint32_t& r : node.rep) r = 0;
            lz.optimal.candidateCount = 0;
            lz.CollectCandidates(0, need);
            std::vector<std::pair<uint32_t, uint32_t>> own;
            for (uint32_t c = 0; c < node.candCount; ++c) {
              own.emplace_back(lz.optimal.candidates[c].source.Code(), lz.optimal.candidates[c].length);
            }
            std::vector<std::pair<uint32_t, uint32_t>> ahead;
            uint32_t need2 = need == 0 ? 1 : need;
            lzmf::ApplySlot(slot, more, need2, [&](CandidateSource s, uint32_t L) {
              ahead.emplace_back(s.Code(), L);
              need2 = L;
            });
            ASSERT_EQ(own, ahead) << "level " << level << " offset " << done + k << " need " << need;
            ++compared;
          }
          // Entering through the searcher is InsertOne, and its undo takes it back.
          if ((done + k) % 997 == 0) {
            const size_t mainBytes = (size_t{1} << lz.hash.bits) * lz.hash.ways * 4;
            const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(lz.hash.mainTable),
                                              reinterpret_cast<uint8_t*>(lz.hash.mainTable) + mainBytes);
            const std::vector<uint32_t> t2(lz.hash.table2, lz.hash.table2 + 65536);
            const std::vector<uint32_t> t3(lz.hash.table3, lz.hash.table3 + 65536);
            lzmf::EnterLogged(lz.hash, lz.window, lz.pos, &undo);
            const std::vector<uint8_t> entered(reinterpret_cast<uint8_t*>(lz.hash.mainTable),
                                               reinterpret_cast<uint8_t*>(lz.hash.mainTable) + mainBytes);
            lzmf::UndoEntered(lz.hash, undo);
            ASSERT_EQ(0, std::memcmp(before.data(), lz.hash.mainTable, mainBytes));
            ASSERT_EQ(0, std::memcmp(t2.data(), lz.hash.table2, 65536 * 4));
            ASSERT_EQ(0, std::memcmp(t3.data(), lz.hash.table3, 65536 * 4));
            lz.PrepareHashes();
            lz.InsertOne();
            ASSERT_EQ(0, std::memcmp(entered.data(), lz.hash.mainTable, mainBytes));
            continue;
          }
        }
        lz.PrepareHashes();
        lz.InsertOne();
      }
      if (lz.pos >= lz.windowSize) lz.pos = 0;
      done += n;
    }
    EXPECT_GT(compared, 100000u);
  }
}

// One step of a solid stream as the block layer takes it.
struct Step {
  enum Kind { kLz, kPut, kCheck } kind;
  Bytes data;
};

struct Coded {
  MemoryStreams io;
  std::vector<Block> blocks;  // as the decoder must enter them
  Bytes window, table2, table3, mainTable;
};

void Snapshot(const LzCompressor& lz, Coded* c) {
  c->window.assign(lz.window, lz.window + lz.windowSize + kWindowSpare);
  c->table2.assign(reinterpret_cast<const uint8_t*>(lz.hash.table2), reinterpret_cast<const uint8_t*>(lz.hash.table2) + 0x40000);
  c->table3.assign(reinterpret_cast<const uint8_t*>(lz.hash.table3), reinterpret_cast<const uint8_t*>(lz.hash.table3) + 0x40000);
  const size_t mainBytes = (size_t{1} << lz.hash.bits) * lz.hash.ways * 4;
  const uint8_t* t = reinterpret_cast<const uint8_t*>(lz.hash.mainTable);
  c->mainTable.assign(t, t + mainBytes);
}

// keepAhead: how far ahead the parser lets the searcher run before each look
// (0: as far as it gets).
Coded Encode(const std::vector<Step>& steps, uint32_t level, uint32_t dictSize, uint32_t threads,
             uint32_t keepAhead = 0) {
  Coded c;
  LzSide enc;
  enc.Start(c.io, 1, dictSize, WaysOfLevel(level));
  enc.lz.threads = threads;
  if (keepAhead > 0) {
    enc.lz.ahead = SearchAhead::Create(enc.lz);
    EXPECT_NE(enc.lz.ahead, nullptr);
    enc.lz.mirror = enc.lz.ahead->Mirror();
    enc.lz.ahead->KeepAhead(keepAhead);
  }
  for (const Step& s : steps) {
    const uint32_t n = static_cast<uint32_t>(s.data.size());
    if (s.kind == Step::kPut) {
      enc.lz.PutBytes(s.data.data(), n);
      c.blocks.push_back({s.data, -1});
    } else if (s.kind == Step::kCheck && enc.lz.CheckRepeat(s.data.data(), n, kText) != 2) {
      c.blocks.push_back({s.data, -1});
    } else {
      enc.lz.LzEncode(s.data.data(), n, level);
      c.blocks.push_back({s.data, static_cast<int>(level)});
    }
  }
  enc.coder.Flush();
  Snapshot(enc.lz, &c);
  if (enc.lz.mirror) {
    EXPECT_EQ(0, std::memcmp(enc.lz.mirror, enc.lz.window, enc.lz.windowSize + kWindowSpare)) << "the searcher's window";
  }
  return c;
}

struct AheadCase {
  const char* name;
  uint32_t dictSize;
  std::vector<Step> steps;
};

std::vector<AheadCase> Cases() {
  const Bytes hard = HardData(400000, 5);
  const Bytes early(hard.begin(), hard.begin() + 100000);
  std::vector<AheadCase> cases;
  // One long run; the window wraps several times (and a chunk ends at its end).
  cases.push_back({"wrap", 0x8000, {{Step::kPut, Bytes(hard.begin(), hard.begin() + 1234)}, {Step::kLz, hard}}});
  // Short copies from just under the window size back, at a new distance
  // each: with a chunk of 8192 bytes these sources lie right after the
  // chunk, in bytes of the last pass over the window.
  {
    std::mt19937 rng(12);
    Bytes near = RandomBytes(40000, 11);
    while (near.size() < 300000) {
      const size_t len = 30 + rng() % 40;
      const size_t from = near.size() - (0x8000 - 100 - rng() % 2900);
      for (size_t k = 0; k < len; ++k) near.push_back(near[from + k]);
      near.push_back(static_cast<uint8_t>(rng()));
    }
    cases.push_back({"sources after the chunk", 0x8000, {{Step::kLz, near}}});
  }
  // A window larger than the data: jumps into matches far back.
  cases.push_back({"large window", 0x100000, {{Step::kLz, hard}}});
  // Runs of one byte only, then periodic data: every neighbour in one bucket.
  Bytes runs;
  for (uint32_t k = 0; k < 40; ++k) runs.insert(runs.end(), 700 + 97 * k, static_cast<uint8_t>('a' + k % 3));
  cases.push_back({"runs", 0x40000, {{Step::kLz, runs}, {Step::kLz, Periodic(90000, {1, 2, 3, 1, 2})}}});
  // Several runs with plain pieces and repeat checks in between (one that
  // finds its repeat, one that does not), a short run on one thread, and a
  // run that starts at an odd window position.
  std::vector<Step> mixed = {{Step::kLz, Bytes(hard.begin(), hard.begin() + 70000)},
                             {Step::kCheck, Bytes(early.begin() + 5000, early.begin() + 13192)},
                             {Step::kCheck, RandomBytes(8000, 9)},
                             {Step::kPut, RandomBytes(3001, 10)},
                             {Step::kLz, Bytes(hard.begin() + 70000, hard.begin() + 90000)},
                             {Step::kLz, Bytes(hard.begin() + 90000, hard.begin() + 260000)},
                             {Step::kPut, Bytes(early.begin(), early.begin() + 777)},
                             {Step::kLz, Bytes(hard.begin() + 260000, hard.end())}};
  cases.push_back({"several runs", 0x10000, mixed});
  return cases;
}

TEST(SearchAhead, TwoThreadsCodeTheSameBytesAsOne) {
  for (const AheadCase& c : Cases()) {
    for (uint32_t level = 2; level <= 4; ++level) {
      Coded one = Encode(c.steps, level, c.dictSize, 1);
      // The searcher as far ahead as it gets, and held far ahead.
      for (uint32_t keepAhead : {0u, 3000u}) {
        Coded two = Encode(c.steps, level, c.dictSize, 2, keepAhead);
        const std::string at = std::string(c.name) + " level " + std::to_string(level) + " ahead " + std::to_string(keepAhead);
        EXPECT_EQ(one.io.a, two.io.a) << at;
        EXPECT_EQ(one.io.b, two.io.b) << at;
        EXPECT_EQ(one.window, two.window) << at;
        EXPECT_EQ(one.table2, two.table2) << at;
        EXPECT_EQ(one.table3, two.table3) << at;
        EXPECT_EQ(one.mainTable, two.mainTable) << at;
        std::string why;
        EXPECT_TRUE(DecodeBlocks(two.io, two.blocks, c.dictSize, &why)) << at << ": " << why;
      }
    }
  }
}

}  // namespace
}  // namespace nza::lztest
