/*
 * Adds graded phrases to the database and continues phrases with a TContinuation over the
 * context's task. ShowContinuation logs the answer as it grows, AnswerQuestion works silently, and
 * both run through RunContinuation, which handles the progress window and keeps the host
 * responsive. A break request surfaces as TInterrupted: ShowContinuation catches it and keeps the
 * partial text, while AnswerQuestion lets it through.
 */
#include "commands/PhraseCommands.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

#include "text/Cp1251Literal.h"

TGradedPhrase SplitGrade(const std::string& typed) {
  // back() is undefined on an empty string, hence this test. Only one character is cut: "да++"
  // gives "да+" with grade 1, and a lone "-" gives an empty text with grade -1.
  if (typed.empty()) return {typed, 0};
  switch (typed.back()) {
    case '+':
      return {typed.substr(0, typed.size() - 1), 1};
    case '-':
      return {typed.substr(0, typed.size() - 1), -1};
    default:
      return {typed, 0};
  }
}

std::string WithGradeNote(const TGradedPhrase& phrase) {
  static const std::string note = Cp1251("    (Оценка: ");
  if (phrase.Grade == 0) return phrase.Text;
  return phrase.Text + note + (phrase.Grade > 0 ? "+1" : "-1") + ")";
}

TGradedPhrase AddPhrase(TCommandContext& context, const std::string& text, bool echo) {
  TGradedPhrase phrase = SplitGrade(text);
  // The count is read before the phrase joins, so adding one gives its number from 1: with 4
  // phrases stored it is number 5, which every:5 grades +1. The echo below shows this final grade,
  // not the typed one.
  phrase.Grade = context.RulePattern().GradeOf(phrase.Grade, context.Task().ClauseCount() + 1);
  if (echo) context.Log(Cp1251("Добавление фразы: ") + WithGradeNote(phrase));
  context.Task().AddClause(phrase.Text, phrase.Grade, false);
  if (echo) context.EndOperation();
  return phrase;
}

void ClearTaskCommand(TCommandContext& context) {
  context.ResetTask();
  context.UpdateDBInfo();
  context.Log(Cp1251("БД очищена"));
  context.EndOperation();
}

namespace {

// Runs Continuation; one that takes a while shows the progress window (steps done of the maximum
// length), and meanwhile the window sees its break button. Stepped is told on the calling thread
// whenever steps may have ended.
void RunContinuation(TCommandContext& context, TContinuation& continuation,
                     const std::function<void()>& stepped = {}) {
  THost& host = context.Host();
  const auto started = host.Now();
  // Declared outside the callback so that it outlasts single reports. It is destroyed when Run
  // returns or throws, before the caller logs the outcome.
  std::optional<TWaitFormScope> progressWindow;
  continuation.Run([&](int32_t stepsDone, int32_t maxLength) {
    if (stepped) stepped();
    if (!progressWindow && host.Now() - started >= TTask::ForecastProgressInterval)
      progressWindow.emplace(context, maxLength);
    // Inside a questionnaire's progress window the request is an inner one and moves nothing.
    if (progressWindow) context.SetWaitProgress(stepsDone);
    // Called on each report, with or without the window, so a break request can be noticed before
    // the window appears.
    host.KeepResponsive();
  });
}

}  // namespace

std::string StopLine(TContinuationStop stop) {
  switch (stop) {
    case TContinuationStop::Length:
      return Cp1251("Останов: достигнута максимальная длина ответа");
    case TContinuationStop::Point:
      return Cp1251("Останов: точка");
    case TContinuationStop::Repeat:
      return Cp1251("Останов: три повтора");
    case TContinuationStop::Empty:
      return Cp1251("Останов: нет ожиданий");
    case TContinuationStop::Start:
      break;
  }
  // Start leaves the switch to end here, as would a value that has no case.
  return Cp1251("Останов: ожидается начало текста");
}

void ShowContinuation(TCommandContext& context, const std::string& text, std::string& result) {
  // A copy taken before the run: events pass while it works, and a setting changed then does not
  // affect this answer or whether it is stored.
  const TAnswerParameters parameters = context.Host().AnswerParameters();
  const TForecastOptions options = context.ForecastOptions();
  context.Log(Cp1251("Продолжение фразы: ") + text);
  // The answer grows on a line of its own, by each symbol as its step ends.
  context.Log(text);
  TContinuation continuation(context.Task(), text, parameters.Limits, options);
  size_t shownSteps = 0;
  const auto showSteps = [&] {
    std::string symbols;
    // Several steps may have ended since the last report, or none. With 3 shown and 5 done, the
    // two new symbols are appended together.
    for (; shownSteps < continuation.Steps().size(); ++shownSteps)
      symbols.push_back(continuation.Steps()[shownSteps].Symbol);
    if (!symbols.empty()) context.AppendToLastLine(symbols);
  };
  try {
    RunContinuation(context, continuation, showSteps);
  } catch (const TInterrupted&) {
    // The caller gets the partial answer, and the return below skips the storing.
    result = continuation.Text();
    context.Log(Cp1251("Продолжение прервано"));
    return;
  }
  result = continuation.Text();
  context.Log(StopLine(*continuation.Stop()));
  if (parameters.IncludeInDataBase) {
    // Stored as it is: a last "+" or "-" of the answer is a symbol of it, not a grade.
    context.Task().AddClause(result, 0, false);
    context.Log(Cp1251("Ответ добавлен в БД"));
  }
}

std::string ContinuePhrase(TCommandContext& context, const std::string& text) {
  std::string continued;
  ShowContinuation(context, text, continued);
  // Interruption is handled inside ShowContinuation, so the footer and the refresh follow in that
  // case too.
  context.EndOperation();
  context.UpdateDBInfo();
  return continued;
}

int32_t MaxLengthToAnswer(const std::string& question, const std::string& answer) {
  // A shorter answer would wrap the unsigned difference. The cap is applied before narrowing to
  // int32_t; 5 bytes of question and 12 of answer give 7.
  return static_cast<int32_t>(
      std::min<size_t>(answer.size() - question.size(), std::numeric_limits<int32_t>::max()));
}

TContinuationResult AnswerQuestion(TCommandContext& context, const std::string& text) {
  return AnswerQuestion(context, text, context.Host().AnswerParameters().Limits);
}

TContinuationResult AnswerQuestion(TCommandContext& context, const std::string& text,
                                   const TContinuationLimits& limits) {
  // Limits covers the stops and the length only; the summation order still comes from the
  // context's forecast options.
  TContinuation continuation(context.Task(), text, limits, context.ForecastOptions());
  RunContinuation(context, continuation);
  return continuation.Result();
}
