// The spreading wave with 256-bit vectors, for processors with AVX. The functions defined between
// the two marks below, the kernel's templates for these lanes among them, are compiled for AVX;
// everything else, the standard library's headers included before, for any processor. Since the
// lanes are this file's own, nothing compiled here for AVX stands in for a function elsewhere, and
// the kernel is called only where the processor has AVX.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif

#include "SpreadWave.h"

namespace {

struct TAvxLanes {
  static __m256d Load(const double* four) { return _mm256_loadu_pd(four); }
  static __m256d Multiply(double share, __m256d values) {
    return _mm256_mul_pd(_mm256_set1_pd(share), values);
  }
  static void AddTo(double* four, __m256d addend) {
    _mm256_store_pd(four, _mm256_add_pd(_mm256_load_pd(four), addend));
  }
};

template <int Count>
void SpreadSourceAvx(const spread_wave::TWave& wave, const spread_wave::TActive& source,
                     const double* values, uint32_t firstVector) {
  spread_wave::SpreadSource<TAvxLanes, Count>(wave, source, values, firstVector);
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

extern const spread_wave::TKernel kAvxKernel;
const spread_wave::TKernel kAvxKernel = {
    &SpreadSourceAvx<1>, &SpreadSourceAvx<2>, &SpreadSourceAvx<3>, &SpreadSourceAvx<4>,
    &SpreadSourceAvx<5>, &SpreadSourceAvx<6>, &SpreadSourceAvx<7>, &SpreadSourceAvx<8>};
