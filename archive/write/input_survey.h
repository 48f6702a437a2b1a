// A quick read of the files of a multi-threaded create before they are cut
// into groups: how long each file will take to compress, and how much of
// what follows each file boundary repeats what lies before it within the
// window (what a block starting there would lose).
#pragma once

#include <cstdint>
#include <vector>

#include "archive/collect/file_collection.h"
#include "engine/engine_settings.h"

namespace nza {

struct InputSurvey {
  // Estimated compression time of each file, in nanoseconds of one core.
  std::vector<uint64_t> work;
  // Estimated time to extract it again (decode and write), likewise.
  std::vector<uint64_t> decode;
  // shared[i]: estimated bytes of matches that reach from files before file i
  // back over the boundary before file i (at most window bytes back) from
  // file i on; a block that starts at file i cannot find them. shared[0] = 0.
  std::vector<uint64_t> shared;
  // repeated[i]: estimated bytes of file i that repeat earlier data within
  // the window (they code fast, and are counted so in work).
  std::vector<uint64_t> repeated;
};

// Nanoseconds per byte of one core to compress a piece of a kind (DataKind)
// and order-0 entropy (whole bits per byte, 0 to 7) at a level, and what
// one file costs beside its bytes.
uint32_t NanosPerByte(uint32_t level, int kind, uint32_t entropy);
constexpr uint64_t kNanosPerFile = 12000;

// What creating one file costs when it is extracted, in nanoseconds of one
// core, beside decoding its bytes.
constexpr uint64_t kDecodeNanosPerFile = 85000;

// The order-0 entropy of n bytes (at most kPieceSize), in whole bits per
// byte, 0 to 7.
uint32_t PieceEntropy(const uint8_t* data, uint32_t n);

// Reads every file once (at most its collected size; a file that cannot be
// read counts as empty), on up to threads threads; beyond 1 GB of input a
// large file is sampled (one 1 MB read in every few). Entries that are not
// regular files (-i) are not read. settings gives the level and whether the
// filters classify the data; window is the match distance to look back.
InputSurvey SurveyInputs(const std::vector<FileRecord>& files, const EngineSettings& settings, uint32_t window,
                         unsigned threads);

}  // namespace nza
