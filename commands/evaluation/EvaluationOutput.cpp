/*
 * Turns the scores, details and estimates of an evaluation into lines of text. Step results come
 * as a table, as JSON or as CSV, either in one list from a whole report or step by step through
 * TEvaluationPrinter; both ways call the same helpers, so that their lines agree. Shares are
 * worked out in one place and stay empty where there is nothing to divide by, until the form picks
 * its mark: a dash, null or an empty field. The plan and the estimate have lines of their own, in
 * English, and the estimate's begin with the plan's.
 */
#include "commands/evaluation/EvaluationOutput.h"

#include <cstdio>
#include <optional>

#include "commands/results/ForecastJson.h"
#include "text/Cp1251Literal.h"
#include "text/CsvText.h"
#include "text/Encoding.h"
#include "text/JsonText.h"
#include "util/MyFunc.h"

namespace {

// A share of Count in Total, none when Total is 0.
std::optional<double> Share(double count, int64_t total) {
  // A step broken off before its first continuation has a total of 0, and 0 / 0 would be NaN,
  // which JSON cannot hold.
  if (total == 0) return std::nullopt;
  return count / static_cast<double>(total);
}

std::string JsonShare(const std::optional<double>& share) {
  return share ? JsonNumber(*share) : "null";
}

std::string CsvShare(const std::optional<double>& share) {
  // The empty field keeps the later columns in their places and differs from a true share of 0.
  return share ? JsonNumber(*share) : "";
}

// The figures of one model in a step, as shares.
struct TModelShares {
  // SharesOf fills these by their order, and as they have one type, a swap in either place would
  // compile and put figures under the wrong headings.
  std::optional<double> Top1, TopK, Mrr, Empty, Tied, Recall, Agreement;
};

// Divides by three different totals: the positions, the continuations and the continued symbols
// actually measured, not the planned ones. With 200 positions a Top1 of 50 gives 0.25; with 10
// continuations a Recalled of 3 gives 0.3, however many symbols they had.
TModelShares SharesOf(const TStepScore& step, const TModelScore& model) {
  const auto positions = [&](double count) { return Share(count, step.Positions); };
  return {positions(static_cast<double>(model.Top1)),
          positions(static_cast<double>(model.TopK)),
          positions(model.ReciprocalRanks),
          positions(static_cast<double>(model.Empty)),
          positions(static_cast<double>(model.Tied)),
          Share(static_cast<double>(model.Recalled), step.Continuations),
          Share(static_cast<double>(model.AgreeingSymbols), step.ContinuedSymbols)};
}

// The table's columns after the model's name: a heading and a width each.
constexpr uint16_t kNameWidth = 16;
constexpr uint16_t kColumnWidth = 11;
// Only the separator's length comes from this count, so it has to follow the titles of
// TableHeading and the cells of ModelRow: 16 + 7 * (1 + 11) = 100 characters.
constexpr int kColumns = 7;

std::string Cell(const std::string& text) {
  // The leading space keeps a text that fills the whole width apart from the column before it;
  // Separator counts it as the 1 in its sum.
  std::string cell(1, ' ');
  cell += PadCenter(text, kColumnWidth, ' ');
  return cell;
}

// Shares run from 0 to 1 and become percents only here, so 0.25 is shown as 25 percent. The dash
// marks a share without a total, which a reader could otherwise take for a real 0.
std::string PercentCell(const std::optional<double>& share) {
  return Cell(share ? RealToStr(1, 1, *share * 100.0) : "-");
}

std::string Separator() {
  return std::string(kNameWidth + kColumns * (1 + kColumnWidth), '.');
}

// The titles stand in the order of ModelRow's cells. Top goes into the second one, so that K = 5
// reads "Top-5, %".
std::string TableHeading(int32_t top) {
  std::string heading = PadCenter(Cp1251("Модель"), kNameWidth, ' ');
  for (const std::string& title :
       {std::string("Top-1, %"), "Top-" + std::to_string(top) + ", %", std::string("MRR"),
        Cp1251("Пустых, %"), Cp1251("Равных, %"), Cp1251("Вспомнено"), Cp1251("Символов, %")})
    heading += Cell(title);
  return heading;
}

// MRR stays a plain number from 0 to 1 between columns of percents. Recalled is shown as a count,
// such as "3/10", and needs no dash: a step that reached no continuation reads "0/0".
std::string ModelRow(const TStepScore& step, const TModelScore& model) {
  const TModelShares shares = SharesOf(step, model);
  return PadLeft(model.Model, kNameWidth, ' ') + PercentCell(shares.Top1) +
         PercentCell(shares.TopK) + Cell(shares.Mrr ? RealToStr(1, 3, *shares.Mrr) : "-") +
         PercentCell(shares.Empty) + PercentCell(shares.Tied) +
         Cell(std::to_string(model.Recalled) + "/" + std::to_string(step.Continuations)) +
         PercentCell(shares.Agreement);
}

// "120" when the step measured everything, "120 из 540" when it was broken off; Note after it.
std::string Measured(const TStepScore& step, int64_t done, int64_t planned,
                     const std::string& note) {
  // The outer parentheses make Note follow both forms; without them it would be added to the
  // broken-off form alone.
  return (step.Complete ? std::to_string(done)
                        : std::to_string(done) + Cp1251(" из ") + std::to_string(planned)) +
         note;
}

const TTestSetInfo& SetOf(const TEvaluationReport& report, const TStepScore& step) {
  // A negative TestSet becomes a huge index in the cast, so that at refuses it with
  // std::out_of_range like one past the end.
  return report.TestSets.at(static_cast<size_t>(step.TestSet));
}

std::string StepLine(const TEvaluationReport& report, const TStepScore& step) {
  const TTestSetInfo& set = SetOf(report, step);
  // A step broken off in a sample reads "120 из 540 (выборка из 2000)": the positions measured,
  // those planned, and those the whole set has.
  const std::string positionsNote =
      report.Sampled ? Cp1251(" (выборка из ") + std::to_string(set.AllPositions) + ")" : "";
  // This note goes by the counts and not by Sampled, so it appears whenever the plan leaves some
  // of the set's continuations out.
  const std::string continuationsNote =
      step.PlannedContinuations < set.AllContinuations
          ? Cp1251(" (из ") + std::to_string(set.AllContinuations) + ")"
          : "";
  // The set's name is given only when there are several; with a single set, lines of different
  // steps differ by their step and training phrases alone.
  return Cp1251("Шаг ") + std::to_string(step.Step) + Cp1251(" из ") +
         std::to_string(report.Steps) +
         (report.TestSets.size() > 1 ? Cp1251(", набор ") + set.Name : "") +
         (step.Complete ? "" : Cp1251(" (прерван)")) + Cp1251(": обучающих фраз ") +
         std::to_string(step.TrainingPhrases) + Cp1251(", позиций ") +
         Measured(step, step.Positions, step.PlannedPositions, positionsNote) +
         Cp1251(", продолжений ") +
         Measured(step, step.Continuations, step.PlannedContinuations, continuationsNote);
}

// A single set is told by its number of phrases, without its name. Several are listed after their
// count, as in "2 (a: 10, b: 20)"; the loop opens the bracket with the first set and the return
// closes it, which counts on there being at least one.
std::string TestPhrasesText(const TEvaluationReport& report) {
  if (report.TestSets.size() == 1)
    return Cp1251("проверочных фраз ") + std::to_string(report.TestSets[0].Phrases);
  std::string text = Cp1251("наборов проверочных фраз ") + std::to_string(report.TestSets.size());
  for (size_t s = 0; s < report.TestSets.size(); ++s)
    text += (s == 0 ? " (" : ", ") + report.TestSets[s].Name + ": " +
            std::to_string(report.TestSets[s].Phrases);
  return text + ")";
}

std::string SecondsJson(double seconds) {
  return JsonNumber(seconds);
}

// Names are held as Windows-1251 bytes. The CSV rows and the plan's lines convert them here, while
// the table, whose own words are Windows-1251 too, takes them as they are: mixing the two
// encodings in one line would garble it.
std::string Utf8(const std::string& cp1251) {
  return FromCp1251(cp1251).toStdString();
}

std::string TopJson(const std::vector<TScoredSymbol>& top) {
  return JsonArray(
      top, [](const TScoredSymbol& item) { return SymbolWeightJson(item.Symbol, item.Weight); });
}

std::string TableTitle(const TEvaluationReport& report) {
  return Cp1251("Оценка прогноза: ") + TestPhrasesText(report) + Cp1251(", разбиение: ") +
         (report.Split.Half ? Cp1251("половина фразы")
                            : Cp1251("первые символы: ") + std::to_string(report.Split.Symbols));
}

// The heading is repeated for each step, so that a step's block can be read by itself as soon as
// it is printed, long before the next one ends.
void AddStepTableLines(const TEvaluationReport& report, const TStepScore& step,
                       std::vector<std::string>& lines) {
  lines.push_back(StepLine(report, step));
  lines.push_back(Separator());
  lines.push_back(TableHeading(report.Top));
  lines.push_back(Separator());
  for (const TModelScore& model : step.Models) lines.push_back(ModelRow(step, model));
}

// The leading separator closes the table of the last step, so these lines belong after all the
// steps and are given once.
std::vector<std::string> TableNotes() {
  return {Separator(),
          Cp1251("Ранги прогноза программы: равные веса делят лучший ранг своей группы "
                 "(\"Равных\" - доля позиций, где ранг верного символа общий с другими); "
                 "у базовых моделей из равных первым идет меньший код символа."),
          Cp1251("Символ, которого нет в прогнозе, - промах (в MRR - 0). \"Вспомнено\" - "
                 "продолжения, давшие всю фразу, \"Символов\" - доля совпавших символов "
                 "продолжений.")};
}

// Add takes text that is JSON already: numbers go in as their digits, strings have to pass through
// JsonString first, and the models' array is built beforehand. The line repeats what holds for the
// whole run (steps, split, top), so that it can be read without the others. "recalled" is a count,
// "recall" its share of the continuations measured.
std::string StepJson(const TEvaluationReport& report, const TStepScore& step) {
  const std::string models = JsonArray(step.Models, [&](const TModelScore& model) {
    const TModelShares shares = SharesOf(step, model);
    return TJsonObject()
        .Add("model", JsonString(model.Model))
        .Add("top1", JsonShare(shares.Top1))
        .Add("topk", JsonShare(shares.TopK))
        .Add("mrr", JsonShare(shares.Mrr))
        .Add("empty", JsonShare(shares.Empty))
        .Add("tied", JsonShare(shares.Tied))
        .Add("recalled", std::to_string(model.Recalled))
        .Add("recall", JsonShare(shares.Recall))
        .Add("agreement", JsonShare(shares.Agreement))
        .Text();
  });
  const TTestSetInfo& set = SetOf(report, step);
  return TJsonObject()
      .Add("step", std::to_string(step.Step))
      .Add("steps", std::to_string(report.Steps))
      .Add("training", std::to_string(step.TrainingPhrases))
      .Add("test_set", JsonString(set.Name))
      .Add("test", std::to_string(set.Phrases))
      .Add("split", SplitJson(report.Split))
      .Add("top", std::to_string(report.Top))
      .Add("positions", std::to_string(step.Positions))
      .Add("continuations", std::to_string(step.Continuations))
      .Add("continued_symbols", std::to_string(step.ContinuedSymbols))
      .Add("complete", JsonBool(step.Complete))
      .Add("sampled", JsonBool(report.Sampled))
      .Add("of_positions", std::to_string(set.AllPositions))
      .Add("of_continuations", std::to_string(set.AllContinuations))
      .Add("build_seconds", SecondsJson(step.Cost.BuildSeconds))
      .Add("seconds", SecondsJson(step.Cost.Seconds))
      .Add("peak_memory", std::to_string(step.Cost.PeakMemory))
      .Add("models", models)
      .Text();
}

// These 26 names stand in the order of the fields in AddStepCsvRows. Nothing else ties the two
// lists together, so a column has to be added, moved or removed in both.
std::string CsvHeader() {
  return CsvRow({"step",          "steps",
                 "training",      "test_set",
                 "test",          "split",
                 "top",           "positions",
                 "continuations", "continued_symbols",
                 "complete",      "sampled",
                 "of_positions",  "of_continuations",
                 "build_seconds", "seconds",
                 "peak_memory",   "model",
                 "top1",          "topk",
                 "mrr",           "empty",
                 "tied",          "recalled",
                 "recall",        "agreement"});
}

// Gives a row for each model, where StepJson nests the models in one line: two steps with three
// models make six rows. The step's own figures are repeated in each of them, so adding up
// "positions" or "seconds" over the rows counts a step once per model.
void AddStepCsvRows(const TEvaluationReport& report, const TStepScore& step,
                    std::vector<std::string>& rows) {
  // The column holds either the word or a number of symbols, so a reader cannot take it for a
  // numeric one.
  const std::string split =
      report.Split.Half ? std::string("half") : std::to_string(report.Split.Symbols);
  const TTestSetInfo& set = SetOf(report, step);
  for (const TModelScore& model : step.Models) {
    const TModelShares shares = SharesOf(step, model);
    rows.push_back(CsvRow({std::to_string(step.Step),
                           std::to_string(report.Steps),
                           std::to_string(step.TrainingPhrases),
                           Utf8(set.Name),
                           std::to_string(set.Phrases),
                           split,
                           std::to_string(report.Top),
                           std::to_string(step.Positions),
                           std::to_string(step.Continuations),
                           std::to_string(step.ContinuedSymbols),
                           step.Complete ? "1" : "0",
                           report.Sampled ? "1" : "0",
                           std::to_string(set.AllPositions),
                           std::to_string(set.AllContinuations),
                           SecondsJson(step.Cost.BuildSeconds),
                           SecondsJson(step.Cost.Seconds),
                           std::to_string(step.Cost.PeakMemory),
                           Utf8(model.Model),
                           CsvShare(shares.Top1),
                           CsvShare(shares.TopK),
                           CsvShare(shares.Mrr),
                           CsvShare(shares.Empty),
                           CsvShare(shares.Tied),
                           std::to_string(model.Recalled),
                           CsvShare(shares.Recall),
                           CsvShare(shares.Agreement)}));
  }
}

}  // namespace

