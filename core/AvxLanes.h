#pragma once

// The operations on four lanes of a pair's activities with 256-bit vectors: included only by the
// files that are compiled for processors with AVX, and called only where the processor has it.

#include <immintrin.h>

namespace spread_wave {

struct TAvxLanes {
  static __m256d Load(const double* four) { return _mm256_loadu_pd(four); }
  static void Store(double* four, __m256d vector) { _mm256_storeu_pd(four, vector); }
  static __m256d Multiply(double share, __m256d values) {
    return _mm256_mul_pd(_mm256_set1_pd(share), values);
  }
  static __m256d Add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
  static void AddTo(double* four, __m256d addend) {
    _mm256_store_pd(four, _mm256_add_pd(_mm256_load_pd(four), addend));
  }
};

}  // namespace spread_wave
