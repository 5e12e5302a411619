#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "commands/Host.h"
#include "commands/RulePattern.h"
#include "core/BrainCore_u.h"
#include "util/ThreadCount.h"

// The state every command shares, free of widgets: the database slot, the message log with its
// operation clock, and the nesting of progress requests. The window and the console tool each own
// one, bound to their host.
class TCommandContext {
 public:
  // Workers: the most threads that the work on the database (and on every one that replaces it)
  // may use; none for the database's default (see TTask::WorkerLimit).
  explicit TCommandContext(THost& host, std::optional<unsigned> workers = std::nullopt);

  THost& Host() const { return FHost; }

  // The database slot (FTask).
  TTask& Task() const { return *FTask; }
  // Frees the database and puts a new empty one in its place.
  void ResetTask();
  // The options of a command's forecasts as they stand at this moment: the summation order the
  // host's answer parameters name ("Быстрое суммирование", --summation, summation=) and the
  // threads the context was given. A command that forecasts takes them as it starts and gives them
  // to every forecast it asks for.
  TForecastOptions ForecastOptions() const;

  // The grades that AddPhrase gives the phrases it adds, numbered in the database they join (the
  // console's and the module's --rules); as their lines say unless set.
  const TRulePattern& RulePattern() const { return FRulePattern; }
  void SetRulePattern(const TRulePattern& pattern) { FRulePattern = pattern; }

  // Whether the database holds phrases that were added since it was last loaded, saved or made
  // empty (typed ones, an answer included, a questionnaire's), which throwing it away would lose.
  // A forecast leaves no phrase behind.
  bool HasUnsavedPhrases() const { return FTask->ClauseCount() != FSavedClauseCount; }
  // The database as it is now is one a file holds: it has just been saved, or loaded into an
  // empty database or one without unsaved phrases.
  void MarkDataBaseSaved() { FSavedClauseCount = FTask->ClauseCount(); }

  // The request to break off the running command (the break button, SIGINT); every database of
  // the slot looks at it too. Whoever starts a command clears it.
  TBreakRequest& BreakRequest() { return FBreakRequest; }
  // A check point of a long command: lets pending events through when due, so that a click on the
  // break button is seen, then throws TInterrupted when the break request is raised.
  void CheckBreak();

  // Adds Text as a new line (CR LF pairs start further lines), echoes its first line in the
  // last-line display, and starts the operation clock when it is armed.
  void Log(const std::string& text);
  // Appends Text to the log's last line (or adds it as the first line) and echoes that line.
  void AppendToLastLine(const std::string& text);
  // Writes the footer (67 dashes, a blank, the elapsed time) and arms the clock again.
  void EndOperation();
  // Rewrites the statistics panel from the database.
  void UpdateDBInfo();

  // Progress requests: they nest, and only the outermost one shows, moves and hides the window.
  void ShowWaitForm(int32_t maxValue);
  void SetWaitProgress(int32_t value);
  void HideWaitForm();
  int32_t WaitFormDepth() const { return FWaitFormDepth; }

  // True while a command runs; a command started from an event processed meanwhile is refused.
  bool IsBusy() const { return FBusy; }

  // Marks a command as running for its lifetime. Scopes nest (a handler that runs another
  // handler): the outer command stays marked when the inner one ends.
  class TBusyScope {
   public:
    explicit TBusyScope(TCommandContext& context) : FContext(context), FWasBusy(context.FBusy) {
      FContext.FBusy = true;
    }
    ~TBusyScope() { FContext.FBusy = FWasBusy; }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

   private:
    TCommandContext& FContext;
    bool FWasBusy;
  };

 private:
  void Echo(const std::string& line);

  // A new empty database with the worker limit and the budget that goes with it.
  std::unique_ptr<TTask> NewTask() const;

  THost& FHost;
  TBreakRequest FBreakRequest;  // outlives every database that looks at it
  std::optional<unsigned> FWorkers;
  std::unique_ptr<TTask> FTask;
  TRulePattern FRulePattern;
  // Phrases only ever join the database until it is replaced, so their number tells whether any
  // joined it since it was last saved or loaded.
  int32_t FSavedClauseCount = 0;
  std::chrono::system_clock::time_point FStartTime;
  bool FRestartClock = true;
  int32_t FWaitFormDepth = 0;
  int32_t FWaitMax = 0;
  int32_t FWaitPosition = 0;
  bool FBusy = false;
};

// Holds one progress request from its construction until Close or the end of its scope, so that
// a command left by an error does not leave the progress window open.
class TWaitFormScope {
 public:
  TWaitFormScope(TCommandContext& context, int32_t maxValue) : FContext(context) {
    FContext.ShowWaitForm(maxValue);
  }
  ~TWaitFormScope() { Close(); }
  TWaitFormScope(const TWaitFormScope&) = delete;
  TWaitFormScope& operator=(const TWaitFormScope&) = delete;

  void Close() {
    if (!FOpen) return;
    FOpen = false;
    FContext.HideWaitForm();
  }

 private:
  TCommandContext& FContext;
  bool FOpen = true;
};

// A file that could not be written: the failure's description in a message box, then in the log
// after "Ошибка: ".
void ReportFailedWrite(TCommandContext& context, const QString& description);

// The footer's time text for an elapsed time in whole milliseconds: "" for 0, otherwise
// "<seconds> sec. <milliseconds> ms.".
std::string FooterTimeText(int64_t elapsedMilliseconds);
