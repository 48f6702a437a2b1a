// Reads LZ symbols one at a time with the block decoder's own functions
// (coder/lz_symbol_decode.h), for tests that check the symbols a stream
// holds rather than the bytes they make. The symbol state and the previous
// byte are kept in the SymbolModel, as the block decoder keeps them in its
// locals; a copy leaves prevByte to the caller (it knows the bytes).
#pragma once

#include <cstdint>

#include "coder/local_decoder.h"
#include "coder/lz_symbol_decode.h"
#include "coder/range_coder.h"
#include "coder/symbol_model.h"

namespace nza::coder_test {

struct ReadSymbol {
  SymbolKind kind;
  uint32_t a;  // literal byte, match distance or repeat index
  uint32_t L;  // coded length of a match or repeat match (bytes - 1), else 0
};

class SymbolReader {
 public:
  SymbolReader(RangeCoder& rc, SymbolModel& m) : dec_(rc), m_(m) {}
  ~SymbolReader() { dec_.Store(); }
  SymbolReader(const SymbolReader&) = delete;
  SymbolReader& operator=(const SymbolReader&) = delete;

  ReadSymbol Next() {
    const int32_t s = m_.state;
    if (dec_.Bit(m_.flags[s].isMatch) == 0) {
      const uint32_t v = dec_.TreeSelect<8>(m_.LiteralRow(m_.prevByte));
      m_.state = NextState(s, kKindLiteral);
      m_.prevByte = static_cast<int32_t>(v);
      return {kKindLiteral, v, 0};
    }
    if (dec_.Bit(m_.flags[s].isNewMatch)) {
      const uint32_t L = DecodeLen(dec_, m_.lenSlot);
      const uint32_t d = DecodeDistance(dec_, m_, L);
      m_.state = NextState(s, kKindMatch);
      return {kKindMatch, d, L};
    }
    if (dec_.Bit(m_.flags[s].isLongRep)) {
      const uint32_t i = DecodeRepIndex(dec_, m_, s);
      const uint32_t L = DecodeLen(dec_, m_.lenSlot);
      m_.state = NextState(s, kKindRepMatch);
      return {kKindRepMatch, i, L};
    }
    m_.state = NextState(s, kKindShortRep);
    return {kKindShortRep, 0, 0};
  }

  // A length alone, for streams written length by length.
  uint32_t Length() { return DecodeLen(dec_, m_.lenSlot); }

  // Whether either stream ran out of chunks so far.
  bool Overrun() { return dec_.Overrun(); }

 private:
  LocalDecoder dec_;
  SymbolModel& m_;
};

}  // namespace nza::coder_test
