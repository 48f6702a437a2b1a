// Decoding speed of the engine alone, by block type: each named file is
// compressed in memory as one solid block (reads of 1 MB, as the creation
// driver feeds it), then decoded several times; the fastest run is reported
// with the bytes and time spent in each kind of block. The decoded bytes are
// checked against the input.
//
//   decode_speed [-m<level 1,2,3 or h>] [-d<dictionary MB>] [-r<runs>] file...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/io_callback.h"
#include "engine/codec_engine.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

struct Chunks : nza::IOCallBack {
  std::vector<Bytes> a, b;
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
  size_t Total() const {
    size_t n = 0;
    for (const auto& c : a) n += c.size();
    for (const auto& c : b) n += c.size();
    return n;
  }
  // Shared by both read callbacks. When the chunks run out it returns success with length 0. A
  // chunk larger than `cap` is refused as damaged rather than split, so the reading engine needs
  // buffers at least as large as the chunks written; main gives both engines the same settings.
  static int Take(std::vector<Bytes>& s, size_t& r, uint8_t* buf, uint32_t cap, uint32_t* len) {
    *len = 0;
    if (r >= s.size()) return 0;
    if (s[r].size() > cap) return nza::kErrDamaged;
    std::memcpy(buf, s[r].data(), s[r].size());
    *len = static_cast<uint32_t>(s[r].size());
    ++r;
    return 0;
  }
};

// An unreadable file and an empty one both give an empty result, and main skips either with one
// message.
Bytes ReadAll(const char* path) {
  Bytes data;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return data;
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  return data;
}

const char* KindName(uint32_t code) {
  switch (code) {
    case nza::kLzBlock: return "lz";
    case nza::kStoredBlock: return "stored";
    case nza::kExeBlock: return "exe";
    case nza::kLiteralBlock: return "literal";
    case nza::kTextBlock: return "text";
    default: return code >= nza::kDeltaBlockFirst && code <= nza::kDeltaBlockLast ? "delta" : "?";
  }
}

// Time and bytes per block code of one decoding run.
struct Tally {
  // Indexed by the 5-bit block code, hence 32 entries.
  double seconds[32] = {};
  uint64_t bytes[32] = {};
  double total = 0;
};

// The next block code, read without consuming it (the decoder always holds
// an unread byte at bcPtr).
uint32_t PeekCode(const nza::RangeCoder& rc) {
  // Works on copies, so the coder's state stays as it was. With fewer than 5 bits left, the next
  // byte is appended below them: 3 bits 101 and the byte 0xC0 make the 11 bits 10111000000, and
  // shifting right by 6 leaves 10111, code 23. The mask drops older bits still lying above.
  uint32_t bits = rc.bitBuffer;
  uint32_t count = rc.bitCount;
  if (count < 5) {
    bits = (bits << 8) | *rc.bcPtr;
    count += 8;
  }
  return (bits >> (count - 5)) & 31;
}

// Decodes the whole of `io` with a fresh engine and compares each piece with `want` as it comes.
// False means a failed Init, a decoding error, wrong bytes or a wrong total length.
bool Decode(Chunks& io, const nza::EngineSettings& s, const Bytes& want, Tally* t) {
  // Rewinds both streams, since every run replays the same chunks.
  io.readA = io.readB = 0;
  auto engine = std::make_unique<nza::CodecEngine>();
  nza::EngineSettings d = s;
  d.io = &io;
  if (engine->Init(nza::CodecMode::Decompress, d) != 0) return false;
  Bytes out(engine->maxBlockSize);
  size_t done = 0;
  bool ok = true;
  const Clock::time_point start = Clock::now();
  for (;;) {
    // Must come before Decompress, which moves the coder past the code. It also stays outside the
    // time charged to the block.
    const uint32_t code = PeekCode(engine->coder);
    const Clock::time_point t0 = Clock::now();
    uint32_t size = 0;
    if (engine->Decompress(out.data(), static_cast<uint32_t>(out.size()), &size) != 0) {
      ok = false;
      break;
    }
    // Only the Decompress call is charged to the code. The comparison below counts in `total`
    // alone, so the kinds add up to less than the total.
    t->seconds[code & 31] += std::chrono::duration<double>(Clock::now() - t0).count();
    t->bytes[code & 31] += size;
    if (size == 0) break;
    // The length is tested first, so memcmp cannot read past the end of `want`.
    if (done + size > want.size() || std::memcmp(out.data(), want.data() + done, size) != 0) {
      ok = false;
      break;
    }
    done += size;
  }
  t->total = std::chrono::duration<double>(Clock::now() - start).count();
  engine->Release();
  // Catches a stream that ends cleanly but too early.
  return ok && done == want.size();
}

}  // namespace

