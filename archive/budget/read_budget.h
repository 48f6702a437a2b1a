// How much of what an archive describes a reading run keeps in memory at
// once. An archive of a few MB can describe gigabytes of names (each coded
// name takes its start from the one before) or of links kept for the end of
// the run; these budgets bound them, whatever the archive says, by a share of
// the machine's memory like the engines' share (thread_budget.h).
#pragma once

#include <cstdint>

namespace nza {

// The decoded names of one block (and those of all blocks the extracting
// workers hold) together take at most this many bytes, counted as their
// characters plus a fixed cost per name (format/block_walk.h). Beyond it the
// block is not read: kErrNoMemory ("out of memory").
uint64_t NameBudgetBytes();
// The links (name and target) and directories an extraction keeps to make or
// set at the end of the run, counted the same way (name and link target).
// Beyond it, a link or directory is not kept (a warning names it).
uint64_t KeptEntriesBudgetBytes();

// The budgets from the physical memory (0: unknown): 1/512 of it, at least
// 16 MB and at most 1 GB (48 MB on a machine of 24 GB).
uint64_t ReadBudgetFor(uint64_t physicalBytes);

}  // namespace nza
