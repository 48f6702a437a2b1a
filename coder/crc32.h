// CRC-32 with the reflected polynomial 0xEDB88320 (the check of zip and
// gzip), updated as bytes stream through. Start from 0 and feed the pieces
// in order: Crc32Update(Crc32Update(0, a), b) is the CRC of a followed by b.
// Format: doc/format.md, section 13.1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nza {

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace nza