// Gives the lines that a TEvaluationPrinter of the Table form prints when told of the same steps
// in turn and then of the end.
std::vector<std::string> EvaluationTableLines(const TEvaluationReport& report) {
  std::vector<std::string> lines = {TableTitle(report)};
  for (const TStepScore& step : report.StepScores) AddStepTableLines(report, step, lines);
  // The loop keeps the returned vector alive until it is over, so its strings can be moved out
  // instead of copied.
  for (std::string& note : TableNotes()) lines.push_back(std::move(note));
  return lines;
}

// There is no title or heading here: a report without steps gives an empty list.
std::vector<std::string> EvaluationJsonLines(const TEvaluationReport& report) {
  std::vector<std::string> lines;
  for (const TStepScore& step : report.StepScores) lines.push_back(StepJson(report, step));
  return lines;
}

// The header comes even when no step was scored, so that a reader still finds the columns.
std::vector<std::string> EvaluationCsvRows(const TEvaluationReport& report) {
  std::vector<std::string> rows = {CsvHeader()};
  for (const TStepScore& step : report.StepScores) AddStepCsvRows(report, step, rows);
  return rows;
}

// Print is called without a check for an empty function, so the caller has to pass one that can be
// called.
TEvaluationPrinter::TEvaluationPrinter(TForm form,
                                       std::function<void(const std::string& line)> print)
    : FForm(form), FPrint(std::move(print)) {}

