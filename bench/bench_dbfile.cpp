#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <random>
#include <string>

#include "commands/CommandContext.h"
#include "commands/dbfile/DbFile.h"
#include "bench/DiscardingHost.h"

// Loading a database text file: every phrase line costs one full addition with its projection
// onto every stored phrase, so the load grows with the square of the file.

namespace {

// A database file of PhraseCount phrases of 26 to 34 symbols (letters, about one blank in six),
// every fifth graded "+" and every seventh "-"; the same file for every run.
std::string GenerateDataBaseFile(int phraseCount) {
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> length(26, 34);
  std::uniform_int_distribution<int> symbol(0, 31);
  std::string file = "; Saved from the benchmark\r\n; generated\r\n\r\n";
  for (int i = 0; i < phraseCount; ++i) {
    std::string phrase;
    for (int n = length(random); static_cast<int>(phrase.size()) < n;) {
      const int s = symbol(random);
      phrase.push_back(s < 26 ? static_cast<char>('a' + s) : ' ');
    }
    phrase.front() = 'a';  // no blank at the ends, which loading would trim
    phrase.back() = 'z';
    if (i % 5 == 0)
      phrase.push_back('+');
    else if (i % 7 == 0)
      phrase.push_back('-');
    file += phrase + "\r\n";
  }
  return file;
}

void BM_LoadDataBaseFile(benchmark::State& state) {
  const int phraseCount = static_cast<int>(state.range(0));
  QTemporaryDir dir;
  const QString path = dir.filePath("base.txt");
  {
    QFile file(path);
    const std::string content = GenerateDataBaseFile(phraseCount);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(content.data(), static_cast<qint64>(content.size())) !=
            static_cast<qint64>(content.size())) {
      state.SkipWithError("cannot write the database file");
      return;
    }
  }
  TDiscardingHost host(path);
  TCommandContext context(host);
  for (auto _ : state) {
    state.PauseTiming();
    context.ResetTask();  // freeing the previous run's database is not part of the load
    state.ResumeTiming();
    LoadCommand(context, {.Append = false, .Echo = false});
    benchmark::DoNotOptimize(context.Task().EntryCount());
  }
  state.counters["entries"] = context.Task().EntryCount();
  state.counters["MiB"] = static_cast<double>(context.Task().MemoryInUse()) / (1 << 20);
  state.SetItemsProcessed(state.iterations() * phraseCount);
}
BENCHMARK(BM_LoadDataBaseFile)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDataBaseFile)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
