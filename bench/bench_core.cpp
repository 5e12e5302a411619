// The learning core on databases of ordinary text: adding a phrase, a forecast, a continuation,
// and the chains of one projection pass, by running maxima and literally.

#include <benchmark/benchmark.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "commands/evaluation/Evaluation.h"
#include "core/BrainCore_u.h"
#include "core/Continuation.h"
#include "core/Explanation.h"
#include "core/ProjectionMatrix.h"
#include "tests/support/LiteralChains.h"

namespace {

// Phrases of 30 symbols (or Length): words of a fixed vocabulary of 400 made-up words, drawn with
// a Zipf distribution as in ordinary text, separated by blanks.
class TTextSource {
 public:
  explicit TTextSource(unsigned seed, size_t length = 30) : FRandom(seed), FLength(length) {
    const char* letters = "etaoinshrdlucmfwypvbgkjqxz";
    std::vector<double> frequencies;
    for (int rank = 1; rank <= 400; ++rank) {
      std::string word;
      for (int length = 2 + static_cast<int>(FRandom() % 6); length > 0; --length) {
        const double draw = std::exponential_distribution<double>(0.25)(FRandom);
        word.push_back(letters[std::min(25, static_cast<int>(draw))]);
      }
      FVocabulary.push_back(word);
      frequencies.push_back(1.0 / rank);
    }
    FWords = std::discrete_distribution<size_t>(frequencies.begin(), frequencies.end());
  }

  std::string Phrase() {
    std::string phrase;
    while (phrase.size() < FLength) {
      if (!phrase.empty()) phrase.push_back(' ');
      phrase += FVocabulary[FWords(FRandom)];
    }
    return phrase.substr(0, FLength);
  }

 private:
  std::mt19937 FRandom;
  size_t FLength;
  std::vector<std::string> FVocabulary;
  std::discrete_distribution<size_t> FWords;
};

// A database of Count phrases of Length symbols; every RuleEvery-th one is a rule (none for 0), the
// others facts.
std::unique_ptr<TTask> Database(int count, int ruleEvery, size_t length = 30) {
  TTextSource source(42, length);
  auto task = std::make_unique<TTask>();
  for (int i = 0; i < count; ++i) {
    const bool rule = ruleEvery > 0 && i % ruleEvery == ruleEvery - 1;
    task->AddClause(source.Phrase(), rule ? 1 : 0, false);
  }
  return task;
}

void ReportSize(benchmark::State& state, const TTask& task) {
  state.counters["phrases"] = task.ClauseCount();
  state.counters["MiB"] = static_cast<double>(task.MemoryInUse()) / (1 << 20);
}

// The process's peak resident memory from now on: the memory that earlier benchmarks freed goes
// back to the system, and Linux starts counting afresh. False where it cannot.
bool RestartPeakMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// The peak resident memory since RestartPeakMemory, as the counter "peak MiB" (none where the
// system does not tell it).
void ReportPeakMemory(benchmark::State& state, bool restarted) {
  if (!restarted) return;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) {
      state.counters["peak MiB"] = std::stod(line.substr(6)) / 1024;  // given in kB
      return;
    }
}

// The largest difference of a symbol's weight between two forecasts, relative to the first's.
double LargestRelativeDifference(const TExpectation& a, const TExpectation& b) {
  std::map<char, double> weights;
  for (int32_t i = 0; i < b.ItemCount(); ++i)
    weights[b.GetItem(i)->FLetter->Code()] = b.GetItem(i)->FWeight;
  double largest = a.ItemCount() == b.ItemCount() ? 0.0 : INFINITY;
  for (int32_t i = 0; i < a.ItemCount(); ++i) {
    const double weight = a.GetItem(i)->FWeight;
    const double other =
        weights.count(a.GetItem(i)->FLetter->Code()) ? weights[a.GetItem(i)->FLetter->Code()] : 0.0;
    largest = std::max(largest, std::abs(other - weight) / weight);
  }
  return largest;
}

