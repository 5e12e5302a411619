/*
 * Runs a questionnaire against the database line by line. Control keys clear the database, switch
 * the add mode or start a group; other lines are phrases to add or, taken in pairs, a question and
 * its expected answer. RunAnketaFrom reads the text, feeds the lines to one TAnketaRun, which
 * remembers the waiting question between them, and has it write the table at the end or after a
 * break. QuestionPairsOf sorts lines by the same KindOf but only collects the pairs and refuses
 * control keys.
 */
#include "commands/questionnaire/Questionnaire.h"

#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands/PhraseCommands.h"
#include "commands/dbfile/DbFile.h"
#include "commands/questionnaire/AnketaResults.h"
#include "commands/questionnaire/AnketaStats.h"
#include "text/Cp1251Literal.h"
#include "text/Encoding.h"
#include "text/TextLines.h"

namespace {

// What a trimmed line of a questionnaire file is; the first test that fits decides.
enum class TLineKind { Empty, Clear, StartAdd, EndAdd, Group, UnknownKey, Comment, Text };

// The blank is part of the key, so a line with ";$GROUP" alone is an unknown key.
constexpr std::string_view kGroupKey = ";$GROUP ";

// The order of the tests matters: the known keys come before ";$", and that before ";", or a
// mistyped key would pass for a comment. Case counts, so ";$clear" is an unknown key.
TLineKind KindOf(std::string_view line) {
  if (line.empty()) return TLineKind::Empty;
  if (line == ";$CLEAR") return TLineKind::Clear;
  if (line == ";$START_ADD") return TLineKind::StartAdd;
  if (line == ";$END_ADD") return TLineKind::EndAdd;
  if (line.starts_with(kGroupKey)) return TLineKind::Group;
  if (line.starts_with(";$")) return TLineKind::UnknownKey;
  if (line.starts_with(";")) return TLineKind::Comment;
  return TLineKind::Text;
}

// Throws for more lines than an int32_t can count, before the first is treated, so the line
// counter of the run cannot overflow.
int32_t CheckedCount(size_t count) {
  if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw std::overflow_error("Integer overflow");
  return static_cast<int32_t>(count);
}

// The state of one run: the group table, the add mode and the question waiting for its answer.
class TAnketaRun {
 public:
  TAnketaRun(TCommandContext& context, const TAnketaOptions& options)
      : FContext(context), FOptions(options) {}

  // Treats one line of the file as it was read (untrimmed).
  void TreatLine(const std::string& rawLine);
  // Writes the result table and takes its rows into the results.
  void WriteResults();
  // The questions answered so far, and the table once it is written.
  TAnketaResults& Results() { return FResults; }

 private:
  void DeclareGroup(const std::string& name);
  void TreatQuestionOrAnswer(const std::string& line);
  // The program's answer to the pending question, whose answer line is Expected.
  TContinuationResult Answer(const std::string& expected);

