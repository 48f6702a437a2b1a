#include "archive/group_cutting.h"

#include <algorithm>

namespace nza {

std::vector<FileGroup> CutGroups(const std::vector<uint64_t>& sizes, unsigned threads, const GroupingRule& rule,
                                 const std::vector<bool>& kindStarts) {
  std::vector<FileGroup> groups;
  const size_t n = sizes.size();
  if (n == 0) return groups;
  // before[i]: the weight of the files before file i.
  std::vector<uint64_t> before(n + 1, 0);
  for (size_t i = 0; i < n; ++i) before[i + 1] = before[i] + sizes[i] + rule.perFileWeight;
  const uint64_t total = before[n];
  const uint64_t wanted = threads <= 1 ? 1 : static_cast<uint64_t>(threads) * std::max<uint32_t>(rule.groupsPerThread, 1);
  const uint64_t fit = rule.minGroupBytes > 0 ? total / rule.minGroupBytes : wanted;
  uint64_t count = std::max<uint64_t>(1, std::min(wanted, fit));
  // Fewer groups than wanted but more than threads: a multiple of the
  // threads, so that no thread is left with one group more at the end.
  if (threads > 1 && count > threads && count < wanted) count -= count % threads;

  // One cut near each j/count of the weight: at the start of a new kind of
  // file when one lies close enough, else at the nearest file boundary.
  std::vector<size_t> cuts = {0};
  const uint64_t slack = total / count * rule.kindReach / 100;
  for (uint64_t j = 1; j < count; ++j) {
    const uint64_t ideal = total / count * j + total % count * j / count;
    const size_t at = static_cast<size_t>(std::lower_bound(before.begin(), before.end(), ideal) - before.begin());
    const auto distance = [&](size_t b) { return before[b] > ideal ? before[b] - ideal : ideal - before[b]; };
    size_t best = at;
    if (at > 1 && (at >= n || distance(at - 1) <= distance(at))) best = at - 1;
    if (!kindStarts.empty()) {
      size_t kind = 0;
      for (size_t b = at; b < n && before[b] <= ideal + slack; ++b) {
        if (kindStarts[b]) {
          kind = b;
          break;
        }
      }
      for (size_t b = std::min(at, n); b > 1 && before[b - 1] + slack >= ideal; --b) {
        if (kindStarts[b - 1]) {
          if (kind == 0 || distance(b - 1) < distance(kind)) kind = b - 1;
          break;
        }
      }
      // Only where the group before the cut keeps its minimum.
      if (kind != 0 && before[kind] - before[cuts.back()] >= rule.minGroupBytes) best = kind;
    }
    if (best > cuts.back() && best < n) cuts.push_back(best);
  }
  cuts.push_back(n);

  for (size_t c = 0; c + 1 < cuts.size(); ++c) {
    FileGroup g;
    g.first = cuts[c];
    g.end = cuts[c + 1];
    for (size_t i = g.first; i < g.end; ++i) g.bytes += sizes[i];
    const uint64_t weight = before[g.end] - before[g.first];
    // A group too small for a block of its own joins the one before it
    // (the first joins the next, by taking it in).
    if (!groups.empty() && (weight < rule.minGroupBytes ||
                            before[groups.back().end] - before[groups.back().first] < rule.minGroupBytes)) {
      groups.back().end = g.end;
      groups.back().bytes += g.bytes;
    } else {
      groups.push_back(g);
    }
  }
  return groups;
}

}  // namespace nza
