#include "engine/filter_set.h"

#include <cstdlib>

#include "engine/error_codes.h"

namespace nza {

FilterSet::~FilterSet() { std::free(scratch); }

int FilterSet::EnsureScratch(uint32_t size) {
  if (scratchSize >= size && scratch) return kOk;
  std::free(scratch);
  scratch = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (!scratch) {
    scratchSize = 0;
    return kErrNoMemory;
  }
  scratchSize = size;
  return kOk;
}

}  // namespace nza

namespace nza {

void FilterSet::BuildDictionary() {}

}  // namespace nza