  TCommandContext& FContext;
  // A copy, while the context is only referred to and must outlive the run.
  const TAnketaOptions FOptions;
  TAnketaStats FStats;
  TAnketaResults FResults;
  bool FAddMode = false;
  // Empty when no question waits; a Text line is never empty, so the two cannot be confused.
  std::string FPendingQuestion;
};

// The add mode keys and a new group drop a waiting question unasked. Empty lines, comments,
// unknown keys and a clearing leave it waiting, so they may stand between a question and its
// answer.
void TAnketaRun::TreatLine(const std::string& rawLine) {
  const std::string line = TrimControls(rawLine);
  switch (KindOf(line)) {
    case TLineKind::Empty:
      break;
    case TLineKind::Clear:
      // Declining to throw unsaved phrases away ends the run as a break does.
      if (!MayDiscardDataBase(FContext)) throw TInterrupted();
      FContext.ResetTask();
      // The file named there no longer holds what the database does.
      FContext.Host().SetDataBaseFileName(QString());
      FContext.Log(Cp1251("БД очищена"));
      break;
    case TLineKind::StartAdd:
      FAddMode = true;
      FContext.Log(Cp1251("Включен режим добавления в БД"));
      FPendingQuestion.clear();
      break;
    case TLineKind::EndAdd:
      FAddMode = false;
      FContext.Log(Cp1251("Режим добавления в БД отключен"));
      FContext.UpdateDBInfo();
      FPendingQuestion.clear();
      break;
    case TLineKind::Group:
      // The whole line is trimmed, so the name after the key's blank is never empty.
      DeclareGroup(TrimControls(std::string_view(line).substr(kGroupKey.size())));
      break;
    case TLineKind::UnknownKey:
      FContext.Log(Cp1251("Неизвестный ключ управления анкетированием: ") + line);
      break;
    case TLineKind::Comment:
      FContext.Log(line.substr(1));
      break;
    case TLineKind::Text:
      if (FAddMode)
        AddPhrase(FContext, line, true);
      else
        TreatQuestionOrAnswer(line);
      break;
  }
}

// A refused group changes nothing: the group before it stays current and takes the answers that
// follow, and a waiting question keeps waiting.
void TAnketaRun::DeclareGroup(const std::string& name) {
  if (!FStats.AddGroup(name)) {
    FContext.Log(Cp1251("Невозможно создать для анкеты новую группу \"") + name +
                 Cp1251("\" - число групп слишком велико"));
    return;
  }
  FContext.Log(Cp1251("Группа вопросов \"") + name + "\"");
  FPendingQuestion.clear();
}

void TAnketaRun::TreatQuestionOrAnswer(const std::string& line) {
  // The first line of a pair is only remembered; the second one sets the program to work.
  if (FPendingQuestion.empty()) {
    FPendingQuestion = line;
    return;
  }
  FContext.Log(FPendingQuestion + "|");
  // Counting and storing come after this call, so an exception from it leaves the counts and the
  // answers as they were.
  TContinuationResult answer = Answer(line);
  // An exact comparison with the whole text, the question included: for the question "ab" the
  // answer line has to be "abc", not "c".
  const bool right = answer.Text == line;
  FStats.CountAnswer(right);
  FContext.AppendToLastLine(VerdictText(right, line));
  if (!right) FContext.Log(Cp1251("   ответ программы: ") + answer.Text);
  // The answer is moved away here, so it is compared and logged before.
  FResults.Answers.push_back(
      {FStats.Groups().back().Name, FPendingQuestion, line, std::move(answer), right});
  FPendingQuestion.clear();
  if (FOptions.Answered) FOptions.Answered(FResults.Answers.back());
}

TContinuationResult TAnketaRun::Answer(const std::string& expected) {
  if (!FOptions.MaxLengthOfAnswer) return AnswerQuestion(FContext, FPendingQuestion);
  // An expected text no longer than the question leaves nothing to append, so the program is not
  // asked: the question comes back with no steps, and is right only if the answer line repeats it.
  if (expected.size() <= FPendingQuestion.size())
    return {FPendingQuestion, {}, TContinuationStop::Length};
  // Only the length is fitted to this question; the other limits stay the host's.
  TContinuationLimits limits = FContext.Host().AnswerParameters().Limits;
  limits.MaxLength = MaxLengthToAnswer(FPendingQuestion, expected);
  return AnswerQuestion(FContext, FPendingQuestion, limits);
}

void TAnketaRun::WriteResults() {
  FStats.WriteResultTable(FContext);
  for (const TStatItem& group : FStats.Groups())
    if (TAnketaStats::HasRow(group)) FResults.Groups.push_back(group);
  FResults.Total = FStats.Total();
  FResults.TotalRow = FStats.HasTotalRow();
  // Set last, so an overflow thrown while the table is logged or totalled leaves the results
  // without a table.
  FResults.TableWritten = true;
}

void ShowRunError(TCommandContext& context, const QString& description) {
  context.Host().ShowMessage(QString::fromUtf8("При проведении анкетирования произошла ошибка:") +
                             QStringLiteral("\r\n") + description);
}

// The run of the questionnaire whose text Read gives (called once, after the run's first line).
template <class Read>
TAnketaResults RunAnketaFrom(TCommandContext& context, const QString& path,
                             const TAnketaOptions& options, Read read) {
  context.Log(Cp1251("Проведение анкетирования файлом ") + ToCp1251Lossy(path));
  // Both stand outside the try block: the answers gathered before an error can still be returned,
  // and the progress is closed on either path.
  std::optional<TWaitFormScope> progress;
  std::optional<TAnketaRun> run;
  std::exception_ptr failure;
  try {
    // Reading inside the try block lets a failure to read be shown like any other error; there is
    // no run yet then, and the results hold only the failure.
    const auto content = read();
    for (const std::string& line : ReadingLogLines(path, content, options.WarnOfUtf8))
      context.Log(line);
    const std::vector<std::string> lines = SplitTextLines(content);
    progress.emplace(context, CheckedCount(lines.size()));
    run.emplace(context, options);
    // This inner block catches breaks alone, so the table follows a broken-off run as it does a
    // finished one. Other exceptions skip the table and go to the outer handlers.
    try {
      int32_t lineCounter = 0;
      for (const std::string& line : lines) {
        context.SetWaitProgress(++lineCounter);
        context.CheckBreak();
        run->TreatLine(line);
      }
      context.Log(Cp1251("Анкетирование завершено."));
    } catch (const TInterrupted&) {
      // The question being answered is not counted; the table shows what was asked before it.
      context.Log(Cp1251("Анкетирование прервано"));
    }
    run->WriteResults();
  } catch (const std::bad_alloc&) {
    // Handled ahead of std::exception, its base class, whose handler would show the text of what()
    // instead.
    failure = std::current_exception();
    ShowRunError(context, QString::fromUtf8("Недостаточно памяти"));
  } catch (const std::exception& error) {
    failure = std::current_exception();
    ShowRunError(context, QString::fromUtf8(error.what()));
  }
  progress.reset();
  context.EndOperation();
  context.UpdateDBInfo();
  // After an error the answers given so far are returned along with it.
  TAnketaResults results = run ? std::move(run->Results()) : TAnketaResults();
  results.Failure = failure;
  return results;
}

}  // namespace

