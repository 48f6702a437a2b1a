// What each fuzz target does with one input, as plain functions: the fuzz
// targets call them from libFuzzer, and the unit tests replay every saved
// finding (fuzz/regressions/) through the same code. Each returns an empty
// text when the input was handled soundly, else what went wrong.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "archive/drivers.h"
#include "archive/format/archive_session.h"
#include "engine/codec_engine.h"
#include "fuzz/fuzz_inputs.h"

namespace nza::fuzz {

// ---- CodecEngine::Decompress on arbitrary streams ----

// Bounds on one input, so that a stream of endless tiny blocks stays quick.
constexpr int kMaxDecodeCalls = 512;
constexpr uint64_t kMaxDecodeOutput = 16u << 20;

inline std::string CheckDecompress(const uint8_t* data, size_t size) {
  StreamInput in;
  if (!ParseStreamInput(data, size, &in)) return {};
  EngineSettings settings;
  settings.dictSize = in.dictSize;
  settings.ioBufferSize = in.ioBufferSize;
  settings.io = &in.streams;
  auto engine = std::make_unique<CodecEngine>();
  if (engine->Init(CodecMode::Decompress, settings) != 0) return "decoder init failed";

  std::vector<uint8_t> out(settings.maxBlockSize);
  uint64_t total = 0;
  int r = 0;
  int files = 0;
  std::string problem;
  for (int call = 0; call < kMaxDecodeCalls && total < kMaxDecodeOutput; ++call) {
    uint32_t length = 0;
    r = engine->Decompress(out.data(), static_cast<uint32_t>(out.size()), &length);
    if (r < 0) break;
    if (length > out.size()) {
      problem = "a block longer than the output buffer";
      break;
    }
    total += length;
    if (length == 0) {
      engine->ReadFileMark();
      ++files;
      if (engine->InputOverrun()) break;
    }
  }
  // NZA_FUZZ_VERBOSE=1 tells how far each input decoded (to check seeds).
  static const bool verbose = std::getenv("NZA_FUZZ_VERBOSE") != nullptr;
  if (verbose)
    std::fprintf(stderr, "decoded %llu bytes in %d files, last result %d\n", static_cast<unsigned long long>(total),
                 files, r);
  engine->Release();
  return problem;
}

// ---- compress, decompress, compare ----

inline std::string CheckRoundTrip(const uint8_t* data, size_t size) {
  RoundTripInput in;
  if (!ParseRoundTripInput(data, size, &in)) return {};
  const Bytes original(in.data, in.data + in.size);
  const auto cut = original.begin() + static_cast<std::ptrdiff_t>(in.firstFileSize);
  const Bytes files[2] = {Bytes(original.begin(), cut), Bytes(cut, original.end())};
  // One solid block with both files, or one block per file; the blocks'
  // streams are kept apart, as the chunks of separate blocks are.
  test::MemoryStreams streams[2];

  auto encoder = std::make_unique<CodecEngine>();
  for (size_t k = 0; k < 2; ++k) {
    const size_t block = in.twoBlocks ? k : 0;
    if (k == 0 || in.twoBlocks) {
      EngineSettings settings = in.settings;
      settings.io = &streams[block];
      if (encoder->Init(CodecMode::Compress, settings) != 0) return "encoder init failed";
    }
    // The filters work in place, so each read is coded from a copy.
    const Bytes& f = files[k];
    for (size_t p = 0; p < f.size(); p += in.readSize) {
      const size_t n = std::min<size_t>(in.readSize, f.size() - p);
      Bytes piece(f.begin() + static_cast<std::ptrdiff_t>(p), f.begin() + static_cast<std::ptrdiff_t>(p + n));
      encoder->Compress(piece.data(), static_cast<uint32_t>(n));
    }
    encoder->WriteFileEnd();
    encoder->WriteFileMark();
    if (k == 1 || in.twoBlocks) {
      encoder->Flush();
      encoder->Release();
    }
  }

  auto engine = std::make_unique<CodecEngine>();
  std::vector<uint8_t> out(in.settings.maxBlockSize);
  for (size_t k = 0; k < 2; ++k) {
    const size_t block = in.twoBlocks ? k : 0;
    if (k == 0 || in.twoBlocks) {
      EngineSettings settings = in.settings;
      settings.io = &streams[block];
      if (engine->Init(CodecMode::Decompress, settings) != 0) return "decoder init failed";
    }
    const std::string where = " (file " + std::to_string(k) + ")";
    size_t at = 0;
    for (;;) {
      uint32_t length = 0;
      const int r = engine->Decompress(out.data(), static_cast<uint32_t>(out.size()), &length);
      if (r < 0) return "decode error " + std::to_string(r) + " at byte " + std::to_string(at) + where;
      if (length == 0) break;
      if (length > files[k].size() - at) return "more bytes than were coded" + where;
      if (std::memcmp(out.data(), files[k].data() + at, length) != 0) {
        size_t i = 0;
        while (out[i] == files[k][at + i]) ++i;
        return "bytes differ from byte " + std::to_string(at + i) + where;
      }
      at += length;
    }
    if (at != files[k].size()) return "file cut short at byte " + std::to_string(at) + where;
    if (engine->ReadFileMark() != 0) return "bad file mark" + where;
    if (k == 1 || in.twoBlocks) {
      if (engine->InputOverrun()) return "the decoder read past the end of the streams" + where;
      engine->Release();
    }
  }
  return {};
}

// ---- the archive reader: list, test and extract, then append ----

// A sandbox directory for the archive reader: the archive file at its root and
// the output directory a few levels below, so that a name climbing out of it
// with ".." lands in a level that is checked. The root also holds a small
// file that is appended to every archive that could be read.
class ArchiveSandbox {
 public:
  // A window above this is cut down (in the written copy) so that one input
  // never costs more than a few milliseconds of zero-filling.
  static constexpr uint32_t kMaxDict = 0x100000;
  static constexpr int kDepth = 3;

