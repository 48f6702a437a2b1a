// Format: doc/format.md, section 9.
#include "coder/lz_window.h"

#include <cstring>

#include "common/assertions.h"
#include "common/error_codes.h"
#include "platform/platform.h"

namespace nza {

bool LzWindow::AllocateWindow(uint32_t dictSize) {
  platform::FreeLarge(window);
  windowSize = dictSize < kMinWindow ? kMinWindow : (dictSize > kMaxWindow ? kMaxWindow : dictSize);
  // The window is zero-filled, spare bytes included, so that hashes near a
  // chunk's end that read bytes never written see the same zeros on every run.
  window = static_cast<uint8_t*>(platform::AllocateLarge(static_cast<size_t>(windowSize) + kWindowSpare));
  return window != nullptr;
}

int LzWindow::Init(uint32_t dictSize) {
  if (!AllocateWindow(dictSize)) return kErrNoMemory;
  Reset();
  return kOk;
}

void LzWindow::Reset() {
  pos = 0;
  rep[0] = rep[1] = rep[2] = rep[3] = 0;
  if (model) model->Reset();
}

void LzWindow::Release() {
  platform::FreeLarge(window);
  window = nullptr;
}

void LzWindow::PutBytes(const uint8_t* data, uint32_t len) {
  if (!window) return;  // no window before Init
  NZA_ASSERT(pos < windowSize);
  while (len > 0) {
    uint32_t piece = windowSize - pos;
    if (piece > len) piece = len;
    if (piece > kChunkSize) piece = kChunkSize;
    std::memcpy(window + pos, data, piece);
    data += piece;
    len -= piece;
    pos += piece;
    if (pos >= windowSize) pos = 0;
  }
}

}  // namespace nza
