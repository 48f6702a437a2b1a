// The interface through which the engine hands over and fetches the chunks of
// its two streams: stream A holds the range-coded bytes, stream B the direct bits.
// Format: doc/format.md, section 3.
#pragma once

#include <cstdint>

namespace nza {

class IOCallBack {
 public:
  virtual ~IOCallBack() = default;

  // Fetch the next chunk of stream A into buffer, which has room for capacity
  // bytes. Sets *length to the chunk's length (0 at the end of the data).
  // Returns 0, or a negative code (kErrDamaged) when the chunk is longer than
  // capacity or cut short; *length is then 0 and nothing is stored past capacity.
  virtual int ReadRC(uint8_t* buffer, uint32_t capacity, uint32_t* length) = 0;
  // Store one chunk of stream A. Returns 0, or kErrWrite when the write failed.
  virtual int WriteRC(const uint8_t* buffer, uint32_t length) = 0;
  // The same two operations for stream B.
  virtual int ReadBC(uint8_t* buffer, uint32_t capacity, uint32_t* length) = 0;
  virtual int WriteBC(const uint8_t* buffer, uint32_t length) = 0;
};

}  // namespace nza