// One more phrase onto a database of N phrases (the database grows by one per iteration).
void BM_AddPhrase(benchmark::State& state) {
  const auto task = Database(static_cast<int>(state.range(0)), 5);
  TTextSource source(7);
  for (auto _ : state) benchmark::DoNotOptimize(task->AddClause(source.Phrase(), 0, false));
  ReportSize(state, *task);
}
BENCHMARK(BM_AddPhrase)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Building a database of N phrases from nothing, a rule every fifth (none with a second argument
// of 0); the memory its relations keep is the counter MiB.
void BM_BuildDatabase(benchmark::State& state) {
  const int ruleEvery = state.range(1) == 0 ? 0 : 5;
  const bool restarted = RestartPeakMemory();
  for (auto _ : state) {
    auto task = Database(static_cast<int>(state.range(0)), ruleEvery);
    state.PauseTiming();  // freeing the database is not part of building it
    ReportSize(state, *task);
    task.reset();
    state.ResumeTiming();
  }
  ReportPeakMemory(state, restarted);
}
BENCHMARK(BM_BuildDatabase)->Args({10, 5})->Args({100, 5})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildDatabase)
    ->Args({1000, 5})
    ->Args({3000, 5})
    ->Args({10000, 0})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// The forecast of a phrase's first half on a database of N phrases with a rule every R-th one,
