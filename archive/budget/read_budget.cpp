#include "archive/budget/read_budget.h"

#include <algorithm>

#include "platform/platform.h"

namespace nza {

namespace {

constexpr uint64_t kShareDivisor = 512;
constexpr uint64_t kLeast = uint64_t{16} << 20;
constexpr uint64_t kMost = uint64_t{1} << 30;

}  // namespace

uint64_t ReadBudgetFor(uint64_t physicalBytes) {
  if (physicalBytes == 0) return kLeast;
  return std::clamp(physicalBytes / kShareDivisor, kLeast, kMost);
}

uint64_t NameBudgetBytes() {
  static const uint64_t budget = ReadBudgetFor(platform::PhysicalMemoryBytes());
  return budget;
}

uint64_t KeptEntriesBudgetBytes() { return NameBudgetBytes(); }

}  // namespace nza