// May be called any number of times: FBegun lets the title or the CSV header through once.
// StepEnded and Ended call it themselves, so an earlier call is needed only to show the heading
// while the first step is still at work. The JSON form prints nothing here.
void TEvaluationPrinter::Begin(const TEvaluationReport& report) {
  if (FBegun) return;
  FBegun = true;
  if (FForm == TForm::Table) FPrint(TableTitle(report));
  if (FForm == TForm::Csv) FPrint(CsvHeader());
}

// Prints only the last entry of StepScores, so it has to be called once after each step's score is
// added. If two were added between calls, the first of them would never be printed, and with none
// there is no last entry to read.
void TEvaluationPrinter::StepEnded(const TEvaluationReport& report) {
  Begin(report);
  const TStepScore& step = report.StepScores.back();
  // The step's lines are gathered in full before the first is printed, so an error while they are
  // built leaves no half-printed step behind.
  std::vector<std::string> lines;
  switch (FForm) {
    case TForm::Table:
      AddStepTableLines(report, step, lines);
      break;
    case TForm::Json:
      lines.push_back(StepJson(report, step));
      break;
    case TForm::Csv:
      AddStepCsvRows(report, step, lines);
      break;
  }
  for (const std::string& line : lines) FPrint(line);
}

// Begin matters here when no step ended: the table still gets its title and the CSV its header. To
// be called once, after the last step, as the notes are printed again on each call.
void TEvaluationPrinter::Ended(const TEvaluationReport& report) {
  Begin(report);
  if (FForm == TForm::Table)
    for (const std::string& note : TableNotes()) FPrint(note);
}

