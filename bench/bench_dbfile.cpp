#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <random>
#include <string>

#include "CommandContext.h"
#include "DbFile.h"
#include "Host.h"

// Loading a database text file: every phrase line costs one full addition with its projection
// onto every stored phrase, so the load grows with the square of the file.

namespace {

// A host that discards every log line and names one database file.
class TFileHost final : public THost {
 public:
  explicit TFileHost(QString path) : FPath(std::move(path)) {}

  void LogClear() override {}
  void LogAddLine(const std::string&) override {}
  void LogReplaceLastLine(const std::string&) override {}
  int32_t LogLineCount() const override { return 0; }
  std::string LogLastLine() const override { return {}; }
  std::string LastLineDisplay() const override { return {}; }
  void SetLastLineDisplay(const std::string&) override {}
  void SetDBInfo(const std::string&) override {}
  void ShowProgressWindow(int32_t) override {}
  void MoveProgressWindow(int32_t) override {}
  void HideProgressWindow() override {}
  void ProcessPendingEvents() override {}
  void ShowMessage(const QString&) override {}
  void ShowError(const QString&) override {}
  std::optional<QString> ChooseFileToOpen(const TFileDialog&) override { return std::nullopt; }
  std::optional<QString> ChooseFileToSave(const TFileDialog&) override { return std::nullopt; }
  std::string PhraseText() const override { return {}; }
  void SetPhraseText(const std::string&) override {}
  QString DataBaseFileName() const override { return FPath; }
  void SetDataBaseFileName(const QString& path) override { FPath = path; }
  QString AnketaFileName() const override { return {}; }
  void SetAnketaFileName(const QString&) override {}

 private:
  QString FPath;
};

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
  TFileHost host(path);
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
