// The classes of input pieces, shared by the analysis that decides them
// (engine/) and the repeat check that takes them into account (lz/): a piece
// is at most kPieceSize bytes of one Compress buffer.
// Format: doc/format.md, section 5 (the writer's choice of blocks).
#pragma once

#include <cstdint>

namespace nza {

enum DataKind : int {
  kShort = 1,
  kPlain = 2,
  kRandom = 3,
  kExecutable = 4,
  kDense = 8,
  kText = 10,
  kChannelsFirst = 16,  // 16 + k for channel distances 1, 2, 3, 4, 8
  kChannelsLast = 20,
};

constexpr uint32_t kPieceSize = 8192;
constexpr uint32_t kShortPiece = 512;  // pieces below this are not analysed

}  // namespace nza
