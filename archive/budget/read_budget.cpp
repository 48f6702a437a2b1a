#include "archive/budget/read_budget.h"

#include <algorithm>

#include "platform/platform.h"

namespace nza {

namespace {

// A thirty-second of the memory: a block of several million ordinary names
// (a whole system's tree) still reads on a machine of a few GB, while an
// archive that codes long names in a few bytes each stops at the budget
// instead of taking the machine.
constexpr uint64_t kShareDivisor = 32;
constexpr uint64_t kLeast = uint64_t{64} << 20;
constexpr uint64_t kMost = uint64_t{4} << 30;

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
