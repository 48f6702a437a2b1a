#include "archive/write/group_cutting.h"

#include <algorithm>
#include <utility>

#include "common/assertions.h"

namespace nza {

namespace {

struct Prefix {
  std::vector<uint64_t> bytes;  // size weight of the files before file i (for the minimum)
  std::vector<uint64_t> work;   // their work (for the balance)
  // Their extraction work, scaled so that all files' equals all their work
  // (empty when not given): a group's share of either must be small.
  std::vector<uint64_t> decode;
};

struct Plan {
  const Prefix& before;
  const std::vector<uint64_t>& shared;
  const GroupingRule& rule;
  uint64_t limit;  // on what a cut may lose

  size_t Files() const { return before.work.size() - 1; }
  bool MayCut(size_t start, size_t b) const {
    return b > start && b < Files() && (shared.empty() || shared[b] <= limit) &&
           before.bytes[b] - before.bytes[start] >= rule.minGroupBytes;
  }
  // The larger of a group's work and its scaled extraction work.
  uint64_t Work(size_t from, size_t to) const {
    const uint64_t work = before.work[to] - before.work[from];
    return before.decode.empty() ? work : std::max(work, before.decode[to] - before.decode[from]);
  }

  // Whether the files from start on fit in groups groups of at most most
  // work each (each cut at the furthest boundary it may take).
  bool Fits(size_t start, uint64_t groups, uint64_t most) const {
    const size_t n = Files();
    for (; Work(start, n) > most; --groups) {
      if (groups <= 1) return false;
      size_t pick = start;
      for (size_t b = start + 1; b < n && Work(start, b) <= most; ++b) {
        if (MayCut(start, b)) pick = b;
      }
      if (pick == start) return false;
      start = pick;
    }
    return true;
  }

  // The least work per group that count groups can reach.
  uint64_t Least(uint64_t count) const {
    const size_t n = Files();
    uint64_t lo = Work(0, n) / count, hi = Work(0, n);
    for (size_t i = 0; i < n; ++i) lo = std::max(lo, Work(i, i + 1));
    lo = std::min(lo, hi);
    while (lo < hi) {
      const uint64_t mid = lo + (hi - lo) / 2;
      if (Fits(0, count, mid)) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  }

  // Cuts (0 and the file count included) into at most count groups of at
  // most most work each: each cut at the boundary nearest to an equal share
  // of the work left that still lets the rest fit, until the rest fits in
  // one group.
  std::vector<size_t> Cuts(uint64_t count, uint64_t most) const {
    const size_t n = Files();
    std::vector<size_t> cuts = {0};
    size_t start = 0;
    // No more groups than the bound needs: a block more costs size.
    for (uint64_t left = count; left > 1 && Work(start, n) > most; --left) {
      // (The target shares the work; the extraction work is kept within
      // the bound by the options.)
      const uint64_t target = before.work[start] + (before.work[n] - before.work[start]) / left;
      std::vector<size_t> options;  // the boundaries this cut may take, in order
      for (size_t b = start + 1; b < n && Work(start, b) <= most; ++b) {
        if (MayCut(start, b)) options.push_back(b);
      }
      // The rest fits more easily the later the cut: the first option that
      // lets it fit, by halving, then the nearest to the target from there.
      size_t lo = 0, hi = options.size();
      while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (Fits(options[mid], left - 1, most)) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      size_t pick = n;
      if (lo < options.size()) {
        size_t at = static_cast<size_t>(
            std::lower_bound(options.begin() + static_cast<ptrdiff_t>(lo), options.end(), target,
                             [&](size_t b, uint64_t t) { return before.work[b] < t; }) -
            options.begin());
        if (at == options.size() || (at > lo && target - before.work[options[at - 1]] <= before.work[options[at]] - target)) {
          --at;
        }
        // (Minimum sizes and limits can make fitting not quite monotone.)
        while (at < options.size() && !Fits(options[at], left - 1, most)) ++at;
        if (at < options.size()) pick = options[at];
      }
      if (pick == n) break;  // the rest fits in one group
      cuts.push_back(pick);
      start = pick;
    }
    cuts.push_back(n);
    return cuts;
  }
};

// One group per thread where the first and the last group go to one
// thread, as if the list were a ring cut into threads arcs: a slow file near
// the end then need not leave the last group short. Every arc holds at
// least the minimum, each of the two parts of the arc that wraps at least
// a quarter of it. The work bounds the arcs; the extraction work, with its
// own bound, each block (as extracted, one block more than threads).
struct Ring {
  const Plan& plan;
  uint64_t decodeCap;           // on each block's extraction work (scaled)
  std::vector<size_t> allowed;  // the boundaries a cut may take under the limit, in order

