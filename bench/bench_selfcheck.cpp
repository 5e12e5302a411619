#include <benchmark/benchmark.h>

#include "CommandContext.h"
#include "Host.h"
#include "SelfCheck.h"

namespace {

// A host that discards everything, so that the benchmark measures the battery alone.
class TDiscardingHost final : public THost {
 public:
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
  QString DataBaseFileName() const override { return {}; }
  void SetDataBaseFileName(const QString&) override {}
  QString AnketaFileName() const override { return {}; }
  void SetAnketaFileName(const QString&) override {}
};

// The whole self-check battery: 89 checks, each training a fresh database and forecasting once.
void BM_SelfCheckBattery(benchmark::State& state) {
  TDiscardingHost host;
  TCommandContext context(host);
  for (auto _ : state) SelfCheckCommand(context, TReportForm::Detailed);
}
BENCHMARK(BM_SelfCheckBattery)->Unit(benchmark::kMillisecond);

}  // namespace