  ArchiveSandbox() {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/nza_fuzz_archive.XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    root_ = pattern;
    archive_ = root_ / "a.nza";
    fs::path dir = root_;
    for (int level = 0; level < kDepth; ++level) dir /= LevelName(level);
    out_ = dir / "out";
    fs::create_directories(out_);
    input_ = root_ / "in.txt";
    std::string text;
    for (int i = 0; i < 40; ++i) text += "a line of text to append, number " + std::to_string(i) + "\n";
    Write(input_, std::vector<uint8_t>(text.begin(), text.end()));
  }
  ~ArchiveSandbox() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  ArchiveSandbox(const ArchiveSandbox&) = delete;
  ArchiveSandbox& operator=(const ArchiveSandbox&) = delete;

  std::string Check(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    std::vector<uint8_t> bytes(data, data + size);
    CapDictionaries(bytes);
    Write(archive_, bytes);
    std::error_code ec;
    fs::remove_all(out_, ec);
    fs::create_directory(out_);
    bool listed = false;
    {
      ArchiveSession session;
      if (session.Open(archive_.string()) == 0) {
        std::vector<std::string> names;
        DriverReport report = Quiet();
        listed = ListFiles(session, {}, &names, &report) >= 0;
        ExtractFiles(session, {"*"}, "", true, &report);
        ExtractFiles(session, {"*"}, out_.string(), false, &report);
      }
    }
    // Every directory from the root down to the output directory holds only
    // the next level (and the root the archive).
    fs::path dir = root_;
    for (int level = 0; level <= kDepth; ++level) {
      const fs::path next = level < kDepth ? dir / LevelName(level) : out_;
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path() == next || (level == 0 && (entry.path() == archive_ || entry.path() == input_))) continue;
        return "written outside the output directory: " + entry.path().string();
      }
      dir = next;
    }
    std::ifstream in(archive_, std::ios::binary);
    const std::vector<uint8_t> after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (after != bytes) return "reading the archive changed it";

    // Appending needs only the block boundaries; when the whole archive also
    // listed before, it lists after the append with the new file last, and
    // the new file tests.
    ArchiveSession session;
    if (session.Open(archive_.string()) != 0) return {};
    session.Configure(0x8000, 1, true);
    const std::string stored = ArchiveSession::StoredName(input_.string());
    DriverReport report = Quiet();
    if (AddFiles(session, {input_.string()}, false, &report) != 1 || !listed) return {};
    std::vector<std::string> names;
    if (ListFiles(session, {}, &names, &report) < 0) return "the archive does not list after an append";
    if (names.empty() || names.back() != stored) return "the appended file is not listed last";
    if (ExtractFiles(session, {stored}, "", true, &report) < 1) return "the appended file does not test";
    return {};
  }

 private:
  // The drivers tell a silent reporter everything (so their messages are
  // still formatted, and fuzzed with the rest) and nothing is printed.
  DriverReport Quiet() {
    DriverReport report;
    report.reporter = &silent_;
    return report;
  }

  static std::string LevelName(int level) {
    char name[16];
    std::snprintf(name, sizeof name, "l%d", level);
    return name;
  }

  static uint64_t Load(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
  }

  // Caps the dictionary size of every block header that the walk reaches.
  static void CapDictionaries(std::vector<uint8_t>& a) {
    if (a.size() < 26) return;
    const uint64_t blocks = Load(a.data() + 4, 4);
    uint64_t pos = 26;
    for (uint64_t b = 0; b < blocks && b < 4096 && pos + 28 <= a.size(); ++b) {
      uint8_t* h = a.data() + pos;
      const uint64_t dict = Load(h + 20, 4);
      if (dict > kMaxDict) {
        const uint64_t capped = dict & (kMaxDict - 1);
        for (int i = 0; i < 4; ++i) h[20 + i] = static_cast<uint8_t>(capped >> (8 * i));
      }
      const uint64_t body = Load(h, 8);
      if (body > a.size()) break;
      pos += 28 + body;
    }
  }

  static void Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path root_, archive_, out_, input_;
  Reporter silent_;
};

}  // namespace nza::fuzz