  Ring(const Plan& p, uint64_t cap) : plan(p), decodeCap(cap) {
    for (size_t b = 1; b < plan.Files(); ++b) {
      if (plan.shared.empty() || plan.shared[b] <= plan.limit) allowed.push_back(b);
    }
  }
  uint64_t Bytes(size_t from, size_t to) const { return plan.before.bytes[to] - plan.before.bytes[from]; }
  uint64_t Part() const { return plan.rule.minGroupBytes / 4; }
  // The first allowed boundary past most of prefix from start.
  std::vector<size_t>::const_iterator Reach(const std::vector<uint64_t>& prefix, size_t start, uint64_t most) const {
    const uint64_t reach = prefix[start] + most;
    return std::upper_bound(allowed.begin(), allowed.end(), reach,
                            [&](uint64_t w, size_t b) { return w < prefix[b]; });
  }

  // The furthest boundary after start that a group of at most most work
  // from start may end at (start: none).
  size_t Furthest(size_t start, uint64_t most) const {
    auto it = Reach(plan.before.work, start, most);
    if (!plan.before.decode.empty()) it = std::min(it, Reach(plan.before.decode, start, decodeCap));
    if (it == allowed.begin()) return start;
    const size_t b = *--it;
    return b > start && Bytes(start, b) >= plan.rule.minGroupBytes ? b : start;
  }

  uint64_t Decode(size_t from, size_t to) const {
    return plan.before.decode.empty() ? 0 : plan.before.decode[to] - plan.before.decode[from];
  }
  // Whether files [start, n) and [0, wrap) fit on one thread: their work
  // together, their extraction work each (they are two blocks).
  bool PairFits(size_t start, size_t wrap, uint64_t most) const {
    const size_t n = plan.Files();
    return plan.before.work[n] - plan.before.work[start] + plan.before.work[wrap] <= most &&
           Decode(start, n) <= decodeCap && Decode(0, wrap) <= decodeCap;
  }

  // The cuts after wrap (wrap and the file count included) of threads arcs
  // of at most most work each, the last arc ending with files [0, wrap);
  // empty when there are none. Extracted, the blocks are one more than the
  // threads: the two that extract fastest must fit on one thread too.
  std::vector<size_t> Cuts(size_t wrap, unsigned threads, uint64_t most) const {
    const size_t n = plan.Files();
    std::vector<size_t> cuts = {wrap};
    size_t start = wrap;
    for (unsigned k = 1; k < threads && !PairFits(start, wrap, most); ++k) {
      const size_t pick = Furthest(start, most);
      if (pick == start) return {};
      cuts.push_back(start = pick);
    }
    if (!PairFits(start, wrap, most) || Bytes(start, n) < Part() ||
        Bytes(start, n) + Bytes(0, wrap) < plan.rule.minGroupBytes || cuts.size() < 2) {
      return {};
    }
    cuts.push_back(n);
    if (!plan.before.decode.empty()) {
      std::vector<uint64_t> decode = {Decode(0, wrap)};
      for (size_t c = 0; c + 1 < cuts.size(); ++c) decode.push_back(Decode(cuts[c], cuts[c + 1]));
      std::sort(decode.begin(), decode.end());
      if (decode[0] + decode[1] > decodeCap) return {};
    }
    return cuts;
  }

