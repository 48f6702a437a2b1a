// Format: doc/format.md, section 7.
#include "engine/filter_set.h"

#include <cstdlib>

#include "common/error_codes.h"
#include "engine/text_dictionary.h"

namespace nza {

FilterSet::~FilterSet() { std::free(scratch); }

int FilterSet::EnsureScratch(uint32_t size) {
  if (scratchSize >= size && scratch) return kOk;
  std::free(scratch);
  // malloc(0) may return null, which would be taken for a failed allocation, so at least one byte
  // is requested.
  scratch = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (!scratch) {
    // With size 0 and a null pointer, a later call tries again and the destructor's free does
    // nothing.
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
      // Groups must use only 'a' to 'z' and their nodes must fit in kTrieNodes; neither is checked
      // here.
      const int letter = *c - 'a';
      if (trieChild[node][letter] == 0) trieChild[node][letter] = static_cast<uint16_t>(next++);
      node = trieChild[node][letter];
    }
    // A group that is a prefix of another marks an inner node, so finding a code does not end a
    // walk.
    nodeCode[node] = static_cast<uint8_t>(kFirstGroupCode + j);
    codeGroup[kFirstGroupCode + j] = static_cast<uint8_t>(j);
  }
  trieNodeCount = next;
  codeLimit = kGroupCodeLimit;

  for (int b = 0; b < 256; ++b) letterClass[b] = static_cast<uint8_t>(b >= 'a' && b <= 'z' ? b - 'a' : kTrieLetters);
  auto hasChildren = [&](uint32_t node) {
    for (uint16_t link : trieChild[node])
      if (link) return true;
    return false;
  };
  for (int x = 0; x < kTrieLetters; ++x) {
    const uint32_t n1 = trieChild[0][x];
    uint32_t best1 = 0;
    if (n1 && nodeCode[n1]) best1 = nodeCode[n1] | (1u << 8);
    for (int c = 0; c < kPairClasses; ++c) {
      uint32_t step = best1;
      // A walk that ends at the first byte (no node, or no second letter)
      // keeps what it found there.
      if (n1 && c < kTrieLetters) {
        const uint32_t n2 = trieChild[n1][c];
        if (n2) {
          // The longer group replaces the one-letter match, which otherwise stays as the fallback.
          // Code 200 here gives 200 + 512 = 712.
          if (nodeCode[n2]) step = nodeCode[n2] | (2u << 8);
          // A leaf leaves the upper bits 0, so the walk ends; node 5 with children adds 5 << 16.
          if (hasChildren(n2)) step |= n2 << 16;
        }
      }
      pairStep[x * kPairClasses + c] = step;
    }
  }
}

}  // namespace nza
