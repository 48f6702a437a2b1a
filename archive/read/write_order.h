// Which blocks of one extraction may write their files at the same time.
// Each block's files are given by their stored names (below the output
// directory); two blocks touch each other when one writes a path that the
// other writes too, or a path above or below one of the other's, since the
// later block's files must then meet what the earlier one left, as they do
// when the blocks are extracted one after another. Names are compared as the
// file system compares them, and where that cannot be told for sure (names
// folded by a file system that ignores case) the block touches every other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nza {

// How the names of an output tree are compared.
struct NameRules {
  // Upper and lower case name the same file (and trailing dots and spaces,
  // short aliases, non-ASCII folding and alternate streams cannot be ruled
  // out): a name outside plain ASCII letters, digits and punctuation makes
  // its block touch every other.
  bool foldCase = false;
};

// For each block (names[j]: the names block j writes), the earlier blocks it
// touches, in increasing order: block j writes only after all of them have
// finished.
std::vector<std::vector<uint32_t>> EarlierBlocksTouched(const std::vector<std::vector<std::string>>& names,
                                                        const NameRules& rules);

}  // namespace nza
