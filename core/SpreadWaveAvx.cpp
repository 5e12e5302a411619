// The spreading wave with 256-bit vectors: this file alone is compiled for processors with AVX and
// is called only where the processor has it.

#include "AvxLanes.h"
#include "SpreadWave.h"

void SpreadWaveAvx(const spread_wave::TWave& wave) {
  spread_wave::Spread<spread_wave::TAvxLanes>(wave);
}
