// Fuzz target: whatever bytes are compressed, at any level, with or without
// the filters, in one or two files, decompress to exactly those bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/codec_engine.h"
#include "fuzz/fuzz_inputs.h"

namespace {

[[noreturn]] void Fail(const char* what, size_t file, size_t at) {
  std::fprintf(stderr, "round trip failed: %s (file %zu, byte %zu)\n", what, file, at);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nza::fuzz::RoundTripInput in;
  if (!nza::fuzz::ParseRoundTripInput(data, size, &in)) return 0;
  const nza::fuzz::Bytes original(in.data, in.data + in.size);
  const nza::fuzz::Bytes files[2] = {
      nza::fuzz::Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(in.firstFileSize)),
      nza::fuzz::Bytes(original.begin() + static_cast<std::ptrdiff_t>(in.firstFileSize), original.end())};

  nza::test::MemoryStreams streams;
  nza::EngineSettings settings = in.settings;
  settings.io = &streams;
  {
    auto engine = std::make_unique<nza::CodecEngine>();
    if (engine->Init(nza::CodecMode::Compress, settings) != 0) Fail("compress init", 0, 0);
    for (const auto& f : files) {
      // The filters work in place, so each read is coded from a copy.
      for (size_t p = 0; p < f.size(); p += in.readSize) {
        const size_t n = std::min<size_t>(in.readSize, f.size() - p);
        nza::fuzz::Bytes piece(f.begin() + static_cast<std::ptrdiff_t>(p),
                               f.begin() + static_cast<std::ptrdiff_t>(p + n));
        engine->Compress(piece.data(), static_cast<uint32_t>(n));
      }
      engine->WriteFileEnd();
      engine->WriteFileMark();
    }
    engine->Flush();
    engine->Release();
  }

  streams.Rewind();
  auto engine = std::make_unique<nza::CodecEngine>();
  if (engine->Init(nza::CodecMode::Decompress, settings) != 0) Fail("decompress init", 0, 0);
  std::vector<uint8_t> out(settings.maxBlockSize);
  for (size_t k = 0; k < 2; ++k) {
    size_t at = 0;
    for (;;) {
      uint32_t length = 0;
      if (engine->Decompress(out.data(), &length) < 0) Fail("decode error", k, at);
      if (length == 0) break;
      if (length > files[k].size() - at) Fail("too many bytes", k, at);
      if (std::memcmp(out.data(), files[k].data() + at, length) != 0) {
        size_t i = 0;
        while (out[i] == files[k][at + i]) ++i;
        Fail("bytes differ", k, at + i);
      }
      at += length;
    }
    if (at != files[k].size()) Fail("file cut short", k, at);
    if (engine->ReadFileMark() != 0) Fail("file mark", k, at);
  }
  if (engine->coder.Overrun()) Fail("decoder read past the streams", 2, 0);
  engine->Release();
  return 0;
}
