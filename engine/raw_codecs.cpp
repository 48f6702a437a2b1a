// Format: doc/format.md, section 6.
#include "engine/raw_codecs.h"

#include <bit>
#include <cstring>

#include "common/error_codes.h"

namespace nza {

namespace {

// Byte by byte, so the result does not depend on the machine's byte order
// (compilers turn the store into one store and a byte swap; the load is
// written out as one for little-endian machines, where they do not).
inline uint64_t LoadBigEndian64(const uint8_t* p) {
#if defined(__GNUC__) || defined(__clang__)
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
  }
#endif
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

inline void StoreBigEndian64(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

// dst[j] = the k bits held in carry (0 < k < 8) followed by the top 8 - k bits
// of src[j]; carry keeps the low k bits of the last byte. Eight bytes at a
// time as one big-endian word, the held bits entering at the top. Both
// directions of the stored block use it: the writer shifts data into stream
// B, the reader shifts stream B back into data.
inline void ShiftedCopy(uint8_t* dst, const uint8_t* src, uint32_t n, uint32_t k, uint32_t& carry) {
  const uint32_t mask = (1u << k) - 1;
  uint32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const uint64_t word = LoadBigEndian64(src + j);
    StoreBigEndian64(dst + j, (static_cast<uint64_t>(carry) << (64 - k)) | (word >> k));
    carry = src[j + 7] & mask;
  }
  for (; j < n; ++j) {
    dst[j] = static_cast<uint8_t>((carry << (8 - k)) | (src[j] >> k));
    carry = src[j] & mask;
  }
}

}  // namespace

void EncodeStored(RangeCoder& rc, const uint8_t* data, uint32_t length) {
  WriteBlockLength(rc, length);
  if (length < 8) {
    for (uint32_t i = 0; i < length; ++i) rc.WriteBits(8, data[i]);
    return;
  }
  // Eight direct bits per byte, as WriteBits(8, b) for each byte would give
  // them: every byte of stream B is the k bits (0 to 7) the accumulator
  // holds, followed by the top 8 - k bits of the next data byte. Whole runs
  // of the chunk buffer are written at once, and a full buffer is handed
  // over the moment its last byte is written.
  const uint32_t k = rc.bitCount;
  uint32_t carry = rc.bitBuffer & ((1u << k) - 1);
  uint32_t done = 0;
  while (done < length) {
    const uint32_t room = rc.bcSize - rc.bcCount;
    const uint32_t take = length - done < room ? length - done : room;
    const uint8_t* src = data + done;
    uint8_t* dst = rc.bcPtr;
    if (k == 0) {
      std::memcpy(dst, src, take);
    } else {
      ShiftedCopy(dst, src, take, k, carry);
    }
    rc.bcPtr += take;
    rc.bcCount += take;
    done += take;
    if (rc.bcCount == rc.bcSize) {
      if (rc.io && rc.io->WriteBC(rc.bcBuffer, rc.bcSize) < 0) rc.failed = true;
      rc.bcCount = 0;
      rc.bcPtr = rc.bcBuffer;
    }
  }
  // The accumulator as the byte-wise writes leave it: the last four bytes.
  const uint8_t* last = data + length - 4;
  rc.bitBuffer = (uint32_t{last[0]} << 24) | (uint32_t{last[1]} << 16) | (uint32_t{last[2]} << 8) | last[3];
}

int DecodeStored(RangeCoder& rc, uint8_t* out, uint32_t* length, uint32_t capacity) {
  const uint32_t n = ReadBlockLength(rc);
  if (n > capacity) return kErrDamaged;
  // Eight direct bits per byte: the bytes of stream B shifted by the k bits
  // (0 to 7) that the accumulator still holds. Whole runs of the current
  // chunk are taken at once; the next chunk is fetched the moment the last
  // byte of one is taken, as single reads would.
  const uint32_t k = rc.bitCount;
  uint32_t carry = rc.bitBuffer & ((1u << k) - 1);
  uint32_t done = 0;
  while (done < n) {
    const uint32_t avail = rc.bcSize - rc.bcCount;
    const uint32_t take = n - done < avail ? n - done : avail;
    const uint8_t* src = rc.bcPtr;
    uint8_t* dst = out + done;
    if (k == 0) {
      std::memcpy(dst, src, take);
    } else {
      ShiftedCopy(dst, src, take, k, carry);
    }
    done += take;
    rc.bcPtr += take;
    rc.bcCount += take;
    if (rc.bcCount >= rc.bcSize) rc.FetchB();
  }
  rc.bitBuffer = carry;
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
