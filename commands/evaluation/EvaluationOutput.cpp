#include "commands/evaluation/EvaluationOutput.h"

#include <optional>

#include "text/Cp1251Literal.h"
#include "text/CsvText.h"
#include "text/Encoding.h"
#include "commands/results/ForecastJson.h"
#include "text/JsonText.h"
#include "util/MyFunc.h"

namespace {

// A share of Count in Total, none when Total is 0.
std::optional<double> Share(double count, int64_t total) {
  if (total == 0) return std::nullopt;
  return count / static_cast<double>(total);
}

std::string JsonShare(const std::optional<double>& share) {
  return share ? JsonNumber(*share) : "null";
}

std::string CsvShare(const std::optional<double>& share) {
  return share ? JsonNumber(*share) : "";
}

// The figures of one model in a step, as shares.
struct TModelShares {
  std::optional<double> Top1, TopK, Mrr, Empty, Tied, Recall, Agreement;
};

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

std::string SplitJson(const TSplit& split) {
  return split.Half ? std::string("\"half\"") : std::to_string(split.Symbols);
}

// The table's columns after the model's name: a heading and a width each.
constexpr uint16_t kNameWidth = 16;
constexpr uint16_t kColumnWidth = 11;
constexpr int kColumns = 7;

std::string Cell(const std::string& text) {
  std::string cell(1, ' ');
  cell += PadCenter(text, kColumnWidth, ' ');
  return cell;
}

std::string PercentCell(const std::optional<double>& share) {
  return Cell(share ? RealToStr(1, 1, *share * 100.0) : "-");
}

std::string Separator() {
  return std::string(kNameWidth + kColumns * (1 + kColumnWidth), '.');
}

std::string TableHeading(int32_t top) {
  std::string heading = PadCenter(Cp1251("Модель"), kNameWidth, ' ');
  for (const std::string& title :
       {std::string("Top-1, %"), "Top-" + std::to_string(top) + ", %", std::string("MRR"),
        Cp1251("Пустых, %"), Cp1251("Равных, %"), Cp1251("Вспомнено"), Cp1251("Символов, %")})
    heading += Cell(title);
  return heading;
}

std::string ModelRow(const TStepScore& step, const TModelScore& model) {
  const TModelShares shares = SharesOf(step, model);
  return PadLeft(model.Model, kNameWidth, ' ') + PercentCell(shares.Top1) +
         PercentCell(shares.TopK) + Cell(shares.Mrr ? RealToStr(1, 3, *shares.Mrr) : "-") +
         PercentCell(shares.Empty) + PercentCell(shares.Tied) +
         Cell(std::to_string(model.Recalled) + "/" + std::to_string(step.Continuations)) +
         PercentCell(shares.Agreement);
}

// "120" when the step measured everything, "120 из 540" when it was broken off.
std::string Measured(const TStepScore& step, int64_t done, int64_t planned) {
  return step.Complete ? std::to_string(done)
                       : std::to_string(done) + Cp1251(" из ") + std::to_string(planned);
}

std::string StepLine(const TEvaluationReport& report, const TStepScore& step) {
  return Cp1251("Шаг ") + std::to_string(step.Step) + Cp1251(" из ") +
         std::to_string(report.Steps) + (step.Complete ? "" : Cp1251(" (прерван)")) +
         Cp1251(": обучающих фраз ") + std::to_string(step.TrainingPhrases) + Cp1251(", позиций ") +
         Measured(step, step.Positions, step.PlannedPositions) + Cp1251(", продолжений ") +
         Measured(step, step.Continuations, step.PlannedContinuations);
}

std::string Utf8(const std::string& cp1251) {
  return FromCp1251(cp1251).toStdString();
}

std::string TopJson(const std::vector<TScoredSymbol>& top) {
  return JsonArray(
      top, [](const TScoredSymbol& item) { return SymbolWeightJson(item.Symbol, item.Weight); });
}

std::string TableTitle(const TEvaluationReport& report) {
  return Cp1251("Оценка прогноза: проверочных фраз ") + std::to_string(report.TestPhrases) +
         Cp1251(", разбиение: ") +
         (report.Split.Half ? Cp1251("половина фразы")
                            : Cp1251("первые символы: ") + std::to_string(report.Split.Symbols));
}

void AddStepTableLines(const TEvaluationReport& report, const TStepScore& step,
                       std::vector<std::string>& lines) {
  lines.push_back(StepLine(report, step));
  lines.push_back(Separator());
  lines.push_back(TableHeading(report.Top));
  lines.push_back(Separator());
  for (const TModelScore& model : step.Models) lines.push_back(ModelRow(step, model));
}

std::vector<std::string> TableNotes() {
  return {Separator(),
          Cp1251("Ранги прогноза программы: равные веса делят лучший ранг своей группы "
                 "(\"Равных\" - доля позиций, где ранг верного символа общий с другими); "
                 "у базовых моделей из равных первым идет меньший код символа."),
          Cp1251("Символ, которого нет в прогнозе, - промах (в MRR - 0). \"Вспомнено\" - "
                 "продолжения, давшие всю фразу, \"Символов\" - доля совпавших символов "
                 "продолжений.")};
}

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
  return TJsonObject()
      .Add("step", std::to_string(step.Step))
      .Add("steps", std::to_string(report.Steps))
      .Add("training", std::to_string(step.TrainingPhrases))
      .Add("test", std::to_string(report.TestPhrases))
      .Add("split", SplitJson(report.Split))
      .Add("top", std::to_string(report.Top))
      .Add("positions", std::to_string(step.Positions))
      .Add("continuations", std::to_string(step.Continuations))
      .Add("continued_symbols", std::to_string(step.ContinuedSymbols))
      .Add("complete", JsonBool(step.Complete))
      .Add("models", models)
      .Text();
}

