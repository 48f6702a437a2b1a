// Fuzz target: the archive reader. The input is written as an archive file,
// then listed, tested and extracted into a fresh directory. Every run must end
// with a result, and nothing may appear outside the output directory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_session.h"
#include "archive/drivers.h"

namespace fs = std::filesystem;

namespace {

// A window above this is cut down (in the written copy) so that one input
// never costs more than a few milliseconds of zero-filling.
constexpr uint32_t kMaxFuzzDict = 0x100000;

// The extraction directory sits a few levels below the sandbox root, so that a
// name climbing out of it with ".." lands in a level that is checked.
constexpr int kDepth = 3;

fs::path g_root;     // sandbox root, removed at exit
fs::path g_archive;  // sandbox/a.nza
fs::path g_out;      // sandbox/l0/l1/l2/out

[[noreturn]] void Fail(const char* what, const fs::path& p) {
  std::fprintf(stderr, "archive target: %s: %s\n", what, p.c_str());
  __builtin_trap();
}

void RemoveSandbox() {
  std::error_code ec;
  if (!g_root.empty()) fs::remove_all(g_root, ec);
}

uint64_t Load64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Caps the dictionary size of every block header that the walk reaches.
void CapDictionaries(std::vector<uint8_t>& a) {
  if (a.size() < 26) return;
  const uint32_t blocks = a[4] | (a[5] << 8) | (a[6] << 16) | (static_cast<uint32_t>(a[7]) << 24);
  uint64_t pos = 26;
  for (uint32_t b = 0; b < blocks && b < 4096 && pos + 28 <= a.size(); ++b) {
    uint8_t* h = a.data() + pos;
    const uint32_t dict = h[20] | (h[21] << 8) | (h[22] << 16) | (static_cast<uint32_t>(h[23]) << 24);
    if (dict > kMaxFuzzDict) {
      const uint32_t capped = dict & (kMaxFuzzDict - 1);
      for (int i = 0; i < 4; ++i) h[20 + i] = static_cast<uint8_t>(capped >> (8 * i));
    }
    const uint64_t body = Load64(h);
    if (body > a.size()) break;
    pos += 28 + body;
  }
}

// Every directory from the root down to out must hold only the next level
// (the root also holds the archive).
void CheckSandbox() {
  fs::path dir = g_root;
  for (int level = 0; level <= kDepth; ++level) {
    const fs::path next = level < kDepth ? dir / ("l" + std::to_string(level)) : g_out;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path() == next) continue;
      if (level == 0 && entry.path() == g_archive) continue;
      Fail("written outside the output directory", entry.path());
    }
    dir = next;
  }
}

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/nza_fuzz_archive.XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  g_root = pattern;
  std::atexit(RemoveSandbox);
  g_archive = g_root / "a.nza";
  fs::path dir = g_root;
  for (int level = 0; level < kDepth; ++level) dir /= "l" + std::to_string(level);
  g_out = dir / "out";
  fs::create_directories(g_out);
  // The drivers print every name they list or extract.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  CapDictionaries(bytes);
  {
    std::ofstream file(g_archive, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::error_code ec;
  fs::remove_all(g_out, ec);
  fs::create_directory(g_out);

  {
    nza::ArchiveSession session;
    if (session.Open(g_archive.string()) == 0) {
      std::vector<std::string> names;
      nza::ListFiles(session, {}, &names);
      nza::ExtractFiles(session, {"*"}, "", true);
      nza::ExtractFiles(session, {"*"}, g_out.string(), false);
    }
  }

  CheckSandbox();
  if (ReadAll(g_archive) != bytes) Fail("the archive was changed by reading it", g_archive);
  return 0;
}