  // The least most work per arc over the wrap points tried, and the wrap
  // point that reaches it (0: none fits below above).
  std::pair<uint64_t, size_t> Least(unsigned threads, uint64_t above) const {
    std::vector<size_t> wraps;
    for (size_t b : allowed) {
      if (plan.before.work[b] >= above) break;
      if (Bytes(0, b) >= Part()) wraps.push_back(b);
    }
    // At most 64 wrap points, spread evenly over those possible.
    constexpr size_t kTries = 64;
    std::pair<uint64_t, size_t> best = {above, 0};
    for (size_t t = 0; t < std::min(kTries, wraps.size()); ++t) {
      const size_t wrap = wraps[wraps.size() <= kTries ? t : t * (wraps.size() - 1) / (kTries - 1)];
      if (Cuts(wrap, threads, best.first - 1).empty()) continue;
      uint64_t lo = plan.before.work[plan.Files()] / threads, hi = best.first - 1;
      while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (Cuts(wrap, threads, mid).empty()) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      best = {lo, wrap};
    }
    return best;
  }
};

// The groups between cuts, as they are.
std::vector<FileGroup> Groups(const std::vector<uint64_t>& sizes, const Prefix& before, const std::vector<size_t>& cuts) {
  std::vector<FileGroup> groups;
  for (size_t c = 0; c + 1 < cuts.size(); ++c) {
    FileGroup g;
    g.first = cuts[c];
    g.end = cuts[c + 1];
    for (size_t i = g.first; i < g.end; ++i) g.bytes += sizes[i];
    g.work = before.work[g.end] - before.work[g.first];
    groups.push_back(g);
  }
  return groups;
}

}  // namespace

std::vector<FileGroup> CutGroups(const std::vector<uint64_t>& sizes, unsigned threads, const GroupingRule& rule,
                                 const std::vector<uint64_t>& work, const std::vector<uint64_t>& shared,
                                 const std::vector<uint64_t>& decode) {
  std::vector<FileGroup> groups;
  const size_t n = sizes.size();
  if (n == 0) return groups;
  NZA_ASSERT(work.empty() || work.size() == n);
  NZA_ASSERT(shared.empty() || shared.size() >= n);
  NZA_ASSERT(decode.empty() || (decode.size() == n && !work.empty()));
  Prefix before;
  before.bytes.assign(n + 1, 0);
  before.work.assign(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    before.bytes[i + 1] = before.bytes[i] + sizes[i] + rule.perFileWeight;
    before.work[i + 1] = before.work[i] + (work.empty() ? sizes[i] + rule.perFileWeight : work[i]);
  }
  if (!decode.empty()) {
    uint64_t all = 0;
    for (uint64_t d : decode) all += d;
    if (all > 0) {
      // In the unit of the work: each file's part of all extraction work
      // times all work (in floating point: the product can pass 2^64).
      const double scale = static_cast<double>(before.work[n]) / static_cast<double>(all);
      before.decode.assign(n + 1, 0);
      double running = 0;
      for (size_t i = 0; i < n; ++i) {
        running += static_cast<double>(decode[i]) * scale;
        before.decode[i + 1] = std::max(before.decode[i], static_cast<uint64_t>(running));
      }
    }
  }
  const uint64_t wanted = threads <= 1 ? 1 : static_cast<uint64_t>(threads) * std::max<uint32_t>(rule.groupsPerThread, 1);
  const uint64_t fit = rule.minGroupBytes > 0 ? before.bytes[n] / rule.minGroupBytes : wanted;
  uint64_t count = std::max<uint64_t>(1, std::min(wanted, fit));
  // Fewer groups than wanted but more than threads: a multiple of the
  // threads, so that no thread is left with one group more at the end.
  if (threads > 1 && count > threads && count < wanted) count -= count % threads;

  // The least work per group that whole files allow; then the lowest limit
  // on what a cut may lose that stays within the tolerance of it.
  std::vector<size_t> cuts = {0, n};
  if (count > 1 && before.work[n] > 0) {
    const std::vector<uint64_t> none;
    const uint64_t best = Plan{before, none, rule, 0}.Least(count);
    const uint64_t within = best + best / 100 * rule.tolerance;
    uint64_t most = best, limit = 0;
    if (!shared.empty()) {
      // Beyond the largest possible loss every boundary is allowed.
      for (limit = rule.sharedStep;; limit *= 4) {
        if (limit > before.bytes[n]) limit = UINT64_MAX;
        most = Plan{before, shared, rule, limit}.Least(count);
        if (most <= within || limit == UINT64_MAX) break;
      }
    }
    const Plan plan{before, shared.empty() ? none : shared, rule, limit};
    cuts = plan.Cuts(count, most);

    // One group per thread: a ring is taken when its work beats the row's
    // by more than the tolerance (it costs a block more), its extraction
    // within the tolerance of the row's bound.
    if (rule.ring && count == threads) {
      uint64_t rowWork = 0, rowBound = 0;
      for (size_t c = 0; c + 1 < cuts.size(); ++c) {
        rowWork = std::max(rowWork, before.work[cuts[c + 1]] - before.work[cuts[c]]);
        rowBound = std::max(rowBound, plan.Work(cuts[c], cuts[c + 1]));
      }
      const uint64_t beat = rowWork - rowWork / 100 * rule.tolerance;
      rowBound += rowBound / 100 * rule.tolerance;
      const std::pair<uint64_t, size_t> ringBest = Ring(Plan{before, none, rule, 0}, rowBound).Least(threads, beat);
      if (ringBest.second != 0) {
        const uint64_t ringWithin = ringBest.first + ringBest.first / 100 * rule.tolerance;
        for (uint64_t ringLimit = shared.empty() ? UINT64_MAX : rule.sharedStep; ringLimit <= (shared.empty() ? UINT64_MAX : limit); ringLimit *= 4) {
          if (ringLimit > before.bytes[n]) ringLimit = UINT64_MAX;
          const Plan ringPlan{before, shared.empty() || ringLimit == UINT64_MAX ? none : shared, rule, ringLimit};
          const Ring ring(ringPlan, rowBound);
          const std::pair<uint64_t, size_t> at = ring.Least(threads, beat);
          if (at.second != 0 && at.first <= ringWithin) {
            std::vector<size_t> ringCuts = ring.Cuts(at.second, threads, at.first);
            NZA_ASSERT(!ringCuts.empty());
            ringCuts.insert(ringCuts.begin(), 0);
            return Groups(sizes, before, ringCuts);
          }
          if (ringLimit == UINT64_MAX) break;
        }
      }
    }
  }

  for (const FileGroup& g : Groups(sizes, before, cuts)) {
    const uint64_t weight = before.bytes[g.end] - before.bytes[g.first];
    // A group too small for a block of its own joins the one before it.
    if (!groups.empty() && weight < rule.minGroupBytes) {
      groups.back().end = g.end;
      groups.back().bytes += g.bytes;
      groups.back().work += g.work;
    } else {
      groups.push_back(g);
    }
  }
  return groups;
}

}  // namespace nza
