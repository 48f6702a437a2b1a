// Binary range coder (stream A) and direct-bit stream (stream B).
//
// Probabilities are 12-bit chances of a 1 bit held in 32-bit words, starting
// at 2048 and adapting by a shift of 5. A 1 takes the lower part of the
// interval. The encoder normalises after each bit, the decoder before it.
// Full buffers are handed to the IOCallBack as whole chunks; when decoding,
// the next chunk is fetched as soon as the last byte of the current one is taken.
// Format: doc/format.md, section 11.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/assertions.h"
#include "common/compiler.h"
#include "common/io_callback.h"

namespace nza {

constexpr uint32_t kProbInit = 2048;
constexpr int kProbBits = 12;
constexpr int kMoveBits = 5;
constexpr uint32_t kTopValue = 0x1000000;

// bit ? ifOne : ifZero without a branch (bit is 0 or 1). Coded bits are hard
// to predict, and compilers tend to turn the plain selection into a branch;
// on x86-64 it is a conditional move, elsewhere a mask.
inline uint32_t SelectByBit(uint32_t bit, uint32_t ifOne, uint32_t ifZero) {
#if NZA_CMOV_ASM
  uint32_t r = ifZero;
  __asm__("test %[b], %[b]\n\tcmovnz %[one], %[r]" : [r] "+r"(r) : [b] "r"(bit), [one] "r"(ifOne) : "cc");
  return r;
#else
  const uint32_t mask = 0u - bit;
  return (ifOne & mask) | (ifZero & ~mask);
#endif
}

// The probability after coding a bit: p + ((4095 - p) >> 5) after a 1,
// p - (p >> 5) after a 0, from the bit's mask (all ones for a 1). Both are
// p - ((p - t) >> 5) with an arithmetic shift, for t = 4064 after a 1 and
// t = 0 after a 0 (for every p below 4096), which takes a mask, two
// subtractions and a shift.
inline uint32_t NextProb(uint32_t p, uint32_t mask) {
  return p - static_cast<uint32_t>(static_cast<int32_t>(p - (mask & 4064u)) >> kMoveBits);
}

class RangeCoder {
 public:
  IOCallBack* io = nullptr;
  uint8_t* rcBuffer = nullptr;
  uint8_t* bcBuffer = nullptr;
  uint32_t rcSize = 0;  // compress: capacity; decompress: bytes in the current chunk
  uint32_t bcSize = 0;
  int32_t mode = 0;     // 1 compress, 2 decompress
  uint64_t low = 0;
  uint64_t cacheSize = 1;
  uint32_t range = 0xFFFFFFFF;
  uint32_t code = 0;
  uint8_t cache = 0;
  uint32_t bitCount = 0;
  uint32_t bitBuffer = 0;
  uint8_t* rcPtr = nullptr;
  uint8_t* bcPtr = nullptr;
  uint32_t bcCount = 0;
  uint32_t rcCount = 0;

  // Decoder bookkeeping beyond the stream state: the chunk capacity passed to
  // the reader, and what happened when a stream ran out. A stream whose next
  // chunk cannot be fetched continues as zero bytes (so every read stays in
  // the buffer), and Overrun() tells whether such a byte was actually used.
  uint32_t chunkCapacity = 0;
  bool failed = false;   // a chunk could not be read or written
  uint32_t dryA = 0;     // fetches of stream A that delivered nothing
  uint32_t dryB = 0;

  void Init(IOCallBack* callback, uint8_t* rcBuf, uint8_t* bcBuf, uint32_t bufferSize, int32_t codingMode) {
    io = callback;
    rcBuffer = rcBuf;
    bcBuffer = bcBuf;
    mode = codingMode;
    low = 0;
    cacheSize = 1;
    cache = 0;
    range = 0xFFFFFFFF;
    code = 0;
    bitCount = bitBuffer = 0;
    rcPtr = rcBuffer;
    bcPtr = bcBuffer;
    rcCount = bcCount = 0;
    chunkCapacity = bufferSize;
    failed = false;
    dryA = dryB = 0;
    if (mode == 1) {
      // A zero-sized buffer would never count as full; one byte is the least
      // chunk that keeps every write inside the buffer.
      rcSize = bcSize = bufferSize ? bufferSize : 1;
      return;
    }
    FetchA();
    FetchB();
    NextByteA();  // an encoder always writes 0 first
    for (int i = 0; i < 4; ++i) code = (code << 8) | NextByteA();
  }

