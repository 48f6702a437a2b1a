// State of the three filters, owned by the engine: the text dictionary trie and
// code map, the scratch buffer shared by the text and delta filters, and the
// call-address filter's state.
// Format: doc/format.md, section 7.
#pragma once

#include <cstdint>

namespace nza {

constexpr int kTrieNodes = 300;
constexpr int kTrieLetters = 26;

struct FilterSet {
  uint8_t* scratch = nullptr;  // grown on demand, kept until destruction
  uint32_t scratchSize = 0;

  // Text dictionary: node 0 is the root; child links index 'a'..'z' (0 = none);
  // nodeCode is the code of the group ending at a node (0 = none).
  uint16_t trieChild[kTrieNodes][kTrieLetters] = {};
  uint8_t nodeCode[kTrieNodes] = {};
  uint32_t trieNodeCount = 0;
  // The first two steps of the trie walk in one look-up, for a lower-case
  // first byte x and the class of the second byte (its letter index, or
  // kTrieLetters for any other byte): pairStep[(x - 'a') * kPairClasses +
  // class] holds the longest group found within those two bytes (code in
  // bits 0..7, its length in bits 8..15, both 0 for none) and, when the walk
  // would go on past them, the node it stands on (bits 16..31, else 0).
  static constexpr int kPairClasses = kTrieLetters + 1;
  uint32_t pairStep[kTrieLetters * kPairClasses] = {};
  uint8_t letterClass[256] = {};
  // Group index for each code from kFirstGroupCode up to codeLimit.
  uint8_t codeGroup[256] = {};
  uint32_t codeLimit = 0;

  FilterSet() = default;
  FilterSet(const FilterSet&) = delete;
  FilterSet& operator=(const FilterSet&) = delete;
  ~FilterSet();

  // Makes the scratch buffer at least size bytes (old contents dropped).
  // 0, or kErrNoMemory when it cannot be grown.
  int EnsureScratch(uint32_t size);

  // Builds the text dictionary's trie and code map (once, by the engine).
  void BuildDictionary();
};

}  // namespace nza
