// Mixed generated data for round trips over small windows: a stream of
// segments of text, ramps of 1 to 8 interleaved channels, runs of one byte,
// random bytes, and copies of earlier bytes (some right behind their source,
// some far back), whole or cut into files. Everything follows from the seed
// alone: the generator uses only the raw output of std::mt19937, whose
// sequence is fixed, so the same seed gives the same bytes with every
// compiler and library.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace nza::test {

struct MixedFile {
  std::string name;
  std::vector<uint8_t> data;
};

class MixedDataGenerator {
 public:
  explicit MixedDataGenerator(uint32_t seed) : rng_(seed) {}

  // One stream of about totalBytes (it ends with a whole segment).
  std::vector<uint8_t> Stream(size_t totalBytes) {
    std::vector<uint8_t> out;
    while (out.size() < totalBytes) AddSegment(out);
    return out;
  }

  // One stream cut into fileCount files at random points (files may be
  // empty), with extensions that make the archive's order differ from the
  // stream's.
  std::vector<MixedFile> Files(size_t fileCount, size_t totalBytes) {
    static const char* const kExtensions[] = {".txt", ".bin", ".wav", ".dat", ""};
    const std::vector<uint8_t> all = Stream(totalBytes);
    std::vector<size_t> cuts{0, all.size()};
    for (size_t k = 1; k < fileCount; ++k) cuts.push_back(Below(static_cast<uint32_t>(all.size() + 1)));
    std::sort(cuts.begin(), cuts.end());
    std::vector<MixedFile> files;
    for (size_t k = 0; k < fileCount; ++k) {
      MixedFile f;
      f.name = std::to_string(k);
      f.name.insert(0, 1, 'f');
      f.name.append(kExtensions[Below(5)]);
      f.data.assign(all.begin() + static_cast<std::ptrdiff_t>(cuts[k]), all.begin() + static_cast<std::ptrdiff_t>(cuts[k + 1]));
      files.push_back(std::move(f));
    }
    return files;
  }

 private:
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(rng_() % n); }
  uint32_t Between(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }

  void AddSegment(std::vector<uint8_t>& out) {
    switch (Below(6)) {
      case 0: AddText(out, Between(500, 12000)); break;
      case 1: AddRamp(out, Between(1000, 16000)); break;
      case 2: AddRun(out, Between(100, 20000)); break;
      case 3: AddRandom(out, Between(200, 10000)); break;
      default: AddCopy(out); break;
    }
  }

  void AddText(std::vector<uint8_t>& out, uint32_t n) {
    static const char* const kWords[] = {"the",   "window", "of",    "a",      "block", "repeat", "and",
                                         "stream", "data",  "is",    "coded",  "when",  "match",  "byte",
                                         "piece", "to",     "every", "length", "in",    "that"};
    for (uint32_t k = 0; k < n;) {
      const std::string w = kWords[Below(20)];
      for (char c : w) out.push_back(static_cast<uint8_t>(c));
      out.push_back(Below(12) == 0 ? '\n' : ' ');
      k += static_cast<uint32_t>(w.size()) + 1;
    }
  }

  // Channels of width 1, 2, 3, 4 or 8, each a slow ramp with a little noise.
  void AddRamp(std::vector<uint8_t>& out, uint32_t n) {
    static const uint32_t kWidths[] = {1, 2, 3, 4, 8};
    const uint32_t width = kWidths[Below(5)];
    uint32_t value[8];
    uint32_t step[8];
    for (uint32_t c = 0; c < width; ++c) {
      value[c] = rng_();
      step[c] = Between(1, 9);
    }
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t c = k % width;
      value[c] += step[c] + Below(3);
      out.push_back(static_cast<uint8_t>(value[c]));
    }
  }

  void AddRun(std::vector<uint8_t>& out, uint32_t n) {
    const uint8_t v = Below(2) ? 0 : static_cast<uint8_t>(rng_());
    out.insert(out.end(), n, v);
  }

  void AddRandom(std::vector<uint8_t>& out, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) out.push_back(static_cast<uint8_t>(rng_() >> 24));
  }

  // A copy of earlier bytes of this output: often the segment just written
  // (a block stored twice), otherwise from anywhere before.
  void AddCopy(std::vector<uint8_t>& out) {
    if (out.size() < 64) return AddRandom(out, Between(200, 10000));
    const uint32_t size = static_cast<uint32_t>(out.size());
    uint32_t len = Between(64, 10000);
    if (len > size) len = size;
    const uint32_t from = Below(2) ? size - len : Below(size - len + 1);
    out.resize(size + len);
    std::copy(out.begin() + from, out.begin() + from + len, out.begin() + size);
  }

  std::mt19937 rng_;
};

}  // namespace nza::test
