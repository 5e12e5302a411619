// The reuse between forecasts (TForecastReuse): its state, and the look ahead (TTask::Foresee),
// which CalcExpectations calls with a reuse before it asks its own question. The look ahead
// works out the rules the texts asked next need spread and leaves them in the reuse, for the
// forecast to spread beside its own; nothing of it reaches the database (every question it asks
// leaves again, it adds no letter), and a look that does not fit the memory budget is given up.

#include "core/ForecastReuse.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/BrainCore_u.h"
#include "core/Forecast.h"
#include "core/ForecastQuestion.h"

TForecastReuse::TForecastReuse() : FState(std::make_unique<TState>()) {}
TForecastReuse::~TForecastReuse() = default;

void TTask::Foresee(const std::string& text, TSummation summation, TForecastReuse& reuse,
                    const TForecastProgress& progress) {
  TForecastReuse::TState& kept = *reuse.FState;
  kept.Ahead.clear();
  kept.AheadTexts.clear();
  kept.Follow(*this, FGeneration, summation);
  const std::vector<std::string>& given = reuse.FNextTexts;
  const int32_t texts =
      given.empty() ? reuse.FLookAhead
                    : static_cast<int32_t>(std::min(given.size(), TForecastReuse::kMostTextsAhead));
  // Only texts of letters the database has are looked at, so that a look adds no letter.
  const auto known = [&](const std::string& at) {
    return std::all_of(at.begin(), at.end(), [&](char symbol) { return FindLetter(symbol); });
  };
  if (texts < 1 ||
      std::find(kept.Foreseen.begin(), kept.Foreseen.end(), text) != kept.Foreseen.end() ||
      !FindLetter(StartSymbol) || !known(text))
    return;
  if (std::none_of(FClauses->begin(), FClauses->end(),
                   [](const TClause* clause) { return clause->Grade() != 0; }))
    return;

  // The looks are told as the start of the forecast.
  TForecastProgress atStart;
  if (progress) atStart = [&](int32_t, int32_t) { progress(0, ForecastSteps); };
  // The rules to spread: the text's own first, then those of each text further ahead, each rule
  // with links neither kept nor spread already.
  constexpr size_t kLanes = spread_wave::kMaxLanes;
  std::vector<TRuleStart> spreading;
  size_t own = 0;
  std::string at = text;
  std::vector<std::string> ahead;  // the texts ahead whose rules are all to be spread
  try {
    for (int32_t look = 0;; ++look) {
      const TQuestion question(*this, at, atStart);
      TForecast forecast(*this, question.Phrase(), question.Entry(), summation, nullptr);
      const std::vector<TRuleStart> starts = forecast.Starts();
      std::vector<TRuleStart> fresh;
      for (const TRuleStart& start : starts)
        if (!kept.Find(start) &&
            std::none_of(spreading.begin(), spreading.end(), [&](const TRuleStart& other) {
              return other.Rule == start.Rule && SameLinks(other.Links, start.Links);
            }))
          fresh.push_back(start);
      if (look == 0) {
        // Nothing to spread: the forecast takes every rule again, and looks ahead when it must.
        if (fresh.empty()) return;
        own = fresh.size();
      } else if (spreading.size() + fresh.size() > kLanes) {
        // As many as the lanes leave: the step of this text spreads fewer of its own then, and
        // looks further ahead.
        fresh.resize(kLanes - std::min(spreading.size(), kLanes));
        for (TRuleStart& start : fresh) spreading.push_back(std::move(start));
        break;
      } else {
        ahead.push_back(at);
      }
      for (TRuleStart& start : fresh) spreading.push_back(std::move(start));
      if (look == texts) break;
      if (!given.empty()) {
        at = given[static_cast<size_t>(look)];
        if (!known(at)) break;
        continue;
      }
      // The symbol a continuation would append.
      forecast.SumKept(starts, kept, atStart);
      const std::unique_ptr<TExpectation> expectation = question.Expectation();
      expectation->SortByWeight();
      if (expectation->ItemCount() == 0 || expectation->GetItem(0)->FLetter->Code() == StartSymbol)
        break;
      at.push_back(expectation->GetItem(0)->FLetter->Code());
    }
  } catch (const TMemoryBudgetError&) {
    // A look that does not fit ends the looking: the forecast spreads its own rules alone.
    return;
  } catch (const std::bad_alloc&) {
    return;
  }
  kept.Ahead.assign(std::make_move_iterator(spreading.begin() + static_cast<ptrdiff_t>(own)),
                    std::make_move_iterator(spreading.end()));
  kept.AheadTexts = std::move(ahead);
}
