// The text filter's fixed dictionary: 122 lower-case letter groups of English,
// the group with index j (from 0) standing for the byte code 130 + j.
// Format: doc/format.md, section 7.2.
#pragma once

#include <cstdint>

namespace nza {

constexpr int kGroupCount = 122;
constexpr uint32_t kFirstGroupCode = 130;
constexpr uint32_t kGroupCodeLimit = kFirstGroupCode + kGroupCount;  // 252
constexpr uint8_t kTextEscape = 254;

// Each group zero-padded to 8 bytes.
extern const char kTextGroups[kGroupCount][8];

}  // namespace nza