// Text is the whole phrase and Position counts from 0, so it has to be less than the phrase's
// length. For "abcd" and position 2 the prefix is "ab", the symbol "c" and its code 99.
std::string PositionDetailJson(int32_t step, const std::string& set, int64_t phrase,
                               const std::string& text, size_t position,
                               const std::vector<TModelPositionDetail>& models) {
  // In Windows-1251 one byte is one symbol, so the position is a plain index. The code is written
  // through unsigned char because a signed char makes the bytes from 128 on negative: 0xE0 would
  // give -32 instead of 224.
  const char truth = text[position];
  return TJsonObject()
      .Add("kind", "\"position\"")
      .Add("step", std::to_string(step))
      .Add("test_set", JsonString(set))
      .Add("phrase", std::to_string(phrase))
      .Add("position", std::to_string(position))
      .Add("prefix", JsonString(text.substr(0, position)))
      .Add("code", std::to_string(static_cast<unsigned char>(truth)))
      .Add("symbol", JsonString(std::string(1, truth)))
      .Add("models", JsonArray(models,
                               [](const TModelPositionDetail& model) {
                                 // Rank 0 stands for a symbol that the model's forecast does not
                                 // hold; written as null, it cannot be taken for a rank better
                                 // than 1.
                                 return TJsonObject()
                                     .Add("model", JsonString(model.Model))
                                     .Add("rank", model.Rank.Rank == 0
                                                      ? std::string("null")
                                                      : std::to_string(model.Rank.Rank))
                                     .Add("tied", std::to_string(model.Rank.Tied))
                                     .Add("top", TopJson(model.Top))
                                     .Text();
                               }))
      .Text();
}

