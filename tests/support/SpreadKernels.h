#pragma once

// Tests that run once on each of the spreading's kernels compiled in (AvailableKernels), each
// instance named by its kernel, so that a run says which kernels it checked; where this processor
// does not run a kernel, its instances are skipped with the kernel's name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/spread/ActivitySpreading.h"
#include "core/spread/SpreadKernel.h"

using TKernelParam = const spread_wave::TNamedKernel*;

// Every kernel compiled in, for testing::ValuesIn.
inline std::vector<TKernelParam> EveryKernel() {
  std::vector<TKernelParam> kernels;
  for (const spread_wave::TNamedKernel& kernel : spread_wave::AvailableKernels())
    kernels.push_back(&kernel);
  return kernels;
}

// Hooks that make a database spread with Kernel.
inline TSpreadHooks KernelHooks(const spread_wave::TNamedKernel& kernel) {
  return {.AtWave = {}, .Kernel = kernel.Name};
}

// A test on the kernel Kernel() gives from the test's parameter; skipped where this processor does
// not run that kernel.
template <class TParam>
class TKernelTestBase : public testing::TestWithParam<TParam> {
 protected:
  virtual const spread_wave::TNamedKernel& Kernel() const = 0;
  void SetUp() override {
    if (!Kernel().ProcessorRuns)
      GTEST_SKIP() << "this processor does not run the spreading kernel \"" << Kernel().Name << '"';
  }
};

// A test whose parameter is the kernel; INSTANTIATE_TEST_SUITE_P(Kernels, Suite,
// testing::ValuesIn(EveryKernel()), KernelInstanceName) runs it on each.
class TKernelTest : public TKernelTestBase<TKernelParam> {
 protected:
  const spread_wave::TNamedKernel& Kernel() const override { return *GetParam(); }
};

inline std::string KernelInstanceName(const testing::TestParamInfo<TKernelParam>& info) {
  return info.param->Name;
}