  // True when a decoder used bytes that no chunk delivered, or a chunk failed.
  // A truncated or damaged archive therefore surfaces as kErrDamaged in the
  // decoders that ask, instead of decoding endless zero bytes as data. The
  // early fetch after the last byte of a valid stream (which always ends with
  // at least one byte no decoder takes) does not count as an overrun.
  bool Overrun() const {
    return failed || (dryA && (rcCount > 0 || dryA > 1)) || (dryB && (bcCount > 0 || dryB > 1));
  }

  // ---- stream A, encoding ----
  inline void OutByteA(uint8_t b) {
    *rcPtr++ = b;
    if (++rcCount == rcSize) {
      if (io && io->WriteRC(rcBuffer, rcSize) < 0) failed = true;
      rcCount = 0;
      rcPtr = rcBuffer;
    }
  }

  inline void ShiftLow() {
    if (static_cast<uint32_t>(low) < 0xFF000000u || (low >> 32) != 0) {
      const uint8_t carry = static_cast<uint8_t>(low >> 32);
      OutByteA(static_cast<uint8_t>(cache + carry));
      for (; cacheSize > 1; --cacheSize) OutByteA(static_cast<uint8_t>(0xFF + carry));
      cache = static_cast<uint8_t>(low >> 24);
      cacheSize = 0;
    }
    ++cacheSize;
    low = (low & 0x00FFFFFFu) << 8;
  }

  inline void EncodeBit(uint32_t& p, uint32_t bit) {
    // Both outcomes are computed and one is selected by a mask: coded bits
    // are hard to predict, and a mispredicted branch costs more than the
    // few extra operations.
    const uint32_t prob = p;
    const uint32_t bound = (range >> kProbBits) * prob;
    const uint32_t mask = 0u - static_cast<uint32_t>(bit != 0);  // all ones for a 1
    low += bound & ~mask;
    range = SelectByBit(mask & 1, bound, range - bound);  // the interval's chain: shift, multiply, subtract, select
    p = NextProb(prob, mask);
    if (range < kTopValue) {
      range <<= 8;
      ShiftLow();
    }
  }

  // ---- stream A, decoding ----
  inline uint8_t NextByteA() {
    const uint8_t b = *rcPtr++;
    if (++rcCount >= rcSize) FetchA();
    return b;
  }

  inline uint32_t DecodeBit(uint32_t& p) {
    if (range < kTopValue) {
      range <<= 8;
      code = (code << 8) | NextByteA();
    }
    const uint32_t bound = (range >> kProbBits) * p;
    if (code < bound) {
      range = bound;
      p += (4095 - p) >> kMoveBits;
      return 1;
    }
    code -= bound;
    range -= bound;
    p -= p >> kMoveBits;
    return 0;
  }

  // ---- bit trees, indexed from 1, most significant bit first ----
  inline void EncodeTree(uint32_t* probs, int numBits, uint32_t value) {
    uint32_t m = 1;
    for (int i = numBits - 1; i >= 0; --i) {
      const uint32_t bit = (value >> i) & 1;
      EncodeBit(probs[m], bit);
      m = (m << 1) | bit;
    }
  }

  inline uint32_t DecodeTree(uint32_t* probs, int numBits) {
    uint32_t m = 1;
    for (int i = 0; i < numBits; ++i) m = (m << 1) | DecodeBit(probs[m]);
    return m - (1u << numBits);
  }