std::string CsvHeader() {
  return CsvRow({"step", "steps", "training", "test", "split", "top", "positions", "continuations",
                 "continued_symbols", "complete", "model", "top1", "topk", "mrr", "empty", "tied",
                 "recalled", "recall", "agreement"});
}

void AddStepCsvRows(const TEvaluationReport& report, const TStepScore& step,
                    std::vector<std::string>& rows) {
  const std::string split =
      report.Split.Half ? std::string("half") : std::to_string(report.Split.Symbols);
  for (const TModelScore& model : step.Models) {
    const TModelShares shares = SharesOf(step, model);
    rows.push_back(CsvRow(
        {std::to_string(step.Step), std::to_string(report.Steps),
         std::to_string(step.TrainingPhrases), std::to_string(report.TestPhrases), split,
         std::to_string(report.Top), std::to_string(step.Positions),
         std::to_string(step.Continuations), std::to_string(step.ContinuedSymbols),
         step.Complete ? "1" : "0", Utf8(model.Model), CsvShare(shares.Top1), CsvShare(shares.TopK),
         CsvShare(shares.Mrr), CsvShare(shares.Empty), CsvShare(shares.Tied),
         std::to_string(model.Recalled), CsvShare(shares.Recall), CsvShare(shares.Agreement)}));
  }
}

}  // namespace

std::vector<std::string> EvaluationTableLines(const TEvaluationReport& report) {
  std::vector<std::string> lines = {TableTitle(report)};
  for (const TStepScore& step : report.StepScores) AddStepTableLines(report, step, lines);
  for (std::string& note : TableNotes()) lines.push_back(std::move(note));
  return lines;
}

std::vector<std::string> EvaluationJsonLines(const TEvaluationReport& report) {
  std::vector<std::string> lines;
  for (const TStepScore& step : report.StepScores) lines.push_back(StepJson(report, step));
  return lines;
}

std::vector<std::string> EvaluationCsvRows(const TEvaluationReport& report) {
  std::vector<std::string> rows = {CsvHeader()};
  for (const TStepScore& step : report.StepScores) AddStepCsvRows(report, step, rows);
  return rows;
}

TEvaluationPrinter::TEvaluationPrinter(TForm form,
                                       std::function<void(const std::string& line)> print)
    : FForm(form), FPrint(std::move(print)) {}

void TEvaluationPrinter::Begin(const TEvaluationReport& report) {
  if (FBegun) return;
  FBegun = true;
  if (FForm == TForm::Table) FPrint(TableTitle(report));
  if (FForm == TForm::Csv) FPrint(CsvHeader());
}

void TEvaluationPrinter::StepEnded(const TEvaluationReport& report) {
  Begin(report);
  const TStepScore& step = report.StepScores.back();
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

void TEvaluationPrinter::Ended(const TEvaluationReport& report) {
  Begin(report);
  if (FForm == TForm::Table)
    for (const std::string& note : TableNotes()) FPrint(note);
}

std::string PositionDetailJson(int32_t step, int64_t phrase, const std::string& text,
                               size_t position, const std::vector<TModelPositionDetail>& models) {
  const char truth = text[position];
  return TJsonObject()
      .Add("kind", "\"position\"")
      .Add("step", std::to_string(step))
      .Add("phrase", std::to_string(phrase))
      .Add("position", std::to_string(position))
      .Add("prefix", JsonString(text.substr(0, position)))
      .Add("code", std::to_string(static_cast<unsigned char>(truth)))
      .Add("symbol", JsonString(std::string(1, truth)))
      .Add("models", JsonArray(models,
                               [](const TModelPositionDetail& model) {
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

std::string ContinuationDetailJson(int32_t step, int64_t phrase, const std::string& text,
                                   size_t position,
                                   const std::vector<TModelContinuationDetail>& models) {
  return TJsonObject()
      .Add("kind", "\"continuation\"")
      .Add("step", std::to_string(step))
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
