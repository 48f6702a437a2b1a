// NZA_ASSERT(condition): a check of an invariant that the code relies on but
// no input can break (a bound established by an earlier test, a piece that
// never crosses the window end). On in Debug builds, sanitizer and fuzz
// builds (CMake defines NZA_ASSERTIONS=1 for those) and whenever NDEBUG is
// not defined; in Release the condition is not evaluated at all and costs
// nothing. A failed assertion names the condition and its place on standard
// error and aborts.
//
// Failures that input can cause are never assertions: they are reported as
// negative codes (kErrDamaged and the others).
#pragma once

#ifndef NZA_ASSERTIONS
#ifdef NDEBUG
#define NZA_ASSERTIONS 0
#else
#define NZA_ASSERTIONS 1
#endif
#endif

namespace nza {

// Reports the failed condition and aborts. Never returns.
[[noreturn]] void AssertionFailed(const char* condition, const char* file, int line);

}  // namespace nza

#if NZA_ASSERTIONS
#define NZA_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::nza::AssertionFailed(#condition, __FILE__, __LINE__))
#else
// Not evaluated, but still compiled, so the condition cannot rot.
#define NZA_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif
