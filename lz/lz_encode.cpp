// LZ entry point: a run is entered into the window chunk by chunk (at most
// 8192 bytes, never crossing the window end), each chunk is parsed at the
// run's level, and the run ends with the end marker.
// Format: doc/format.md, section 10 (end marker, window chunks).
#include "coder/lz_model.h"
#include "lz/match_finder.h"

namespace nza {

void LzModel::LzEncode(const uint8_t* data, uint32_t size, uint32_t level) {
  uint32_t done = 0;
  while (done < size) {
    const uint32_t n = lzmf::CopyChunk(*this, data + done, size - done);
    switch (level) {
      case 0: ParseGreedy(n); break;
      case 1: ParseLazy(n); break;
      case 2: ParseOptimal(n, 2, 3); break;
      case 3: ParseOptimal(n, 10, 6); break;
      default: ParseOptimal(n, 32, 24); break;
    }
    if (pos >= windowSize) pos = 0;
    done += n;
  }
  model->EncodeEndMarker();
}

}  // namespace nza
