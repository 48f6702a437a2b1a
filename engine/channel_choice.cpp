#include "engine/channel_choice.h"

#include <cmath>

namespace nza {

namespace {

constexpr double kMatchBits = 24.0;  // a match's length, distance and kind
// The LZ literals' context of one byte codes them below their order-0
// entropy, and the residual coder codes below the residuals' entropy by
// less: the delta side's estimate is weighed up. A piece covered this much
// by window matches goes to LZ whatever the estimates say. (Both measured on
// executables, databases and images.)
constexpr double kResidualWeight = 1.3;
constexpr uint32_t kCoverPercent = 30;

// Order-0 entropy in bits of the values counted, n in all.
double EntropyBits(const uint32_t* counts, uint32_t n) {
  if (n == 0) return 0.0;
  double bits = 0.0;
  const double total = static_cast<double>(n);
  for (uint32_t k = 0; k < 256; ++k) {
    if (counts[k] > 0) bits += counts[k] * std::log2(total / counts[k]);
  }
  return bits;
}

}  // namespace

bool ChannelPieceFavoursLz(const LzModel& lz, const uint8_t* data, uint32_t n, uint32_t channels) {
  uint32_t literals[256];
  uint32_t matches = 0;
  const uint32_t covered = lz.MatchCover(data, n, &matches, literals);
  if (covered == 0) return false;
  if (static_cast<uint64_t>(covered) * 100 >= static_cast<uint64_t>(kCoverPercent) * n) return true;
  const double lzBits = EntropyBits(literals, n - covered) + kMatchBits * matches;
  uint32_t residuals[256] = {};
  for (uint32_t j = 0; j < n; ++j) {
    const uint8_t before = j >= channels ? data[j - channels] : 0;
    ++residuals[static_cast<uint8_t>(data[j] - before)];
  }
  return lzBits < kResidualWeight * EntropyBits(residuals, n);
}

}  // namespace nza