// on T threads, or with T = 0 on the database's default count, which a large forecast's spreading
// fits to the CPUs that other work leaves free (run it beside other work, say half the CPUs busy,
// against fixed counts). The first forecast builds the spreading's view of the links, which later
// ones keep. Forecasts with rules grow about as the fifth power of the phrases, so 1000 phrases are
// measured without rules: the question's own addition and projection.
void BM_Forecast(benchmark::State& state) {
  const bool restarted = RestartPeakMemory();
  const auto task = Database(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (state.range(2) != 0) task->SetWorkerLimit(static_cast<unsigned>(state.range(2)));
  TTextSource source(11);
  const std::string question = source.Phrase().substr(0, 15);
  for (auto _ : state) benchmark::DoNotOptimize(task->CalcExpectations(question, {}));
  ReportSize(state, *task);
  ReportPeakMemory(state, restarted);
}
BENCHMARK(BM_Forecast)
    ->ArgsProduct({{10, 50}, {5}, {1, 15}})
    ->Args({100, 5, 1})
    ->Args({100, 5, 15})
    ->Args({150, 7, 1})
    ->Args({150, 7, 15})
    ->Args({200, 10, 1})
    ->Args({200, 10, 15})
    ->Args({300, 15, 1})
    ->Args({300, 15, 15})
    ->Args({400, 20, 1})
    ->Args({400, 20, 15})
    ->Args({1000, 0, 15})
    ->Args({200, 10, 8})
    ->Args({200, 10, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The seconds that Run takes.
template <class Run>
double Seconds(Run run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seconds that the exact and the grouped order took, over the iterations, as counters.
void ReportOrders(benchmark::State& state, double exactSeconds, double groupedSeconds) {
  const double iterations = static_cast<double>(state.iterations());
  state.counters["exact s"] = exactSeconds / iterations;
  state.counters["grouped s"] = groupedSeconds / iterations;
  state.counters["grouped/exact"] = groupedSeconds / exactSeconds;
}

// The forecast of BM_Forecast in the exact order and in the grouped one (at any size, so that
// where it starts to pay shows), one after the other in every iteration (exact, grouped, exact,
// grouped): the counters are the seconds each took and their ratio, averaged over the iterations,
// and the largest difference of a weight between them, relative to the exact one.
void BM_ForecastBothOrders(benchmark::State& state) {
  const auto task = Database(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  task->SetWorkerLimit(static_cast<unsigned>(state.range(2)));
  TTextSource source(11);
  const std::string question = source.Phrase().substr(0, 15);
  double seconds[2] = {0.0, 0.0};
  double largestDifference = 0.0;
  for (auto _ : state) {
    std::unique_ptr<TExpectation> forecasts[2];
    for (const TSummation summation : {TSummation::Exact, TSummation::Grouped}) {
      const int order = summation == TSummation::Exact ? 0 : 1;
      const TForecastOptions options{.Summation = summation, .GroupedFrom = 0};
      seconds[order] +=
          Seconds([&] { forecasts[order] = task->CalcExpectations(question, options); });
    }
    largestDifference =
        std::max(largestDifference, LargestRelativeDifference(*forecasts[0], *forecasts[1]));
  }
  ReportOrders(state, seconds[0], seconds[1]);
  state.counters["largest difference"] = largestDifference;
  ReportSize(state, *task);
}
BENCHMARK(BM_ForecastBothOrders)
    ->Args({50, 5, 15})
    ->Args({100, 5, 15})
    ->Args({150, 7, 15})
    ->Args({200, 10, 15})
    ->Args({300, 15, 15})
    ->Args({400, 20, 15})
    ->Unit(benchmark::kSecond)
    ->Iterations(2);

// The forecast of BM_Forecast in the grouped order alone, on databases where the exact order takes
// hours, of phrases of 30 symbols (or the fourth argument's); the counter "peak MiB" is the
// process's peak, the database's building included.
void BM_ForecastGrouped(benchmark::State& state) {
  const bool restarted = RestartPeakMemory();
  const auto task = Database(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                             state.range(3) > 0 ? static_cast<size_t>(state.range(3)) : 30);
  task->SetWorkerLimit(static_cast<unsigned>(state.range(2)));
  TTextSource source(11);
  const std::string question = source.Phrase().substr(0, 15);
  for (auto _ : state)
    benchmark::DoNotOptimize(task->CalcExpectations(question, {.Summation = TSummation::Grouped}));
  ReportSize(state, *task);
  ReportPeakMemory(state, restarted);
}
BENCHMARK(BM_ForecastGrouped)
    ->Args({700, 35, 15, 30})
    ->Args({1000, 50, 15, 30})
    ->Args({1000, 50, 1, 35})
    ->Args({1000, 50, 6, 35})
    ->Args({1000, 50, 15, 35})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// The same forecast with its explanation written down and put together: beside BM_Forecast on the
// same database, the ratio is what asking for the explanation costs.
void BM_ForecastExplained(benchmark::State& state) {
  const auto task = Database(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TTextSource source(11);
  const std::string question = source.Phrase().substr(0, 15);
  for (auto _ : state) {
    TExplanation explanation;
    benchmark::DoNotOptimize(task->CalcExpectations(question, {}, {}, &explanation));
    benchmark::DoNotOptimize(explanation.Items.data());
  }
  ReportSize(state, *task);
}
BENCHMARK(BM_ForecastExplained)
    ->Args({10, 5})
    ->Args({100, 5})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A 20-symbol continuation of a phrase's first half (no stop but the length), and the same
// forecasts asked one by one: the texts grow by one symbol a step, so whatever a continuation's
// steps share shows as the ratio of the two.
constexpr TContinuationLimits kTwentySymbols{
    .MaxLength = 20, .StopOnPoint = false, .StopOnRepeat = false};

std::string ContinuationStart() {
  return TTextSource(11).Phrase().substr(0, 15);
}

void BM_Continuation(benchmark::State& state) {
  const auto task = Database(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    TContinuation continuation(*task, ContinuationStart(), kTwentySymbols, {});
    continuation.Run();
    state.counters["steps"] = static_cast<double>(continuation.Steps().size());
  }
  ReportSize(state, *task);
}
BENCHMARK(BM_Continuation)->Args({10, 5})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Continuation)
    ->Args({100, 5})
    ->Args({200, 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_ContinuationAsSeparateForecasts(benchmark::State& state) {
  const auto task = Database(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TContinuation continuation(*task, ContinuationStart(), kTwentySymbols, {});
  continuation.Run();
  // The texts the continuation forecast: the start and each longer text but the last.
  std::vector<std::string> texts;
  for (std::string text = ContinuationStart(); const TContinuationStep& step : continuation.Steps())
    texts.push_back(std::exchange(text, text + step.Symbol));
  for (auto _ : state) {
    for (const std::string& text : texts) {
      const auto expectation = task->CalcExpectations(text, {});
      expectation->SortByWeight();
      benchmark::DoNotOptimize(expectation->ItemCount());
    }
    state.counters["steps"] = static_cast<double>(texts.size());
  }
  ReportSize(state, *task);
}
BENCHMARK(BM_ContinuationAsSeparateForecasts)->Args({10, 5})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContinuationAsSeparateForecasts)
    ->Args({100, 5})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The continuation of BM_Continuation in the exact order and then in the grouped one, on the
// machine's threads: the seconds each took (--benchmark_repetitions=2 gives exact, grouped, exact,
// grouped), and whether the two answers are the same.
void BM_ContinuationBothOrders(benchmark::State& state) {
  const auto task = Database(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  double seconds[2] = {0.0, 0.0};
  bool sameAnswers = true;
  for (auto _ : state) {
    std::string answers[2];
    for (const TSummation summation : {TSummation::Exact, TSummation::Grouped}) {
      const int order = summation == TSummation::Exact ? 0 : 1;
      TContinuation continuation(*task, ContinuationStart(), kTwentySymbols,
                                 {.Summation = summation});
      seconds[order] += Seconds([&] { continuation.Run(); });
      answers[order] = continuation.Text();
    }
    sameAnswers = sameAnswers && answers[0] == answers[1];
  }
  ReportOrders(state, seconds[0], seconds[1]);
  state.counters["same answer"] = sameAnswers ? 1 : 0;
  ReportSize(state, *task);
}
BENCHMARK(BM_ContinuationBothOrders)->Args({400, 20})->Unit(benchmark::kSecond)->Iterations(1);

// An evaluation (Evaluation.h) of three test phrases, split in half, on N phrases with a rule every
// R-th one, in the exact order (third argument 0) or the grouped one (1): fifteen forecasts of
// growing prefixes of each phrase, then its continuation, on the machine's threads.
void BM_Evaluation(benchmark::State& state) {
  TTextSource source(42);
  TEvaluationSettings settings;
  const int ruleEvery = static_cast<int>(state.range(1));
  for (int i = 0; i < state.range(0); ++i)
    settings.Training.push_back(source.Phrase() + (i % ruleEvery == ruleEvery - 1 ? "+" : ""));
  TTextSource test(11);
  std::vector<std::string>& phrases = settings.TestSets.emplace_back(TTestSet{"test", {}}).Phrases;
  for (int i = 0; i < 3; ++i) phrases.push_back(test.Phrase());
  settings.Forecast.Summation = state.range(2) == 0 ? TSummation::Exact : TSummation::Grouped;
  for (auto _ : state) {
    const TEvaluationReport report = Evaluate(settings);
    state.counters["positions"] = static_cast<double>(report.StepScores.at(0).Positions);
  }
}
BENCHMARK(BM_Evaluation)
    ->Args({100, 5, 0})
    ->Args({200, 10, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// One pass of the chains over a matrix of two 31-symbol phrases.
template <void (*Chains)(TProjectionMatrix&)>
void BM_Chains(benchmark::State& state) {
  std::mt19937 random(3);
  TProjectionMatrix matrix;
  matrix.Reset(31, 31);
  for (int32_t i = 0; i < 31; ++i)
    for (int32_t j = 0; j < 31; ++j) matrix(i, j).Match = random() % 8 == 0;
  for (auto _ : state) {
    Chains(matrix);
    benchmark::DoNotOptimize(matrix(15, 15).Score);
  }
}
BENCHMARK(BM_Chains<ComputeChains>)->Name("BM_ChainsRunningMaxima");
BENCHMARK(BM_Chains<ComputeChainsLiterally>)->Name("BM_ChainsLiteral");

}  // namespace
