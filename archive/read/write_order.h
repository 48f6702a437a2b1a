// Which blocks of one extraction may write their files at the same time.
// Each block's files are given by their stored names (below the output
// directory); two blocks touch each other when one writes a path that the
// other writes too, or a path above or below one of the other's, since the
// later block's files must then meet what the earlier one left, as they do
// when the blocks are extracted one after another. Names are compared as the
// file system compares them, and where that cannot be told for sure (names
// folded by a file system that ignores case) the block touches every other.
//
// Waiting is passed on: a block waits only until the blocks it waits for are
// done, and those waited for theirs. So a block is given, per path it writes,
// only the latest earlier block that writes it (and of the blocks below it,
// those since that one), never every earlier one: what is kept and handed out
// grows with the names, whatever the archive repeats.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The blocks of one run, given one after another in archive order.
class WriteOrder {
 public:
  explicit WriteOrder(const NameRules& rules) : rules_(rules) {}

  // The next block (numbered from 0 in the order of the calls) writes these
  // names: the earlier blocks it must wait for, in increasing order.
  std::vector<uint32_t> Add(const std::vector<std::string>& names);

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <typename T>
  using PathMap = std::unordered_map<std::string, T, Hash, std::equal_to<>>;

  NameRules rules_;
  uint32_t count_ = 0;
  // The latest block that writes each path.
  PathMap<uint32_t> writer_;
  // For each directory path: the blocks that wrote below it since the latest
  // block that wrote the path itself.
  PathMap<std::vector<uint32_t>> below_;
  // The latest block that touches every other, and the blocks since it.
  bool anyTouchesAll_ = false;
  uint32_t touchesAll_ = 0;
  std::vector<uint32_t> sinceTouchesAll_;
};

// For each block (names[j]: the names block j writes), the earlier blocks it
// waits for (WriteOrder::Add), in increasing order.
std::vector<std::vector<uint32_t>> EarlierBlocksTouched(const std::vector<std::vector<std::string>>& names,
                                                        const NameRules& rules);

}  // namespace nza