// Position is where the continuation started, yet "expected" holds the whole phrase. Answer is
// compared with that whole phrase, so it has to include the prefix to count as recalled: for
// "abcd" continued from 2, the answer "cd" alone would not. Agreeing comes in already counted.
std::string ContinuationDetailJson(int32_t step, const std::string& set, int64_t phrase,
                                   const std::string& text, size_t position,
                                   const std::vector<TModelContinuationDetail>& models) {
  return TJsonObject()
      .Add("kind", "\"continuation\"")
      .Add("step", std::to_string(step))
      .Add("test_set", JsonString(set))
      .Add("phrase", std::to_string(phrase))
      .Add("position", std::to_string(position))
      .Add("expected", JsonString(text))
      .Add("models", JsonArray(models,
                               [&](const TModelContinuationDetail& model) {
                                 return TJsonObject()
                                     .Add("model", JsonString(model.Model))
                                     .Add("answer", JsonString(model.Answer))
                                     .Add("recalled", JsonBool(model.Answer == text))
                                     .Add("agreeing", std::to_string(model.Agreeing))
                                     .Text();
                               }))
      .Text();
}

// The unit grows with the length and the digits shrink to match: 0.0042 gives "4.2 ms", 0.25 "250
// ms", 12.34 "12.3 s", 125.4 "2 min 05 s" and 5400 "1 h 30 min".
std::string DurationText(double seconds) {
  char text[64];
  if (seconds < 0.01)
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000.0);
  else if (seconds < 1.0)
    std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000.0);
  else if (seconds < 60.0)
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  else if (seconds < 3600.0) {
    // Rounding comes before the split into minutes and seconds; done after it, 119.7 could read "1
    // min 60 s", while here it becomes 120 and reads "2 min 00 s".
    const auto whole = static_cast<long long>(seconds + 0.5);
    std::snprintf(text, sizeof text, "%lld min %02lld s", whole / 60, whole % 60);
  } else {
    // Rounded to whole minutes first for the same reason: 7190 seconds are 119.8 minutes, which
    // become 120 and read "2 h 00 min".
    const auto minutes = static_cast<long long>(seconds / 60.0 + 0.5);
    std::snprintf(text, sizeof text, "%lld h %02lld min", minutes / 60, minutes % 60);
  }
  return text;
}

