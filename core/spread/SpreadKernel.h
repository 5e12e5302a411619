#pragma once

// The kernels of the spreading wave, one per instruction set, and the wave that runs one; and the
// kernels of the grouped order's waves (GroupedSweep.h).

#include <functional>

#include "core/spread/GroupedSweep.h"
#include "core/spread/SpreadWave.h"

namespace spread_wave {

// The kernel of plain lanes (any processor), and the best one this processor runs.
const TKernel& PlainKernel();
const TKernel& BestKernel();
const grouped_wave::TKernel& PlainGroupedKernel();
const grouped_wave::TKernel& BestGroupedKernel();

// The wave with Kernel: every active pair in order, spread on the vectors that hold its lanes.
// GoOn() is asked before the pairs of each first phrase; when it says no, the wave is left
// unfinished and Spread returns false.
bool Spread(const TWave& wave, const TKernel& kernel, const std::function<bool()>& goOn);

}  // namespace spread_wave
