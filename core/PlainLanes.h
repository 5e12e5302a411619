#pragma once

// The operations on four lanes of a pair's activities without vector instructions, for processors
// that lack those the waves are also built for. Every product and sum is one correctly rounded
// operation per lane, as with the vector instructions, so that either gives the same bits.

#include "SpreadWave.h"

namespace spread_wave {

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

}  // namespace spread_wave
