#pragma once

// The kernels of the spreading wave, one per instruction set, as a list of those compiled in, and
// the wave that runs one; and the kernels of the grouped order's waves (GroupedSweep.h).

#include <functional>
#include <span>
#include <string_view>

#include "core/spread/GroupedSweep.h"
#include "core/spread/SpreadWave.h"

namespace spread_wave {

// A kernel of the spreading compiled into the program: its name, whether this processor runs it,
// and its functions for the exact order's wave and for the grouped order's waves.
struct TNamedKernel {
  const char* Name;
  bool ProcessorRuns;
  const TKernel& Exact;
  const grouped_wave::TKernel& Grouped;
};

// The kernels compiled in, from the plain lanes ("plain", which every processor runs) to the
// fastest; the processor is asked which of them it runs once, as the list is made.
std::span<const TNamedKernel> AvailableKernels();
// The kernel named Name, or, for an empty name, the fastest one this processor runs. Throws
// std::invalid_argument for a name the list lacks and for a kernel this processor does not run.
const TNamedKernel& ChooseKernel(std::string_view name);

// The wave with Kernel: every active pair in order, spread on the vectors that hold its lanes.
// GoOn() is asked before the pairs of each first phrase; when it says no, the wave is left
// unfinished and Spread returns false.
bool Spread(const TWave& wave, const TKernel& kernel, const std::function<bool()>& goOn);

}  // namespace spread_wave
