// The grouped summation's kernels with 256-bit vectors: compiled for processors with AVX, and
// called only where the processor has it.

#include "AvxLanes.h"
#include "GroupedSweep.h"

using grouped_wave::TIncoming;

void GroupedSweepAvx(const grouped_wave::TSweep& sweep, const grouped_wave::TUnit& unit,
                     grouped_wave::TScratch& scratch) {
  grouped_wave::Sweep<spread_wave::TAvxLanes>(sweep, unit, scratch);
}

void GroupedApplyAvx(const grouped_wave::TUnit& unit, const TIncoming* begin, const TIncoming* end,
                     const uint32_t* masks, const spread_wave::TLanes* values,
                     const grouped_wave::TMemberPairs& pairs) {
  grouped_wave::Apply<spread_wave::TAvxLanes>(unit, begin, end, masks, values, pairs);
}
