// Writes the seed corpora of the three fuzz targets, all made by this
// program's own compressor from generated data:
//   <dir>/archive/     small archives (one or two blocks, several data kinds)
//   <dir>/decompress/  stream pairs in the fuzz_decompress layout
//   <dir>/roundtrip/   sample data in the fuzz_roundtrip layout
// With a second argument, the saved findings <regressions>/<target>/*.hex are
// added to the corpora as well (regression-<name>).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "archive/drivers.h"
#include "archive/format/archive_session.h"
#include "engine/codec_engine.h"
#include "fuzz/fuzz_inputs.h"
#include "tests/support/mixed_data.h"
#include "tests/support/sample_data.h"

namespace fs = std::filesystem;
using nza::fuzz::Bytes;

namespace {

Bytes Text(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the ", "archive ", "of ", "data ", "stream ", "and ", "block ",
                                       "window ", "match ", "literal ", "is ", "a ", "coder ", "file\n",
                                       "with ", "length ", "The ", "distance, ", "repeat. ", "to "};
  std::mt19937 gen(seed);
  Bytes b;
  while (b.size() < n) {
    const char* w = kWords[gen() % 20];
    while (*w && b.size() < n) b.push_back(static_cast<uint8_t>(*w++));
  }
  return b;
}

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(gen() >> 24);
  return b;
}

// Machine code and English prose, generated (the same seeds on every machine).
Bytes Executable(size_t n) { return nza::test::GeneratedMachineCode(n, 7); }

Bytes Prose(size_t n, uint32_t seed) { return nza::test::GeneratedEnglish(n, seed); }

