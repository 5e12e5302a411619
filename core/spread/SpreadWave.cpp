// The kernels of the plain lanes, which every processor runs; the list of the kernels compiled in,
// with the one look at what this processor runs (SpreadKernel.h); and the exact order's wave.

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/spread/SpreadKernel.h"

namespace spread_wave {

namespace {

// Walks one wave's active pairs in order and hands each to a kernel, a table of functions with one
// entry per count of vectors. The kernels' loops are templates shared with the AVX kernels; the
// plain ones differ only in doing the lane operations one lane at a time. ChooseKernel picks a
// table by name or by what the processor runs, and Spread indexes it anew for each pair, by the
// span of vectors that its active lanes cover.
struct TPlainLanes {
  struct TVector {
    double Lane[kVectorLanes];
  };
  static TVector Load(const double* four) {
    TVector vector;
    for (int l = 0; l < kVectorLanes; ++l) vector.Lane[l] = four[l];
    return vector;
  }
  static void Store(double* four, const TVector& vector) {
    for (int l = 0; l < kVectorLanes; ++l) four[l] = vector.Lane[l];
  }
  static TVector Multiply(double share, const TVector& values) {
    TVector vector;
    for (int l = 0; l < kVectorLanes; ++l) vector.Lane[l] = share * values.Lane[l];
    return vector;
  }
  static TVector Add(const TVector& a, const TVector& b) {
    TVector vector;
    for (int l = 0; l < kVectorLanes; ++l) vector.Lane[l] = a.Lane[l] + b.Lane[l];
    return vector;
  }
  static void AddTo(double* four, const TVector& addend) {
    for (int l = 0; l < kVectorLanes; ++l) four[l] = four[l] + addend.Lane[l];
  }
};

template <int Count>
void SpreadSourcePlain(const TWave& wave, const TActive& source, const double* values,
                       uint32_t firstVector) {
  SpreadSource<TPlainLanes, Count>(wave, source, values, firstVector);
}

// The entry at index i spreads i + 1 vectors, so callers index with the count less one.
constexpr TKernel kPlainKernel = {
    &SpreadSourcePlain<1>, &SpreadSourcePlain<2>, &SpreadSourcePlain<3>, &SpreadSourcePlain<4>,
    &SpreadSourcePlain<5>, &SpreadSourcePlain<6>, &SpreadSourcePlain<7>, &SpreadSourcePlain<8>};

template <int Count>
void SweepUnitPlain(const grouped_wave::TSweep& sweep, const grouped_wave::TUnit& unit,
                    grouped_wave::TScratch& scratch) {
  grouped_wave::SweepUnit<TPlainLanes, Count>(sweep, unit, scratch);
}

template <int Count>
void ApplyUnitPlain(const grouped_wave::TUnit& unit, const grouped_wave::TIncoming* begin,
                    const grouped_wave::TIncoming* end, const std::pair<int32_t, int32_t>* points,
                    grouped_wave::TPairPlaces places, const uint32_t* masks, const TLanes* values,
                    const grouped_wave::TMemberPairs& pairs) {
  grouped_wave::ApplyUnit<TPlainLanes, Count>(unit, begin, end, points, places, masks, values,
                                              pairs);
}

constexpr grouped_wave::TKernel kPlainGroupedKernel = {
    {&SweepUnitPlain<1>, &SweepUnitPlain<2>, &SweepUnitPlain<3>, &SweepUnitPlain<4>,
     &SweepUnitPlain<5>, &SweepUnitPlain<6>, &SweepUnitPlain<7>, &SweepUnitPlain<8>},
    {&ApplyUnitPlain<1>, &ApplyUnitPlain<2>, &ApplyUnitPlain<3>, &ApplyUnitPlain<4>,
     &ApplyUnitPlain<5>, &ApplyUnitPlain<6>, &ApplyUnitPlain<7>, &ApplyUnitPlain<8>}};

}  // namespace

}  // namespace spread_wave

#if defined(__x86_64__) || defined(__i386__)
// Declared outside the namespaces, as they are defined: both declarations must name the same
// global object to link.
extern const spread_wave::TKernel kAvxKernel;
extern const grouped_wave::TKernel kAvxGroupedKernel;
#endif

namespace spread_wave {

std::span<const TNamedKernel> AvailableKernels() {
  // Built once, at the first call, so the processor is asked once and the returned span stays
  // valid.
  static const TNamedKernel kernels[] = {
    {"plain", true, kPlainKernel, kPlainGroupedKernel},
#if defined(__x86_64__) || defined(__i386__)
    {"avx", __builtin_cpu_supports("avx") != 0, kAvxKernel, kAvxGroupedKernel},
#endif
  };
  return kernels;
}

const TNamedKernel& ChooseKernel(std::string_view name) {
  const std::span<const TNamedKernel> kernels = AvailableKernels();
  // Without a name the last entry that the processor runs wins, so the table goes from the least
  // preferred to the most. The plain entry is marked as running everywhere, so the search finds
  // one.
  if (name.empty())
    return *std::find_if(kernels.rbegin(), kernels.rend(),
                         [](const TNamedKernel& kernel) { return kernel.ProcessorRuns; });
  for (const TNamedKernel& kernel : kernels) {
    if (kernel.Name != name) continue;
    if (!kernel.ProcessorRuns)
      throw std::invalid_argument("This processor does not run the spreading kernel \"" +
                                  std::string(name) + "\"");
    return kernel;
  }
  throw std::invalid_argument("No spreading kernel is named \"" + std::string(name) + "\"");
}

// Returns false as soon as goOn refuses; the shares added until then stay in the activities.
bool Spread(const TWave& wave, const TKernel& kernel, const std::function<bool()>& goOn) {
  const size_t stride = wave.Vectors * kVectorLanes;
  for (uint32_t m = 0; m < wave.Members; ++m) wave.Next[m] = 0;
  for (int32_t first = 0; first < wave.Phrases; ++first) {
    if (!goOn()) return false;
    // Merges the members' lists into one order by first and then second phrase, however the
    // columns are dealt. Each list is in that order itself, so comparing its head is enough; a
    // head out of order would never match and would block the rest of its list.
    for (int32_t second = first; second < wave.Phrases; ++second) {
      const uint32_t member = wave.ColumnMember[second];
      const TActiveList& list = wave.Lists[member];
      const uint32_t a = wave.Next[member];
      if (a == list.Count) continue;
      const TActive& source = list.Active[a];
      if (source.First != first || source.Second != second) continue;
      wave.Next[member] = a + 1;
      // The mask must not be zero, for which these bit counts are undefined. With lanes 5 and 8
      // active, firstVector is 1 and endVector 3, so kernel[1] spreads two vectors.
      const uint32_t firstVector = static_cast<uint32_t>(__builtin_ctz(source.Mask)) / kVectorLanes;
      const uint32_t endVector =
          (31 - static_cast<uint32_t>(__builtin_clz(source.Mask))) / kVectorLanes + 1;
      // The values passed begin at the pair's lane 0; the kernel itself skips to firstVector.
      kernel[endVector - firstVector - 1](wave, source, list.Values + a * stride, firstVector);
    }
  }
  return true;
}

}  // namespace spread_wave
