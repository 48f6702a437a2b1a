#include "archive/group_cutting.h"

#include <algorithm>

namespace nza {

std::vector<FileGroup> CutGroups(const std::vector<uint64_t>& sizes, unsigned threads, const GroupingRule& rule) {
  std::vector<FileGroup> groups;
  if (sizes.empty()) return groups;
  uint64_t totalWeight = 0;
  for (uint64_t size : sizes) totalWeight += size + rule.perFileWeight;
  const uint64_t wanted = threads <= 1 ? 1 : static_cast<uint64_t>(threads) * std::max<uint32_t>(rule.groupsPerThread, 1);
  const uint64_t target = std::max<uint64_t>({rule.minGroupBytes, (totalWeight + wanted - 1) / wanted, 1});

  FileGroup current;
  uint64_t weight = 0;
  const auto close = [&](size_t end) {
    current.end = end;
    groups.push_back(current);
    current = FileGroup();
    current.first = end;
    weight = 0;
  };
  for (size_t i = 0; i < sizes.size(); ++i) {
    const uint64_t w = sizes[i] + rule.perFileWeight;
    // A file that would carry the group further past the target than the
    // group now falls short of it starts the next group instead.
    if (weight >= rule.minGroupBytes && weight + w > target && weight + w - target > target - weight) close(i);
    current.bytes += sizes[i];
    weight += w;
    if (weight >= target) close(i + 1);
  }
  if (current.first < sizes.size()) {
    if (weight < rule.minGroupBytes && !groups.empty()) {
      groups.back().end = sizes.size();  // too small for a block of its own
      groups.back().bytes += current.bytes;
    } else {
      close(sizes.size());
    }
  }
  return groups;
}

}  // namespace nza
