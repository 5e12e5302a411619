/*
 * Fills the chain fields of a projection matrix by plain maxima, first over the cells strictly
 * above and to the left, then over those strictly below and to the right. The passes feed each
 * other, which fixes their order: Before and After add up to Through, the weighted passes read
 * Through, and Score joins both weighted sums.
 */
#pragma once

#include <algorithm>

#include "core/ProjectionMatrix.h"

// The chains of the projection matrix computed literally: every cell looks at its whole
// rectangle, at a cost of rows^2 x cols^2 a pass. The reference for ComputeChains.
inline void ComputeChainsLiterally(TProjectionMatrix& m) {
  const int32_t rows = m.Rows();
  const int32_t cols = m.Cols();
  const auto match = [&](int32_t i, int32_t j, int32_t weight) {
    return m(i, j).Match ? weight : 0;
  };
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j) {
      int32_t best = 0;
      for (int32_t b = 0; b < i; ++b)
        for (int32_t d = 0; d < j; ++d) best = std::max(best, m(b, d).Before + match(b, d, 1));
      m(i, j).Before = best;
    }
  // Runs from the last cell back, so that every After it reads is final.
  for (int32_t i = rows - 1; i >= 0; --i)
    for (int32_t j = cols - 1; j >= 0; --j) {
      int32_t best = 0;
      for (int32_t b = i + 1; b < rows; ++b)
        for (int32_t d = j + 1; d < cols; ++d)
          best = std::max(best, m(b, d).After + match(b, d, 1));
      m(i, j).After = best;
    }
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j) m(i, j).Through = m(i, j).Before + m(i, j).After;
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j) {
      int32_t best = 0;
      for (int32_t b = 0; b < i; ++b)
        for (int32_t d = 0; d < j; ++d)
          best = std::max(best, m(b, d).WeightedBefore + match(b, d, 100) + m(b, d).Through);
      m(i, j).WeightedBefore = best;
    }
  for (int32_t i = rows - 1; i >= 0; --i)
    for (int32_t j = cols - 1; j >= 0; --j) {
      int32_t best = 0;
      for (int32_t b = i + 1; b < rows; ++b)
        for (int32_t d = j + 1; d < cols; ++d)
          best = std::max(best, m(b, d).WeightedAfter + match(b, d, 100) + m(b, d).Through);
      m(i, j).WeightedAfter = best;
    }
  // With matches just on the diagonal of a 2x2 matrix, WeightedBefore of (1, 1) is 0 + 100 + 1 =
  // 101, and both matched cells score 201.
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j)
      m(i, j).Score = m(i, j).WeightedBefore + m(i, j).WeightedAfter + match(i, j, 100);
}
