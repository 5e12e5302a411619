#pragma once

// The kernels of the spreading wave, one per instruction set, and the wave that runs one.

#include "SpreadWave.h"

namespace spread_wave {

// The kernel of plain lanes (any processor), and the best one this processor runs.
const TKernel& PlainKernel();
const TKernel& BestKernel();

// The wave with Kernel: every active pair in order, spread on the vectors that hold its lanes.
void Spread(const TWave& wave, const TKernel& kernel);

}  // namespace spread_wave