std::string VerdictText(bool right, const std::string& expected) {
  if (right) return Cp1251(" - правильно");
  return Cp1251(" - ошибка! Должно быть \"") + expected + "\"";
}

std::vector<TQuestionPair> QuestionPairsOf(std::string_view content) {
  std::vector<TQuestionPair> pairs;
  // The question's own line is kept for the message about a missing answer.
  std::optional<std::pair<std::string, size_t>> question;  // the text and its line
  const std::vector<std::string> lines = SplitTextLines(content);
  for (size_t number = 1; number <= lines.size(); ++number) {
    std::string line = TrimControls(lines[number - 1]);
    switch (KindOf(line)) {
      case TLineKind::Empty:
      case TLineKind::Comment:
        break;
      case TLineKind::Text:
        if (!question) {
          question.emplace(std::move(line), number);
          break;
        }
        pairs.push_back({std::move(question->first), std::move(line), number});
        question.reset();
        break;
      default:
        throw std::invalid_argument("line " + std::to_string(number) +
                                    ": a questionnaire's control key; a file of pairs holds only "
                                    "questions, answers and comments");
    }
  }
  // A last question without an answer is an error here, whereas a run leaves it unasked and
  // uncounted.
  if (question)
    throw std::invalid_argument("line " + std::to_string(question->second) +
                                ": a question without its answer");
  return pairs;
}

std::optional<TAnketaResults> DoAnketaActionCommand(TCommandContext& context) {
  THost& host = context.Host();
  const auto path = host.ChooseFileToOpen(
      {host.AnketaFileName(),
       QString::fromUtf8("Файлы анкет|*.anc;*.an;*.ank|Тектовые файлы|*.txt|Все файлы|*.*"), ""});
  if (!path) return std::nullopt;
  // Set before the run, since SaveAnketaResultsCommand builds its suggested name from the host's.
  host.SetAnketaFileName(*path);
  return RunAnketa(context, *path);
}

TAnketaResults RunAnketa(TCommandContext& context, const QString& path) {
  TAnketaOptions options;
  options.WarnOfUtf8 = true;
  // The file is read through a function so that this happens after the first log line and under
  // the run's error handling.
  return RunAnketaFrom(context, path, options, [&] { return ReadWholeFile(path); });
}

// The text comes from Content, which must stay valid during the call; Path serves the log.
TAnketaResults RunAnketaText(TCommandContext& context, const QString& path,
                             std::string_view content, const TAnketaOptions& options) {
  return RunAnketaFrom(context, path, options, [content] { return content; });
}
