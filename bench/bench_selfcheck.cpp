#include <benchmark/benchmark.h>

#include "commands/CommandContext.h"
#include "bench/DiscardingHost.h"
#include "commands/selfcheck/SelfCheck.h"

namespace {

// The whole self-check battery: 89 checks, each training a fresh database and forecasting once.
void BM_SelfCheckBattery(benchmark::State& state) {
  TDiscardingHost host;
  TCommandContext context(host);
  for (auto _ : state) SelfCheckCommand(context, TReportForm::Detailed);
}
BENCHMARK(BM_SelfCheckBattery)->Unit(benchmark::kMillisecond);

}  // namespace
