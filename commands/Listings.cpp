/*
 * Turns the alphabet, the stored phrases and a forecast into log lines. The commands build their
 * rows with small formatting helpers, hand them to the context's log and close with a footer,
 * which ShowForecast leaves to its callers. Both forecast commands go through ShowForecast, which
 * computes the expectation and passes it to ShowExpectation to be sorted and printed. A break
 * request arrives as TInterrupted and is caught here, so the footer still follows it.
 */
#include "commands/Listings.h"

#include <optional>

#include "core/Explanation.h"
#include "text/Cp1251Literal.h"
#include "util/MyFunc.h"

namespace {

const std::string kForecastRule = std::string(10, '-') + "+" + std::string(10, '-');

std::string PadCountLeft(int32_t count, size_t minimumWidth) {
  std::string text = std::to_string(count);
  // The size test keeps the unsigned subtraction from wrapping: in width 4, 7 gets three spaces
  // and 12345 stays whole.
  if (text.size() < minimumWidth) text.insert(0, minimumWidth - text.size(), ' ');
  return text;
}

// Only the sign of the grade reaches the line, so a positive grade of whatever size reads +1.
std::string ClauseListingLine(const TClause& clause) {
  static const std::string gradeNote = Cp1251(" (оценка ");
  if (clause.Grade() == 0) return clause.Text();
  return clause.Text() + gradeNote + (clause.Grade() > 0 ? "+" : "-") + "1)";
}

// Nine characters and a space put the bar under the plus of the rule. The largest weight is copied
// from an item of the same table, so exact comparison works, and items that tie with it are marked
// too.
std::string ForecastRow(const TExpectationItem& item, double largestWeight) {
  return PadLeft(SymbolName(static_cast<uint8_t>(item.FLetter->Code())), 9, ' ') + " |" +
         RealToStr(10, 4, item.FWeight) + " " + (item.FWeight == largestWeight ? "(MAX)" : "");
}

}  // namespace

std::string SymbolName(uint8_t code) {
  switch (code) {
    case 10:
      return Cp1251("*Пщрн*");
    case 11:
      return Cp1251("*Штрф*");
    case 32:
      return Cp1251("*Прбл*");
    default:
      // Codes named above never get here: 1 gives "*Код1*", while 33 and up, Cyrillic letters
      // included, stay one Windows-1251 byte.
      if (code < 32) return Cp1251("*Код") + std::to_string(code) + "*";
      return std::string(1, static_cast<char>(code));
  }
}

std::string AlphabetLine(uint8_t code, int32_t occurrences) {
  static const std::string caption = Cp1251("    Вхождений: ");
  return PadLeft(SymbolName(code), 10, ' ') + caption + PadCountLeft(occurrences, 4);
}

void ShowAlphabetCommand(TCommandContext& context) {
  const TTask& task = context.Task();
  if (task.LetterCount() == 0) {
    context.Log(Cp1251("Алфавит пуст"));
  } else {
    context.Log(Cp1251("Алфавит (") + std::to_string(task.LetterCount()) + Cp1251(" симв.):"));
    for (int32_t i = 0; i < task.LetterCount(); ++i) {
      const TLetter& letter = *task.GetLetter(i);
      context.Log(AlphabetLine(static_cast<uint8_t>(letter.Code()), letter.EntryCount()));
    }
  }
  context.EndOperation();
}

void ShowDataBaseCommand(TCommandContext& context) {
  const TTask& task = context.Task();
  if (task.ClauseCount() == 0) {
    context.Log(Cp1251("БД пуста"));
  } else {
    // Lives to the end of this branch, so it is destroyed before the footer whether the listing
    // finishes or is broken off.
    TWaitFormScope progress(context, task.ClauseCount());
    context.Log(Cp1251("Содержимое БД ( фраз: ") + std::to_string(task.ClauseCount()) +
                Cp1251("; символов:  ") + std::to_string(task.EntryCount()) + ") :");
    context.Log(Cp1251("Фразы:"));
    try {
      for (int32_t i = 0; i < task.ClauseCount(); ++i) {
        context.Log(ClauseListingLine(*task.GetClause(i)));
        context.SetWaitProgress(i);
        context.CheckBreak();
      }
    } catch (const TInterrupted&) {
      context.Log(Cp1251("Вывод БД прерван"));
    }
  }
  context.EndOperation();
}

bool ShowForecast(TCommandContext& context, const std::string& text, TExplanation* explanation) {
  const TForecastOptions options = context.ForecastOptions();
  context.Log(Cp1251("Прогноз окончания для: ") + text);
  // A forecast that takes long shows the progress window (the rules' steps done) and keeps the
  // window painted; a quick one shows nothing.
  std::optional<TWaitFormScope> progressWindow;
  const auto progress = [&](int32_t stepsDone, int32_t steps) {
    // The first report fixes the maximum; a different step count in a later report would not
    // change it.
    if (!progressWindow) progressWindow.emplace(context, steps);
    context.SetWaitProgress(stepsDone);
    context.Host().ProcessPendingEvents();
  };
  std::unique_ptr<TExpectation> expectation;
  try {
    expectation = context.Task().CalcExpectations(text, options, progress, explanation);
  } catch (const TInterrupted&) {
    progressWindow.reset();
    context.Log(Cp1251("Прогноз прерван"));
    return false;
  }
  // Without this the window would last until the function returns, over the printing of the table.
  progressWindow.reset();
  ShowExpectation(context, *expectation);
  // Has to follow ShowExpectation, which sorts the expectation in place; any earlier and the
  // explanation would copy the unsorted order.
  if (explanation) explanation->OrderItemsLike(*expectation);
  return true;
}

void ShowExpectationsCommand(TCommandContext& context, const std::string& text) {
  ShowForecast(context, text);
  context.EndOperation();
  context.UpdateDBInfo();
}

void ExplainForecastCommand(TCommandContext& context, const std::string& text) {
  auto explanation = std::make_unique<TExplanation>();
  // After an interrupted forecast the explanation is not handed over, and the unique_ptr frees it
  // on return.
  if (ShowForecast(context, text, explanation.get())) {
    context.Host().ShowExplanation(std::move(explanation));
    context.Log(Cp1251("Объяснение прогноза открыто в отдельном окне"));
  }
  context.EndOperation();
  context.UpdateDBInfo();
}

void ShowExpectation(TCommandContext& context, TExpectation& expectation) {
  expectation.SortByWeight();
  context.Log(Cp1251("Ожидания"));
  context.Log(kForecastRule);
  context.Log(PadCenter(Cp1251("Символ"), 10, ' ') + "|" + PadCenter(Cp1251("Вес"), 10, ' '));
  context.Log(kForecastRule);
  if (expectation.ItemCount() > 0) {
    // Relies on the sort having put the heaviest item first; the count test keeps item 0 of an
    // empty table from being read.
    const double largestWeight = expectation.GetItem(0)->FWeight;
    for (int32_t i = 0; i < expectation.ItemCount(); ++i)
      context.Log(ForecastRow(*expectation.GetItem(i), largestWeight));
  }
  context.Log(kForecastRule);
}
