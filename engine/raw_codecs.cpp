#include "engine/raw_codecs.h"

#include "engine/error_codes.h"

namespace nza {

void EncodeStored(RangeCoder& rc, const uint8_t* data, uint32_t length) {
  WriteBlockLength(rc, length);
  for (uint32_t i = 0; i < length; ++i) rc.WriteBits(8, data[i]);
}

int DecodeStored(RangeCoder& rc, uint8_t* out, uint32_t* length, uint32_t capacity) {
  const uint32_t n = ReadBlockLength(rc);
  if (n > capacity) return kErrDamaged;
  for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(rc.ReadBits(8));
  *length = n;
  return kOk;
}

int DecodeLiteralBlock(SymbolModel& model, uint8_t* out, uint32_t* length, uint32_t capacity) {
  RangeCoder& rc = *model.coder;
  const uint32_t n = ReadBlockLength(rc);
  if (n > capacity) return kErrDamaged;
  uint32_t context = 8;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t* row = model.LiteralRow(static_cast<int32_t>(context));
    uint32_t m = 1;
    while (m < 256) m = (m << 1) | rc.DecodeBit(row[m]);
    out[i] = static_cast<uint8_t>(m - 256);
    context = out[i] >> 4;
  }
  *length = n;
  return kOk;
}

}  // namespace nza