  // ---- stream B, direct bits ----
  inline void OutByteB(uint8_t b) {
    *bcPtr++ = b;
    if (++bcCount == bcSize) {
      if (io && io->WriteBC(bcBuffer, bcSize) < 0) failed = true;
      bcCount = 0;
      bcPtr = bcBuffer;
    }
  }

  inline uint8_t NextByteB() {
    const uint8_t b = *bcPtr++;
    if (++bcCount >= bcSize) FetchB();
    return b;
  }

  // n from 1 to 16; value below 2^n.
  inline void WriteBits(uint32_t n, uint32_t value) {
    NZA_ASSERT(n >= 1 && n <= 16 && (value >> n) == 0);
    bitBuffer = (bitBuffer << n) | value;
    bitCount += n;
    while (bitCount >= 8) {
      bitCount -= 8;
      OutByteB(static_cast<uint8_t>(bitBuffer >> bitCount));
    }
  }

  inline void WriteBitsLong(uint32_t n, uint32_t value) {
    if (n == 0) return;
    if (n <= 16) {
      WriteBits(n, value);
      return;
    }
    WriteBits(n - 16, value >> 16);
    WriteBits(16, value & 0xFFFF);
  }

  // n from 0 to 16.
  inline uint32_t ReadBits(uint32_t n) {
    while (bitCount < n) {
      bitBuffer = (bitBuffer << 8) | NextByteB();
      bitCount += 8;
    }
    bitCount -= n;
    return (bitBuffer >> bitCount) & ((1u << n) - 1);
  }

  inline uint32_t ReadBitsLong(uint32_t n) {
    if (n <= 16) return ReadBits(n);
    const uint32_t high = ReadBits(n - 16);
    return (high << 16) | ReadBits(16);
  }

  // Ends both streams and hands the rest of both buffers over.
  void Flush() {
    for (int i = 0; i < 5; ++i) ShiftLow();
    NZA_ASSERT(rcCount < rcSize);  // a full buffer was handed over at once
    *rcPtr++ = 0;  // one byte no decoder takes, without the full-chunk test
    ++rcCount;
    OutByteB(static_cast<uint8_t>(bitBuffer << (8 - bitCount)));
    OutByteB(0);
    bitBuffer = bitCount = 0;
    if (io) {
      if (io->WriteRC(rcBuffer, rcCount) < 0) failed = true;
      if (io->WriteBC(bcBuffer, bcCount) < 0) failed = true;
    }
    rcCount = 0;
    rcPtr = rcBuffer;
    bcCount = 0;
    bcPtr = bcBuffer;
  }

 public:
  // Fetches the next chunk of a stream into its buffer. A chunk that cannot be
  // read, or an empty one, leaves a buffer of zeros behind so that decoding
  // stays inside the buffer; the caller learns of it through Overrun().
  void FetchA() { Fetch(&IOCallBack::ReadRC, rcBuffer, rcSize, dryA); rcCount = 0; rcPtr = rcBuffer; }
  void FetchB() { Fetch(&IOCallBack::ReadBC, bcBuffer, bcSize, dryB); bcCount = 0; bcPtr = bcBuffer; }

  void Fetch(int (IOCallBack::*read)(uint8_t*, uint32_t, uint32_t*), uint8_t* buffer, uint32_t& size, uint32_t& dry) {
    uint32_t length = 0;
    if (io && !dry) {
      if ((io->*read)(buffer, chunkCapacity, &length) < 0) {
        failed = true;
        length = 0;
      }
    }
    if (length == 0 || length > chunkCapacity) {
      // Nothing more of this stream: continue with zeros. The buffer holds at
      // least kMinBuffer bytes (see CodecEngine), so a zero run is never empty.
      ++dry;
      std::memset(buffer, 0, kMinBuffer);
      size = kMinBuffer;
      return;
    }
    size = length;
  }

 public:
  // Stream buffers are allocated with at least this many bytes, whatever
  // ioBufferSize an archive declares.
  static constexpr uint32_t kMinBuffer = 64;
};

}  // namespace nza
