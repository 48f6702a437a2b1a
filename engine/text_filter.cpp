// Format: doc/format.md, section 7.2.
#include "engine/text_filter.h"

#include <cstring>

#include "common/error_codes.h"
#include "engine/text_dictionary.h"

namespace nza {

namespace {

inline bool IsLower(uint8_t b) { return b >= 'a' && b <= 'z'; }

}  // namespace

int TextEncode(FilterSet& filters, uint8_t* data, uint32_t length) {
  if (length < kTextMinLength) return 0;
  if (filters.EnsureScratch(length) != kOk) return kErrNoMemory;
  uint8_t* const out = filters.scratch;
  const uint32_t room = filters.scratchSize - 16;
  uint32_t o = 0;
  uint32_t pos = 0;
  // Groups may start anywhere but in the last 5 bytes; the longest group on
  // the trie path from pos wins.
  while (pos < length - 5) {
    if (o > room) return 0;
    const uint8_t b = data[pos];
    if (IsLower(b)) {
      // The first two bytes in one look-up (pos + 1 is inside the data);
      // only a walk that goes on past them follows the trie byte by byte.
      const uint32_t step = filters.pairStep[(b - 'a') * FilterSet::kPairClasses + filters.letterClass[data[pos + 1]]];
      uint32_t code = step & 0xFF;
      uint32_t taken = (step >> 8) & 0xFF;
      uint32_t node = step >> 16;
      if (node) {
        for (uint32_t k = pos + 2; k < length && IsLower(data[k]); ++k) {
          node = filters.trieChild[node][data[k] - 'a'];
          if (node == 0) break;
          if (filters.nodeCode[node]) {
            code = filters.nodeCode[node];
            taken = k - pos + 1;
          }
        }
      }
      out[o++] = static_cast<uint8_t>(code ? code : b);
      pos += code ? taken : 1;
    } else if (b >= kFirstGroupCode) {
      out[o++] = kTextEscape;
      out[o++] = b;
      ++pos;
    } else {
      out[o++] = b;
      ++pos;
    }
  }
  for (; pos < length; ++pos) {
    const uint8_t b = data[pos];
    if (b >= kFirstGroupCode) out[o++] = kTextEscape;
    out[o++] = b;
  }
  if (static_cast<double>(o) > 0.82 * static_cast<double>(length)) return 0;
  std::memset(out + o, 0x20, length - o);
  std::memcpy(data, out, length);
  return 1;
}

int TextDecode(FilterSet& filters, uint8_t* data, uint32_t length) {
  if (filters.EnsureScratch(length) != kOk) return kErrNoMemory;
  std::memcpy(filters.scratch, data, length);
  return TextExpand(filters, filters.scratch, data, length);
}

int TextExpand(const FilterSet& filters, const uint8_t* in, uint8_t* out, uint32_t length) {
  // What each byte value expands to: the letters of its group (groups are at
  // most 8 bytes, zero-padded), or the byte itself.
  uint64_t expansion[256];
  uint8_t size[256];
  for (uint32_t b = 0; b < 256; ++b) {
    const uint8_t one[8] = {static_cast<uint8_t>(b), 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(&expansion[b], one, 8);
    size[b] = 1;
  }
  for (uint32_t b = kFirstGroupCode; b < filters.codeLimit && b < 256; ++b) {
    const char* group = kTextGroups[filters.codeGroup[b]];
    uint8_t n = 0;
    while (n < 8 && group[n] != 0) ++n;
    std::memcpy(&expansion[b], group, 8);
    size[b] = n;
  }
  uint32_t k = 0;
  uint32_t o = 0;
  // While a whole 8-byte expansion fits, each one is stored in full and the
  // output advances by its true size; the bytes past it are overwritten next.
  // An escape byte followed by a code byte stands for that byte.
  while (o + 8 <= length) {
    // Eight input bytes at once when none of them is an escape and all eight
    // expansions (at most 8 bytes each) surely fit: no test per byte then.
    if (length - k >= 8 && length - o >= 64) {
      uint64_t word;
      std::memcpy(&word, in + k, 8);
      const uint64_t x = word ^ (0x0101010101010101ull * kTextEscape);  // a zero byte where an escape is
      if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0) {
        for (uint32_t j = 0; j < 8; ++j) {
          const uint8_t b = in[k + j];
          std::memcpy(out + o, &expansion[b], 8);
          o += size[b];
        }
        k += 8;
        continue;
      }
    }
    // A valid stream describes length bytes before its input ends.
    if (k >= length) return kErrDamaged;
    const uint8_t b = in[k];
    if (b == kTextEscape && k + 1 < length && in[k + 1] >= kFirstGroupCode) {
      out[o++] = in[k + 1];
      k += 2;
      continue;
    }
    std::memcpy(out + o, &expansion[b], 8);
    o += size[b];
    ++k;
  }
  while (o < length) {
    if (k >= length) return kErrDamaged;
    const uint8_t b = in[k];
    if (b == kTextEscape && k + 1 < length && in[k + 1] >= kFirstGroupCode) {
      out[o++] = in[k + 1];
      k += 2;
      continue;
    }
    const uint32_t n = size[b];
    if (n > length - o) return kErrDamaged;
    std::memcpy(out + o, &expansion[b], n);
    o += n;
    ++k;
  }
  return kOk;
}

}  // namespace nza
