#include "engine/channel_choice.h"

#include <cmath>

namespace nza {

namespace {

constexpr double kMatchBits = 30.0;  // a match's length, distance and kind
// The LZ literals' context of one byte codes them below their order-0
// entropy, and the residual coder codes below the residuals' entropy by
// less: the delta side's estimate is weighed up, and more so for a piece that
// window matches cover well (their lengths and distances repeat, which the
// fixed price per match does not see). Measured on executables, databases,
// images and audio.
constexpr double kResidualWeight = 1.3;
constexpr uint32_t kCoverPercent = 30;
constexpr double kCoveredWeight = 2.0;
constexpr uint32_t kMaxLanes = 8;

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

bool ChannelPieceFavoursLz(const LzCompressor& lz, const uint8_t* data, uint32_t n, uint32_t channels) {
  uint32_t literals[256];
  uint32_t matches = 0;
  const uint32_t covered = lz.MatchCover(data, n, &matches, literals);
  if (covered == 0) return false;
  const bool byCover = static_cast<uint64_t>(covered) * 100 >= static_cast<uint64_t>(kCoverPercent) * n;
  const double lzBits = EntropyBits(literals, n - covered) + kMatchBits * matches;
  // One histogram per byte lane of a sample: the high bytes of wide samples
  // change far less than the low ones.
  const uint32_t lanes = channels < kMaxLanes ? channels : kMaxLanes;
  uint32_t residuals[kMaxLanes][256] = {};
  uint32_t laneBytes[kMaxLanes] = {};
  for (uint32_t j = 0; j < n; ++j) {
    const uint8_t before = j >= channels ? data[j - channels] : 0;
    const uint32_t lane = (j % channels) % lanes;
    ++residuals[lane][static_cast<uint8_t>(data[j] - before)];
    ++laneBytes[lane];
  }
  double deltaBits = 0.0;
  for (uint32_t k = 0; k < lanes; ++k) deltaBits += EntropyBits(residuals[k], laneBytes[k]);
  return lzBits < (byCover ? kCoveredWeight : kResidualWeight) * deltaBits;
}

}  // namespace nza
