#include "engine/filter_set.h"

#include <cstdlib>

#include "engine/error_codes.h"
#include "engine/text_dictionary.h"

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

void FilterSet::BuildDictionary() {
  for (auto& node : trieChild)
    for (auto& link : node) link = 0;
  for (auto& c : nodeCode) c = 0;
  for (auto& g : codeGroup) g = 0;
  uint32_t next = 1;
  for (int j = 0; j < kGroupCount; ++j) {
    uint32_t node = 0;
    for (const char* c = kTextGroups[j]; *c; ++c) {
      const int letter = *c - 'a';
      if (trieChild[node][letter] == 0) trieChild[node][letter] = static_cast<uint16_t>(next++);
      node = trieChild[node][letter];
    }
    nodeCode[node] = static_cast<uint8_t>(kFirstGroupCode + j);
    codeGroup[kFirstGroupCode + j] = static_cast<uint8_t>(j);
  }
  trieNodeCount = next;
  codeLimit = kGroupCodeLimit;
}

}  // namespace nza