int main(int argc, char** argv) {
  uint8_t level = 2;
  uint32_t dictMb = 32;
  int runs = 5;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strncmp(a, "-m", 2) == 0) {
      level = a[2] == 'h' ? 4 : static_cast<uint8_t>(std::atoi(a + 2));
    } else if (std::strncmp(a, "-d", 2) == 0) {
      dictMb = static_cast<uint32_t>(std::atoi(a + 2));
    } else if (std::strncmp(a, "-r", 2) == 0) {
      runs = std::atoi(a + 2);
    } else {
      files.push_back(a);
    }
  }
  // At least one run is needed, or `best` would keep its placeholder time.
  if (files.empty() || runs < 1) {
    std::fprintf(stderr, "usage: decode_speed [-m<1|2|3|h>] [-d<MB>] [-r<runs>] file...\n");
    return 1;
  }
  for (const char* path : files) {
    const Bytes input = ReadAll(path);
    if (input.empty()) {
      std::fprintf(stderr, "%s: cannot read or empty\n", path);
      continue;
    }
    nza::EngineSettings s;
    s.dictSize = dictMb << 20;
    s.SetLevel(level);
    Chunks io;
    {
      auto engine = std::make_unique<nza::CodecEngine>();
      nza::EngineSettings c = s;
      c.io = &io;
      if (engine->Init(nza::CodecMode::Compress, c) != 0) return 2;
      Bytes work = input;  // the filters change the bytes in place
      // Input of 2.5 MB goes in as two pieces of 0x100000 bytes and one of 0x80000.
      for (size_t p = 0; p < work.size(); p += 0x100000) {
        const size_t n = work.size() - p < 0x100000 ? work.size() - p : 0x100000;
        engine->Compress(work.data() + p, static_cast<uint32_t>(n));
      }
      // Closes the stream before any decoding: the end and mark are written first, then Flush
      // pushes out what the coder still holds.
      engine->WriteFileEnd();
      engine->WriteFileMark();
      engine->Flush();
      engine->Release();
    }
    Tally best;
    // Larger than any real run, so the first run replaces it.
    best.total = 1e30;
    for (int r = 0; r < runs; ++r) {
      Tally t;
      if (!Decode(io, s, input, &t)) {
        std::printf("%s: DECODE MISMATCH\n", path);
        return 3;
      }
      // The whole tally is taken over, so the figures per kind belong to the same run as the
      // reported total.
      if (t.total < best.total) best = t;
    }
    std::printf("%s: %zu -> %zu bytes, decode %.1f MB/s (%.3f s)\n", path, input.size(), io.Total(),
                static_cast<double>(input.size()) / 1e6 / best.total, best.total);
    for (uint32_t c = 0; c < 32; ++c) {
      // Skips codes that gave no bytes, which also keeps unused codes from dividing by zero
      // seconds.
      if (best.bytes[c] == 0) continue;
      std::printf("  %-7s code %2u %10llu bytes %7.3f s %8.1f MB/s\n", KindName(c), c,
                  static_cast<unsigned long long>(best.bytes[c]), best.seconds[c],
                  static_cast<double>(best.bytes[c]) / 1e6 / best.seconds[c]);
    }
  }
  return 0;
}
