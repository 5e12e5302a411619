// The spreading's kernels with 256-bit vectors, for processors with AVX: the exact wave's and the
// grouped order's. The functions defined between the two marks below, the kernels' templates for
// these lanes among them, are compiled for AVX; everything else, the standard library's headers
// included before, for any processor. Since the lanes are this file's own, nothing compiled here
// for AVX stands in for a function elsewhere, and the kernels are called only where the processor
// has AVX.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif

#include "core/spread/GroupedSweep.h"
#include "core/spread/SpreadWave.h"

namespace {

struct TAvxLanes {
  static __m256d Load(const double* four) { return _mm256_loadu_pd(four); }
  static void Store(double* four, __m256d vector) { _mm256_storeu_pd(four, vector); }
  static __m256d Add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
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

template <int Count>
void SweepUnitAvx(const grouped_wave::TSweep& sweep, const grouped_wave::TUnit& unit,
                  grouped_wave::TScratch& scratch) {
  grouped_wave::SweepUnit<TAvxLanes, Count>(sweep, unit, scratch);
}

template <int Count>
void ApplyUnitAvx(const grouped_wave::TUnit& unit, const grouped_wave::TIncoming* begin,
                  const grouped_wave::TIncoming* end, const std::pair<int32_t, int32_t>* points,
                  grouped_wave::TPairPlaces places, const uint32_t* masks,
                  const spread_wave::TLanes* values, const grouped_wave::TMemberPairs& pairs) {
  grouped_wave::ApplyUnit<TAvxLanes, Count>(unit, begin, end, points, places, masks, values, pairs);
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

extern const grouped_wave::TKernel kAvxGroupedKernel;
const grouped_wave::TKernel kAvxGroupedKernel = {
    {&SweepUnitAvx<1>, &SweepUnitAvx<2>, &SweepUnitAvx<3>, &SweepUnitAvx<4>, &SweepUnitAvx<5>,
     &SweepUnitAvx<6>, &SweepUnitAvx<7>, &SweepUnitAvx<8>},
    {&ApplyUnitAvx<1>, &ApplyUnitAvx<2>, &ApplyUnitAvx<3>, &ApplyUnitAvx<4>, &ApplyUnitAvx<5>,
     &ApplyUnitAvx<6>, &ApplyUnitAvx<7>, &ApplyUnitAvx<8>}};
