// TES_ASSERT: the engine's invariants, checked where they are relied on.
//
// An invariant a header states (one free-space list per page, a latch released
// by its holder, record counts that match the page bitmaps, keys in order across
// a B-tree split or merge) is asserted at the place whose correctness depends on
// it. The check is active in the debug builds (the sanitizer tree is one) and
// compiled away when NDEBUG is defined (the optimised tree), where the condition
// is not evaluated at all, so it must have no side effect. A failed check prints
// the condition and its place and aborts: an engine whose invariant is broken
// must not write another page.
#pragma once

namespace engine {

[[noreturn]] void TesAssertFailed(const char* condition, const char* file, int line);

}  // namespace engine

#ifdef NDEBUG
// sizeof keeps the names of the condition used without evaluating it.
#define TES_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#else
#define TES_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::engine::TesAssertFailed(#condition, __FILE__, __LINE__))
#endif