// 16-bit stereo samples.
Bytes Pcm(size_t frames, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes b;
  for (size_t i = 0; i < frames; ++i) {
    const int l = static_cast<int>(9000 * std::sin(i * 0.031)) + static_cast<int>(gen() % 32) - 16;
    const int r = static_cast<int>(7000 * std::sin(i * 0.023 + 1.0)) + static_cast<int>(gen() % 32) - 16;
    for (int v : {l, r}) {
      b.push_back(static_cast<uint8_t>(v & 0xFF));
      b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
  }
  return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Sample {
  const char* name;
  Bytes data;
};

std::vector<Sample> Samples() {
  return {
      {"text", Text(20000, 1)},
      {"prose", Prose(24000, 1)},
      {"random", Random(9000, 2)},
      {"exe", Executable(12000)},
      {"pcm", Pcm(5000, 3)},
      {"zeros", Bytes(10000, 0)},
      {"small", Text(300, 4)},
      {"mixed", Concat({Text(9000, 5), Random(8192, 6), Text(3000, 5), Pcm(2500, 7)})},
  };
}

// ---- stream pairs ----

void WriteStreamSeeds(const fs::path& dir) {
  int n = 0;
  for (const Sample& sample : Samples()) {
    for (uint8_t settingsByte : {0x00, 0x05, 0x0A, 0x0F}) {
      const uint32_t dictSize = nza::fuzz::kDictChoices[settingsByte & 3];
      const uint32_t ioBufferSize = nza::fuzz::kBufferChoices[(settingsByte >> 2) & 3];
      nza::test::MemoryStreams streams;
      nza::EngineSettings s;
      s.dictSize = dictSize;
      s.SetLevel(static_cast<uint8_t>(1 + n % 4));
      s.ioBufferSize = ioBufferSize;
      s.io = &streams;
      auto engine = std::make_unique<nza::CodecEngine>();
      if (engine->Init(nza::CodecMode::Compress, s) != 0) continue;
      // Two files, so that the seeds hold a file mark followed by more data.
      for (int file = 0; file < 2; ++file) {
        Bytes copy = sample.data;
        if (file == 1) copy.resize(copy.size() / 3);
        engine->Compress(copy.data(), static_cast<uint32_t>(copy.size()));
        engine->WriteFileEnd();
        engine->WriteFileMark();
      }
      engine->Flush();
      engine->Release();
      const Bytes a = nza::test::MemoryStreams::Joined(streams.a);
      const Bytes b = nza::test::MemoryStreams::Joined(streams.b);
      WriteFile(dir / (std::string(sample.name) + "-" + std::to_string(settingsByte)),
                nza::fuzz::MakeStreamInput(settingsByte, a, b));
      ++n;
    }
  }
}

// ---- round-trip inputs ----

void WriteRoundTripSeeds(const fs::path& dir) {
  int n = 0;
  for (const Sample& sample : Samples()) {
    for (uint8_t settingsByte : {0x04, 0x65, 0x0E, 0x1B, 0x27, 0xAD}) {
      Bytes input{settingsByte, static_cast<uint8_t>(n * 37)};
      input.insert(input.end(), sample.data.begin(), sample.data.end());
      WriteFile(dir / (std::string(sample.name) + "-" + std::to_string(settingsByte)), input);
      ++n;
    }
  }
  // Mixed data several times the window, so that runs, repeat checks and
  // matches meet the window's end. Generator seed 81 holds a stored-kind
  // piece across the end of a 32 KB window whose part after the wrap repeats
  // earlier data (at levels 1 to 4 with the filters on).
  struct Mixed {
    uint32_t seed;
    size_t size;
    std::vector<uint8_t> settings;
  };
  const Mixed mixed[] = {{81, 160000, {0x04, 0x05, 0x06, 0x07}},
                         {2, 300000, {0x2D}},   // level 2, 64 KB, reads of 4096 bytes
                         {3, 300000, {0x56}},   // level 3, 128 KB, stream buffers of 4096 bytes
                         {4, 380000, {0x9F}},   // level 4, 256 KB, one block per file
                         {5, 200000, {0x03}}};  // level 4, 32 KB, no filters
  for (const Mixed& m : mixed) {
    const Bytes data = nza::test::MixedDataGenerator(m.seed).Stream(m.size);
    for (uint8_t settingsByte : m.settings) {
      Bytes input{settingsByte, 0x60};
      input.insert(input.end(), data.begin(), data.end());
      WriteFile(dir / ("wrap" + std::to_string(m.seed) + "-" + std::to_string(settingsByte)), input);
    }
  }
}

// ---- archives ----

struct ArchivePlan {
  const char* name;
  uint32_t dictSize;
  uint8_t level;
  bool filters;
  uint32_t ioBufferSize;  // the archive header's value
  std::vector<std::vector<std::string>> blocks;  // the files of each block
};

void WriteArchiveSeeds(const fs::path& dir, const fs::path& work) {
  fs::create_directories(work / "in" / "sub");
  const fs::path previous = fs::current_path();
  fs::current_path(work / "in");
  WriteFile("a.txt", Text(6000, 11));
  WriteFile("b.txt", Text(2500, 12));
  WriteFile("sub/c.bin", Random(3000, 13));
  WriteFile("sub/d.exe", Executable(9000));
  WriteFile("e.wav", Pcm(2500, 14));
  WriteFile("empty", Bytes());
  WriteFile("long.txt", Prose(18000, 15));

  const std::vector<ArchivePlan> plans = {
      {"one-text", 0x8000, 2, true, 0x40000, {{"a.txt"}}},
      {"mixed-m1", 0x10000, 1, true, 0x40000, {{"a.txt", "b.txt", "sub/c.bin", "sub/d.exe", "e.wav", "empty"}}},
      {"mixed-m3-nofilter", 0x10000, 3, false, 0x40000, {{"a.txt", "sub/c.bin", "e.wav"}}},
      {"two-blocks", 0x8000, 2, true, 0x40000, {{"a.txt", "empty"}, {"b.txt", "sub/d.exe"}}},
      {"small-chunks", 0x8000, 4, true, 0x400, {{"long.txt", "sub/c.bin"}}},
      {"empty-file", 0x8000, 2, true, 0x40000, {{"empty"}}},
  };
  for (const ArchivePlan& plan : plans) {
    const std::string path = (work / (std::string(plan.name) + ".nza")).string();
    nza::ArchiveSession session;
    session.Configure(plan.dictSize, plan.level, plan.filters);
    if (session.Create(path) != 0) continue;
    session.header.ioBufferSize = plan.ioBufferSize;
    session.settings.ioBufferSize = plan.ioBufferSize;
    bool ok = true;
    for (const auto& files : plan.blocks) ok = ok && nza::AddFiles(session, files, false) > 0;
    session.Close();
    if (ok) WriteFile(dir / plan.name, ReadFile(path));
  }
  // A block with CRCs, modes, times, a link and an empty directory (-i).
  {
    std::error_code ec;
    fs::create_symlink("a.txt", "link", ec);
    fs::create_directories("hollow", ec);
    const std::string path = (work / "file-info.nza").string();
    nza::ArchiveSession session;
    session.Configure(0x8000, 1, true);
    session.keepFileInfo = true;
    if (session.Create(path) == 0 && nza::AddFiles(session, {"a.txt", "sub", "link", "hollow", "empty"}, true) > 0) {
      session.Close();
      WriteFile(dir / "file-info", ReadFile(path));
    }
  }
  fs::current_path(previous);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: nza_fuzz_seeds <corpus directory> [regressions directory]\n");
    return 1;
  }
  const fs::path root = argv[1];
  for (const char* d : {"archive", "decompress", "roundtrip"}) fs::create_directories(root / d);
  char pattern[] = "/tmp/nza_fuzz_seeds.XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path work = pattern;
  WriteStreamSeeds(root / "decompress");
  WriteRoundTripSeeds(root / "roundtrip");
  WriteArchiveSeeds(root / "archive", work);
  std::error_code ec;
  fs::remove_all(work, ec);
  if (argc == 3) {
    for (const char* d : {"archive", "decompress", "roundtrip"}) {
      for (const auto& e : fs::directory_iterator(fs::path(argv[2]) / d, ec)) {
        if (e.path().extension() != ".hex") continue;
        std::ifstream in(e.path());
        WriteFile(root / d / ("regression-" + e.path().stem().string()), nza::fuzz::ReadHex(in));
      }
    }
  }
  size_t count = 0;
  for (const char* d : {"archive", "decompress", "roundtrip"})
    for (const auto& e : fs::directory_iterator(root / d)) count += e.is_regular_file();
  std::fprintf(stderr, "nza_fuzz_seeds: %zu seeds in %s\n", count, root.c_str());
  return count > 0 ? 0 : 1;
}
