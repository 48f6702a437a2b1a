// Every input the fuzz targets ever found a fault with is kept as a hex text
// file under fuzz/regressions/<target>/ and replayed here through the same
// checks the targets run, so a fault that comes back fails the normal suite.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"

namespace {

namespace fs = std::filesystem;
using nza::fuzz::Bytes;

struct Saved {
  std::string name;
  Bytes bytes;
};

std::vector<Saved> SavedInputs(const char* target) {
  std::vector<Saved> all;
  const fs::path dir = fs::path(NZA_SOURCE_DIR) / "fuzz" / "regressions" / target;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() != ".hex") continue;
    std::ifstream in(e.path());
    all.push_back({e.path().filename().string(), nza::fuzz::ReadHex(in)});
  }
  return all;
}


Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(FuzzRegressions, DecompressInputs) {
  for (const Saved& s : SavedInputs("decompress"))
    EXPECT_EQ(nza::fuzz::CheckDecompress(s.bytes.data(), s.bytes.size()), "") << s.name;
  // The check itself: empty, all-zero and all-one streams at each setting.
  for (uint8_t settings : {0x00, 0x05, 0x0A, 0x3F}) {
    for (const Bytes& b : {nza::fuzz::MakeStreamInput(settings, {}, {}),
                           nza::fuzz::MakeStreamInput(settings, Bytes(100, 0), Bytes(100, 0)),
                           nza::fuzz::MakeStreamInput(settings, Bytes(300, 0xFF), Bytes(300, 0xFF))})
      EXPECT_EQ(nza::fuzz::CheckDecompress(b.data(), b.size()), "") << int(settings);
  }
}

TEST(FuzzRegressions, RoundTripInputs) {
  for (const Saved& s : SavedInputs("roundtrip"))
    EXPECT_EQ(nza::fuzz::CheckRoundTrip(s.bytes.data(), s.bytes.size()), "") << s.name;
  Bytes text;
  for (int i = 0; i < 2000; ++i) text.push_back(static_cast<uint8_t>("abracadabra "[i % 12]));
  for (uint8_t settings : {0x00, 0x27, 0x7F, 0xA5}) {
    const Bytes b = Concat({{settings, 0x80}, text});
    EXPECT_EQ(nza::fuzz::CheckRoundTrip(b.data(), b.size()), "") << int(settings);
  }
}

TEST(FuzzRegressions, ArchiveInputs) {
  nza::fuzz::ArchiveSandbox sandbox;
  for (const Saved& s : SavedInputs("archive")) EXPECT_EQ(sandbox.Check(s.bytes.data(), s.bytes.size()), "") << s.name;
  // An empty archive, and one that claims blocks it does not have.
  Bytes empty{'q', 'v', 't', 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8};
  EXPECT_EQ(sandbox.Check(empty.data(), empty.size()), "");
  Bytes claims = empty;
  claims[4] = claims[5] = claims[6] = claims[7] = 0xFF;
  EXPECT_EQ(sandbox.Check(claims.data(), claims.size()), "");
}

}  // namespace

#endif
