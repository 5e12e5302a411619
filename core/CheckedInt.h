/*
 * Adds and multiplies through compiler builtins that report when the exact result does not fit
 * int32_t, whereupon one shared helper throws std::overflow_error instead of returning.
 */
#pragma once

#include <cstdint>
#include <stdexcept>

// 32-bit integer arithmetic that raises instead of wrapping around.

[[noreturn]] inline void ThrowIntegerOverflow() {
  throw std::overflow_error("Integer overflow");
}

inline int32_t CheckedAdd(int32_t a, int32_t b) {
  int32_t sum;
  if (__builtin_add_overflow(a, b, &sum)) ThrowIntegerOverflow();
  return sum;
}

inline int32_t CheckedMul(int32_t a, int32_t b) {
  int32_t product;
  if (__builtin_mul_overflow(a, b, &product)) ThrowIntegerOverflow();
  return product;
}
