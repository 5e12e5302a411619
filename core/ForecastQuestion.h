#pragma once

// A forecast's question in the database (TTask::TQuestion), for the forecast (Forecast.cpp) and
// its look ahead (ForecastReuse.cpp), which ask one each time.

#include <algorithm>
#include <memory>
#include <string>

#include "core/BrainCore_u.h"
#include "util/ParallelFor.h"

// A forecast's question: the question symbol, the text added as a question phrase, aligned with
// every stored phrase, and the question-symbol entry after it. The question symbol and the
// question phrase leave the database in every case, also when an error or the break request ends
// the work early; freeing the symbol frees its occurrences, the question-symbol entry among them.
class TTask::TQuestion {
 public:
  TQuestion(TTask& task, const std::string& text, const TForecastProgress& progress)
      : FScope{task, new TLetter(&task, QuestionSymbol)} {
    // The alignment, and the spreading's view of the links when it is to be made: where progress
    // is wanted, a thread of the pool does it while the calling thread waits and is told, at the
    // start, about every ForecastProgressInterval.
    const auto align = [&] {
      FScope.Phrase = task.AddClauseOrFail(text, 0, true);
      if (std::any_of(task.FClauses->begin(), task.FClauses->end(),
                      [](const TClause* clause) { return clause->Grade() != 0; }))
        task.SpreadGraph();
    };
    if (progress)
      ParallelForWhileWaiting(
          1, 1, [&](int32_t, unsigned) { align(); }, [&] { progress(0, ForecastSteps); },
          ForecastProgressInterval);
    else
      align();
    task.ReserveMemoryFor(1);
    FEntry = new TEntry(FScope.Phrase, FScope.Symbol);
  }

  TClause& Phrase() const { return *FScope.Phrase; }
  TEntry& Entry() const { return *FEntry; }
  // The forecast that the question-symbol entry's relations hold: each symbol's largest weight.
  // A byte of code 2 in the text is an occurrence of the question symbol, which is freed with
  // it: such entries offer nothing.
  std::unique_ptr<TExpectation> Expectation() const {
    auto expectation = std::make_unique<TExpectation>();
    for (int32_t k = 0; k < FEntry->TaskIndex(); ++k) {
      TEntry* entry = FScope.Task.GetEntry(k);
      if (entry->Letter() == FScope.Symbol) continue;
      expectation->AddOrRaise(entry->Letter(), FEntry->Relation(k).Weight);
    }
    return expectation;
  }

 private:
  struct TScope {
    TTask& Task;
    TLetter* Symbol;
    TClause* Phrase = nullptr;
    ~TScope() {
      delete Symbol;
      if (Phrase) Task.RemoveLastClause();
    }
  } FScope;
  TEntry* FEntry = nullptr;
};