// Gives a line for the steps, one for each test set and one for the forecasts. The first may read
// "plan: 3 steps at 10, 20, 30 training phrases, 3 databases to build"; a slice of several begins
// with "plan of shard 2/4" instead.
std::vector<std::string> EvaluationPlanLines(const TPlanFigures& plan) {
  const std::string shard = plan.Shard.Count == 1
                                ? std::string("plan")
                                : "plan of shard " + std::to_string(plan.Shard.Index) + "/" +
                                      std::to_string(plan.Shard.Count);
  std::string sizes;
  for (const int64_t size : plan.Sizes) sizes += (sizes.empty() ? "" : ", ") + std::to_string(size);
  const size_t steps = plan.Sizes.size();
  std::vector<std::string> lines = {
      shard + ": " + std::to_string(steps) + (steps == 1 ? " step at " : " steps at ") + sizes +
      " training phrases, " + std::to_string(plan.Databases) +
      (plan.Databases == 1 ? " database" : " databases") + " to build"};
  // SetPositions and SetContinuations are read at the same place as TestSets, so the plan has to
  // hold an entry for each set in both.
  for (size_t s = 0; s < plan.TestSets.size(); ++s) {
    const TTestSetInfo& set = plan.TestSets[s];
    // The set's full number is told beside the planned one only where they can differ: "400 of
    // 2000 positions sampled" in a sample, but "12 continuations" when none is left out.
    lines.push_back("test set " + Utf8(set.Name) + ": " + std::to_string(set.Phrases) +
                    " phrases, " +
                    (plan.Sampled ? std::to_string(plan.SetPositions[s]) + " of " +
                                        std::to_string(set.AllPositions) + " positions sampled"
                                  : std::to_string(set.AllPositions) + " positions") +
                    ", " +
                    (plan.SetContinuations[s] == set.AllContinuations
                         ? std::to_string(set.AllContinuations)
                         : std::to_string(plan.SetContinuations[s]) + " of " +
                               std::to_string(set.AllContinuations)) +
                    " continuations" + (steps == 1 ? "" : " in each step"));
  }
  // For a shard the line says that its numbers are the shard's own, a remark the lines of the test
  // sets do not carry.
  lines.push_back("forecasts: " + std::to_string(plan.Forecasts()) + " (" +
                  std::to_string(plan.Positions) + " positions and " +
                  std::to_string(plan.Continuations) + " continuations of " +
                  std::to_string(plan.ContinuedSymbols) + " symbols" +
                  (plan.Shard.Count == 1 ? "" : " in this shard") + ")");
  return lines;
}

