// The spreading wave with 256-bit vectors: this file alone is compiled for processors with AVX and
// is called only where the processor has it.

#include <immintrin.h>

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

}  // namespace

void SpreadWaveAvx(const spread_wave::TWave& wave) {
  spread_wave::Spread<TAvxLanes>(wave);
}
