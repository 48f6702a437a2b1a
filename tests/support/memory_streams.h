// A memory-backed IOCallBack for tests: chunks of both streams kept in order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/error_codes.h"
#include "common/io_callback.h"

namespace nza::test {

// Each write call appends one chunk to its stream and each successful read hands back one whole
// chunk, so readers see the writer's boundaries. The streams keep separate cursors; reading
// removes nothing, and Rewind restarts both.
struct MemoryStreams : IOCallBack {
  std::vector<std::vector<uint8_t>> a, b;
  size_t readA = 0, readB = 0;

  int ReadRC(uint8_t* buf, uint32_t cap, uint32_t* len) override { return Take(a, readA, buf, cap, len); }
  int ReadBC(uint8_t* buf, uint32_t cap, uint32_t* len) override { return Take(b, readB, buf, cap, len); }
  int WriteRC(const uint8_t* buf, uint32_t len) override {
    a.emplace_back(buf, buf + len);
    return 0;
  }
  int WriteBC(const uint8_t* buf, uint32_t len) override {
    b.emplace_back(buf, buf + len);
    return 0;
  }
  void Rewind() { readA = readB = 0; }

  // All bytes of one stream, chunks joined.
  static std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& s) {
    std::vector<uint8_t> all;
    for (const auto& c : s) all.insert(all.end(), c.begin(), c.end());
    return all;
  }

 private:
  static int Take(std::vector<std::vector<uint8_t>>& s, size_t& r, uint8_t* buf, uint32_t cap, uint32_t* len) {
    *len = 0;
    // The end is reported as success with *len at 0, so callers must check the length.
    if (r >= s.size()) return 0;
    // Chunks are not split: 10 bytes against a cap of 8 fail with the cursor unmoved, so a larger
    // buffer can still fetch them.
    if (s[r].size() > cap) return kErrDamaged;
    std::copy(s[r].begin(), s[r].end(), buf);
    *len = static_cast<uint32_t>(s[r].size());
    ++r;
    return 0;
  }
};

}  // namespace nza::test
