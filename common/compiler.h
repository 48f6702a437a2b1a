// Compiler controls, in one place, applied per function where they are used.
//
// - NZA_HOT_INLINE: a hot helper that must be inlined. The decoders keep their
//   state in registers only while every call that uses it is inlined; one
//   out-of-line call (the compiler's choice in a large loop) moves the whole
//   walk to memory.
// - NZA_NOINLINE: a cold or bulky call kept out of its hot caller, so that the
//   caller's registers stay free.
// - NZA_NO_SLP_VECTORIZE: no straight-line vectorisation in this function.
//   GCC otherwise packs pairs of scalar coder values (interval and code) into
//   one vector register, which puts a round trip through memory on every
//   decoded bit. Clang has no per-function form; CMakeLists.txt passes its
//   flag to the one file that needs it.
// - NZA_UNROLL(n): unroll the next loop n times.
// - NZA_CMOV_ASM: 1 selects between values by conditional moves written out
//   in assembly (x86-64 with GCC or Clang), 0 by masks in portable code. Both
//   give the same results; compilers do not reliably keep selects branch-free
//   on their own. Define it as 0 to build and test the portable form on
//   x86-64 too (CI does).
#pragma once

#ifndef NZA_CMOV_ASM
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define NZA_CMOV_ASM 1
#else
#define NZA_CMOV_ASM 0
#endif
#endif

#if defined(__GNUC__) || defined(__clang__)
#define NZA_HOT_INLINE inline __attribute__((always_inline))
#define NZA_NOINLINE __attribute__((noinline))
#define NZA_PRAGMA(text) _Pragma(#text)
#define NZA_UNROLL(n) NZA_PRAGMA(GCC unroll n)
#elif defined(_MSC_VER)
#define NZA_HOT_INLINE __forceinline
#define NZA_NOINLINE __declspec(noinline)
#define NZA_UNROLL(n)
#else
#define NZA_HOT_INLINE inline
#define NZA_NOINLINE
#define NZA_UNROLL(n)
#endif

#if defined(__GNUC__) && !defined(__clang__)
#define NZA_NO_SLP_VECTORIZE __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define NZA_NO_SLP_VECTORIZE
#endif
