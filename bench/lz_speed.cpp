// LZ speed and size per level: compresses each named file with LzEncode in
// runs of 1 MB (as the block layer hands them over), decodes it back, checks
// the bytes and reports MB/s of both directions and the packed size.
//
//   lz_speed [-d<dictionary bytes>] [-l<levels, e.g. 0124>] file...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lz/lz_compressor.h"
#include "coder/range_coder.h"
#include "coder/symbol_model.h"
#include "engine/engine_settings.h"
#include "lz/level_table.h"
#include "tests/support/memory_streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

using Chunks = nza::test::MemoryStreams;

// One direction of the codec, with the coder, symbol model and LZ stage wired together. The
// constructor stores pointers to its own members, so a Side has to be used where it was built; a
// copy would still point into the original.
struct Side {
  Bytes rcBuf, bcBuf;
  nza::RangeCoder coder;
  nza::SymbolModel symbols;
  nza::LzCompressor lz;
  Side() {
    symbols.coder = &coder;
    lz.model = &symbols;
  }
  // Mode 1 encodes and 2 decodes. The buffers are sized first because the coder is given raw
  // pointers into them, and they must not be resized afterwards. False when either table setup
  // reports an error.
  bool Start(Chunks& io, int32_t mode, const nza::EngineSettings& s) {
    rcBuf.assign(s.ioBufferSize, 0);
    bcBuf.assign(s.ioBufferSize, 0);
    coder.Init(&io, rcBuf.data(), bcBuf.data(), s.ioBufferSize, mode);
    return symbols.InitTables() == 0 && lz.Init(s.dictSize, mode, s.hashBits, s.hashWays) == 0;
  }
};

// Encoder and decoder both step by this, and the check below expects each decoded block to match
// one run exactly.
constexpr uint32_t kRun = 0x100000;

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

Bytes ReadAll(const char* path) {
  Bytes data;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return data;
  uint8_t buf[1 << 16];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + got);
  std::fclose(f);
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t dict = 0x2000000;
  std::string levels = "01234";
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-d", 2) == 0) {
      // Base 0 accepts decimal and hexadecimal, so 33554432 and 0x2000000 mean the same 32 MB.
      dict = static_cast<uint32_t>(std::strtoul(argv[i] + 2, nullptr, 0));
    } else if (std::strncmp(argv[i], "-l", 2) == 0) {
      levels = argv[i] + 2;
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::printf("usage: lz_speed [-d<dictionary bytes>] [-l<levels>] file...\n");
    return 1;
  }
  std::printf("%-28s %10s %5s %10s %7s %10s %10s\n", "file", "bytes", "level", "packed", "ratio", "comp MB/s",
              "dec MB/s");
  for (const char* path : files) {
    const Bytes data = ReadAll(path);
    if (data.empty()) {
      std::printf("%s: cannot read\n", path);
      continue;
    }
    const char* name = std::strrchr(path, '/') ? std::strrchr(path, '/') + 1 : path;
    for (char lc : levels) {
      const uint32_t level = static_cast<uint32_t>(lc - '0');
      // A character below '0' wraps to a huge unsigned value and is skipped here too.
      if (level >= nza::kLevelCount) continue;
      nza::EngineSettings s;
      s.dictSize = dict;
      // A level that is not a user level borrows the default level's settings, while LzEncode
      // still gets the level asked for.
      s.SetLevel(static_cast<uint8_t>(nza::IsUserLevel(level) ? level : nza::kDefaultLevel));
      Chunks io;
      double compSec, decSec;
      {
        // The scope frees the encoder's memory before the decoder is set up. Timing starts after
        // Start, so allocation is not counted.
        Side enc;
        if (!enc.Start(io, 1, s)) {
          std::printf("out of memory\n");
          return 1;
        }
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t at = 0; at < data.size(); at += kRun) {
          const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kRun, data.size() - at));
          enc.lz.LzEncode(data.data() + at, n, level);
        }
        // Pushes out the coder's remaining bytes, without which the decoder would lack the end of
        // the data; its cost belongs to compression.
        enc.coder.Flush();
        compSec = Seconds(t0);
      }
      bool same = true;
      {
        Side dec;
        dec.Start(io, 2, s);
        Bytes out(kRun);
        const auto t0 = std::chrono::steady_clock::now();
        // Stops at the first bad run, so the decoding speed on a MISMATCH row does not cover the
        // whole file.
        for (size_t at = 0; at < data.size() && same; at += kRun) {
          uint32_t len = 0;
          const int r = dec.lz.DecodeBlock(out.data(), &len, kRun);
          const size_t want = std::min<size_t>(kRun, data.size() - at);
          // The length is checked before the bytes are compared. The comparison is inside the
          // timed loop and slightly lowers the reported speed.
          same = r == 0 && len == want && std::memcmp(out.data(), data.data() + at, want) == 0;
        }
        decSec = Seconds(t0);
      }
      const double mb = static_cast<double>(data.size()) / 1e6;
      // The packed size is the sum of both streams.
      const size_t packed = Chunks::Joined(io.a).size() + Chunks::Joined(io.b).size();
      std::printf("%-28s %10zu %5u %10zu %7.3f %10.2f %10.2f%s\n", name, data.size(), level, packed,
                  static_cast<double>(packed) / static_cast<double>(data.size()), mb / compSec, mb / decSec,
                  same ? "" : "  MISMATCH");
      std::fflush(stdout);
    }
  }
  return 0;
}