std::vector<std::string> EvaluationEstimateLines(const TEvaluationEstimate& estimate) {
  std::vector<std::string> lines = EvaluationPlanLines(estimate.Plan);
  for (const TStepEstimate& step : estimate.Steps) {
    std::string line = "step " + std::to_string(step.Step) + ", " +
                       std::to_string(step.TrainingPhrases) + " training phrases: database " +
                       DurationText(step.BuildSeconds);
    // A kind of work the step does not have is left out, as its pace would be a meaningless 0 from
    // no timed forecasts.
    if (step.Positions > 0)
      line += ", " + std::to_string(step.Positions) + " positions at " +
              DurationText(step.SecondsPerPosition) + " (" + std::to_string(step.TimedPositions) +
              " timed)";
    if (step.ContinuedSymbols > 0)
      line += ", " + std::to_string(step.ContinuedSymbols) + " continued symbols at " +
              DurationText(step.SecondsPerSymbol) + " (" + std::to_string(step.TimedSymbols) +
              " timed)";
    // The last figure is the build plus the work at its pace: "database 1.5 s, 400 positions at 20
    // ms (3 timed): 9.5 s" is 1.5 + 400 * 0.02.
    lines.push_back(line + ": " + DurationText(step.Seconds()));
  }
  // The total is taken from the estimate and not added up here, so whoever fills Steps has to keep
  // Seconds in line with them.
  lines.push_back("estimate: " + DurationText(estimate.Seconds) + " on " +
                  std::to_string(estimate.Threads) +
                  (estimate.Threads == 1 ? " thread" : " threads") + " (the estimate took " +
                  DurationText(estimate.TookSeconds) + ")");
  return lines;
}

// Writes the whole estimate as one object. Unlike the text lines, a step here keeps the keys of
// work it does not have, with zeros, so that its objects all have the same shape, and times are
// plain seconds instead of DurationText's mixed units.
std::string EvaluationEstimateJson(const TEvaluationEstimate& estimate) {
  const TPlanFigures& plan = estimate.Plan;
  const std::string steps = JsonArray(estimate.Steps, [](const TStepEstimate& step) {
    return TJsonObject()
        .Add("step", std::to_string(step.Step))
        .Add("training", std::to_string(step.TrainingPhrases))
        .Add("positions", std::to_string(step.Positions))
        .Add("continued_symbols", std::to_string(step.ContinuedSymbols))
        .Add("build_seconds", SecondsJson(step.BuildSeconds))
        .Add("timed_positions", std::to_string(step.TimedPositions))
        .Add("seconds_per_position", SecondsJson(step.SecondsPerPosition))
        .Add("timed_symbols", std::to_string(step.TimedSymbols))
        .Add("seconds_per_symbol", SecondsJson(step.SecondsPerSymbol))
        .Add("seconds", SecondsJson(step.Seconds()))
        .Text();
  });
  // The callback of JsonArray gets an item without its place, but a set's figures lie in three
  // lists side by side. So the places themselves, 0 and 1 for two sets, are the items, and the
  // callback looks up all three lists with them.
  std::vector<size_t> places(plan.TestSets.size());
  for (size_t s = 0; s < places.size(); ++s) places[s] = s;
  const std::string sets = JsonArray(places, [&](size_t s) {
    const TTestSetInfo& set = plan.TestSets[s];
    return TJsonObject()
        .Add("test_set", JsonString(set.Name))
        .Add("test", std::to_string(set.Phrases))
        .Add("positions", std::to_string(plan.SetPositions[s]))
        .Add("of_positions", std::to_string(set.AllPositions))
        .Add("continuations", std::to_string(plan.SetContinuations[s]))
        .Add("of_continuations", std::to_string(set.AllContinuations))
        .Text();
  });
  // The key "positions" occurs at three levels: here it is the plan's total, inside "steps" a
  // step's number and inside "test_sets" a set's.
  return TJsonObject()
      .Add("shard", std::to_string(plan.Shard.Index))
      .Add("shards", std::to_string(plan.Shard.Count))
      .Add("steps", steps)
      .Add("databases", std::to_string(plan.Databases))
      .Add("test_sets", sets)
      .Add("sampled", JsonBool(plan.Sampled))
      .Add("positions", std::to_string(plan.Positions))
      .Add("continuations", std::to_string(plan.Continuations))
      .Add("continued_symbols", std::to_string(plan.ContinuedSymbols))
      .Add("forecasts", std::to_string(plan.Forecasts()))
      .Add("seconds", SecondsJson(estimate.Seconds))
      .Add("took_seconds", SecondsJson(estimate.TookSeconds))
      .Add("threads", std::to_string(estimate.Threads))
      .Text();
}
