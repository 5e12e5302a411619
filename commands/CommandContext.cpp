/*
 * Carries the log, timing, progress and database slot that commands share, passing all output on
 * to the host. Log text is split into lines, echoed, and may restart the operation clock, which
 * EndOperation reads for the footer and arms again. Progress calls must come in show/hide pairs,
 * since a depth counter decides which of them reach the host.
 */
#include "commands/CommandContext.h"

#include <algorithm>

#include "commands/LogCommands.h"
#include "text/Cp1251Literal.h"
#include "text/Encoding.h"

namespace {
// The footer's rule: 67 em dashes (code 151 in Windows-1251).
const std::string kFooterRule(67, '\x97');
}  // namespace

std::string FooterTimeText(int64_t elapsedMilliseconds) {
  // 61005 gives "61 sec. 5 ms.": the milliseconds are not zero-padded.
  if (elapsedMilliseconds == 0) return {};
  return std::to_string(elapsedMilliseconds / 1000) + " sec. " +
         std::to_string(elapsedMilliseconds % 1000) + " ms.";
}

void ReportFailedWrite(TCommandContext& context, const QString& description) {
  context.Host().ShowMessage(description);
  context.Log(Cp1251("Ошибка: ") + ToCp1251Lossy(description));
}

// NewTask reads FWorkers here, so that member must stay declared before FTask.
TCommandContext::TCommandContext(THost& host, std::optional<unsigned> workers)
    : FHost(host), FWorkers(workers), FTask(NewTask()), FStartTime(host.Now()) {}

std::unique_ptr<TTask> TCommandContext::NewTask() const {
  auto task =
      std::make_unique<TTask>(TTask::DefaultMemoryBudget(FWorkers.value_or(UsableCpuCount())));
  task->SetWorkerLimit(FWorkers);
  task->SetBreakRequest(&FBreakRequest);
  return task;
}

void TCommandContext::ResetTask() {
  // The old database goes first, so the two never occupy memory together; references taken from
  // Task() end here.
  FTask.reset();
  FTask = NewTask();
  FSavedClauseCount = 0;
}

TForecastOptions TCommandContext::ForecastOptions() const {
  return {.Summation = FHost.AnswerParameters().Summation, .Threads = FWorkers};
}

void TCommandContext::CheckBreak() {
  FHost.KeepResponsive();
  if (FBreakRequest.IsRaised()) throw TInterrupted();
}

void TCommandContext::Echo(const std::string& line) {
  if (FHost.LastLineDisplay() != line) FHost.SetLastLineDisplay(line);
}

void TCommandContext::Log(const std::string& text) {
  size_t start = 0;
  for (size_t crlf; (crlf = text.find("\r\n", start)) != std::string::npos; start = crlf + 2)
    FHost.LogAddLine(text.substr(start, crlf - start));
  // The rest after the last CR LF, possibly empty: "a\r\n" adds "a" and an empty line.
  FHost.LogAddLine(text.substr(start));
  Echo(text.substr(0, text.find('\r')));
  if (FRestartClock) {
    FRestartClock = false;
    FStartTime = FHost.Now();
  }
}

// Neither splits CR LF nor touches the clock, unlike Log.
void TCommandContext::AppendToLastLine(const std::string& text) {
  std::string line;
  if (FHost.LogLineCount() == 0) {
    line = text;
    FHost.LogAddLine(line);
  } else {
    line = FHost.LogLastLine() + text;
    FHost.LogReplaceLastLine(line);
  }
  Echo(line);
}

void TCommandContext::EndOperation() {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(FHost.Now() - FStartTime).count();
  // The system clock may be set back meanwhile, hence the sign flip.
  Log(kFooterRule + " " + FooterTimeText(elapsed < 0 ? -elapsed : elapsed));
  FStartTime = FHost.Now();
  // Armed only after the footer is logged, because Log would clear the flag.
  FRestartClock = true;
}

void TCommandContext::UpdateDBInfo() {
  FHost.SetDBInfo(DBInfoText(*FTask));
}

void TCommandContext::ShowWaitForm(int32_t maxValue) {
  if (++FWaitFormDepth != 1) return;
  FWaitMax = std::max(maxValue, 0);
  FWaitPosition = 0;
  FHost.ShowProgressWindow(FWaitMax);
}

void TCommandContext::SetWaitProgress(int32_t value) {
  if (FWaitFormDepth != 1 || value == FWaitPosition) return;
  FWaitPosition = std::clamp(value, 0, FWaitMax);
  FHost.MoveProgressWindow(FWaitPosition);
}

void TCommandContext::HideWaitForm() {
  if (--FWaitFormDepth == 0) FHost.HideProgressWindow();
}
