/*
 * Writes the program's fixed texts to the log, saves the log to a file and formats the statistics.
 * The About text is stored with its version placeholder still in it, and AboutCommand passes each
 * line through ReplaceVersionInfo while logging, so other callers of AboutText see the
 * placeholder. SaveLogCommand gets a path from the host and leaves the writing to WriteLogFile,
 * which returns a text only on failure. The commands end with the context's footer, except for a
 * save whose dialog was cancelled.
 */
#include "commands/LogCommands.h"

#include <optional>

#include "text/Cp1251Literal.h"
#include "text/Encoding.h"
#include "util/MyFunc.h"
#include "text/SafeFile.h"

namespace {

constexpr std::string_view kVersionPlaceholder = "$VersionInfo$";
// Reaches only text that passes through ReplaceVersionInfo. The banner in ClearLogCommand spells
// its version out, so the two have to be changed together.
constexpr std::string_view kVersion = "v7.0";

// The placeholder holds ASCII letters only, so folding ASCII is all the comparison needs; bytes
// of Cyrillic letters never equal an ASCII letter in either case.
char FoldAscii(char c) {
  // Only A to Z are moved: "V" becomes "v", while "$" and bytes above 127 come back as they are.
  // Unlike tolower, this does not depend on the locale and takes a negative char without a cast.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool MatchesPlaceholderAt(const std::string& text, size_t position) {
  // Position must not be past the end of the text, or the unsigned subtraction wraps; the loop in
  // ReplaceVersionInfo keeps to that. The placeholder has 13 characters, so with 12 left the
  // answer is no before anything is read beyond the end.
  if (text.size() - position < kVersionPlaceholder.size()) return false;
  for (size_t i = 0; i < kVersionPlaceholder.size(); ++i)
    if (FoldAscii(text[position + i]) != FoldAscii(kVersionPlaceholder[i])) return false;
  return true;
}

std::vector<std::string> BuildAboutText() {
  // Neighbouring literals with no comma between them join into one entry, which is how long lines
  // are split here. A dropped comma would therefore merge two log lines without an error.
  const char* const lines[] = {
      "Автоматическое продолжение текста $VersionInfo$",
      "Sentoria: обучение на коротких фразах и прогноз следующего символа.",
      "",
      "Разработка: команда проекта Sentoria.",
      "Перенос на C++20 и Qt 6 с сохранением поведения прежних версий.",
      "Замечания и предложения направляйте в трекер задач проекта.",
      "",
      "v5.0",
      "- Ура! Заработало!",
      "- Переход на новую модель",
      "- Разделение на Факты и Правила (Факты - это фразы, не имеющие оценки. Правила - это ",
      "выводы, основанные на фактах. Выводы могут быть \"правильные\" и \"неправильные\")",
      "- Вторичное проецирование",
      "- Предварительное фильтрование ветвей",
      "- Предварительное фильтрование окружений символов фразы",
      "- Внимание, изменен способ штрафования! Знак штрафа (минус) должен стоять ВМЕСТО ",
      "неправильного символа, а остаток строки должен быть отброшен. Исключение - случаи ",
      "неоднозначности. Следует указать строку, неправильный символ и уже потом знак штрафа.",
      "- Из-за появившейся таким образом несимметричности отношения к поощрениям-наказаниям, ",
      "правила пока не могут иметь оценки, отличной по модулю от единицы.",
      "",
      "v4.0",
      "- Переход к Большому Тексту. (не следует понимать слово \"большой\" буквально)",
      "- Отказ от пагубного принципа экономии плюсиков. Т.к. факт - штука нейтральная, за него "
      "нельзя ",
      "поощрять или наказывать. Можно это делать лишь за действия, основанные на фактах. (Таким ",
      "образом, кстати, неявно вводятся такие понятия, как \"факт\" и \"действия (выводы) на "
      "фактах\")",
      "",
      "v3.1.0",
      "- Изменено вычисление ветви - чем больше разрывов между сопоставленными символами, тем ",
      "меньше вес ветви. При нескольких образцах, берется квадрат веса ветви, умноженный на "
      "оценку ",
      "текста. Конечно, это (квадрат) не решение проблемы, а лишь ее отодвигание.",
      "- Исправлена ошибка при работе со \"случайным выбором\"",
      "- Использование т.н. накопленного дерева предположений; замораживание ветвей вместо ",
      "отсечения.",
      "",
      "v3.0.15",
      "- Автоматическая подмена конечных минусов(плюсов) сделана менее автоматической - только ",
      "при добавлении в БД, а не при создании любой последовательности.",
      "- При анкетировании устранены проблемы с обновлением окна процесса.",
      "- Устранена проблема загрузки из файла повторяющихся текстов.",
      "",
      "v3.0",
      "Девиз 3-ей версии: \"Не мудрить!\". Вторая версия канула в Лету. Конечно, она была "
      "способна на ",
      "многое, но требовалась известная изворотливость, чтобы этого многого достичь. Поэтому - "
      "2-ую ",
      "версию спрячем и никому-никому не будем показывать. Аминь.",
      "- Простоты ради, существует пока едиснтвенная группа - группа печатных символов.",
      "",
      "v2.0",
      "- Переход на другую модель - без расстояний.",
      "- Группы могут быть как группами рецепторов (только один элемент в ",
      "группе может быть возбужден), так и рецепторами.",
      "",
      "",
      "v1.1",
      "Рецепторы разбиты на группы:",
      " - служебные символы (начало текста, символ поощрения, символ штрафа)",
      " - буквы (печатные символы без различия регистра)",
      " - регистр (верхний, нижний, неизвестный)",
      " - класс (гласная, согласная, цифра, знак)",
  };
  std::vector<std::string> text;
  text.reserve(std::size(lines));
  for (const char* line : lines) text.push_back(Cp1251(line));
  return text;
}

// The line break comes first, so the joined text starts with an empty line. The caption is
// converted before it is padded because Windows-1251 has one byte per letter: the 19 characters of
// "Символов в алфавите" get 4 spaces, and the colons line up.
std::string DBInfoLine(const char* caption, int32_t count) {
  return "\r\n" + PadLeft(Cp1251(caption), 23, ' ') + ": " + std::to_string(count);
}

// Writes Lines as UTF-8 to Path; the failure's description, or nothing.
std::optional<QString> WriteLogFile(const QString& path, const std::vector<std::string>& lines) {
  // Each early return leaves before Commit, the step that replaces the old file, so a failed write
  // does not leave half a log in its place.
  TSafeFile file(path);
  if (!file.Open()) return file.ErrorString();
  // Lines come without breaks, so CR LF is added to each one, the last included. The text goes
  // through QString to become UTF-8, where a Cyrillic letter takes two bytes instead of one.
  for (const std::string& line : lines)
    if (!file.Write((FromCp1251(line) + QStringLiteral("\r\n")).toStdString()))
      return file.ErrorString();
  if (!file.Commit()) return file.ErrorString();
  return std::nullopt;
}

}  // namespace

void SaveLogCommand(TCommandContext& context, const std::vector<std::string>& lines) {
  THost& host = context.Host();
  const std::optional<QString> path =
      host.ChooseFileToSave({QString(), QStringLiteral("Text files|*.txt"), QStringLiteral("txt")});
  if (!path) return;
  // The optional carries the failure, so having a value means the write went wrong.
  if (const std::optional<QString> failure = WriteLogFile(*path, lines)) {
    ReportFailedWrite(context, *failure);
  } else {
    // Only the logged path is lossy: characters that Windows-1251 lacks change in this line, while
    // the file was opened under the exact path.
    context.Log(Cp1251("Журнал сохранён в файл: ") + ToCp1251Lossy(*path));
  }
  context.EndOperation();
}

void ClearLogCommand(TCommandContext& context) {
  THost& host = context.Host();
  // Has to come first, since the banner goes to the same log and would be wiped with it.
  host.LogClear();
  context.Log("*** Sentoria **** (v7.0)");
  context.Log(ToCp1251Lossy(host.ProgramFilePath()));
  context.Log(ToCp1251Lossy(host.LocalDateTimeText()));
  context.Log("");
  context.Log(Cp1251("Символ \"+\" в конце фразы означает поощрение."));
  context.Log(Cp1251("Символ \"-\" в конце фразы означает штраф."));
  context.Log(Cp1251(
      "Принцип экономии [нажатия] плюсиков больше не действует. Необходимо явно указывать."));
  context.Log(Cp1251("Внимание, изменен способ штрафования! см. описание (о программе)."));
  context.EndOperation();
}

void AboutCommand(TCommandContext& context) {
  for (const std::string& line : AboutText()) context.Log(ReplaceVersionInfo(line));
  context.EndOperation();
}

const std::vector<std::string>& AboutText() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference; the language makes this first initialisation thread-safe.
  static const std::vector<std::string> text = BuildAboutText();
  return text;
}

std::string DBInfoText(const TTask& task) {
  return DBInfoLine("Символов в алфавите", task.LetterCount()) +
         DBInfoLine("Символов в тексте", task.EntryCount()) +
         DBInfoLine("Фраз в тексте", task.ClauseCount());
}

// A single pass from left to right: a match moves on by 13 characters, anything else by one, and
// inserted text is not scanned again. "a$VERSIONINFO$b" becomes "av7.0b".
std::string ReplaceVersionInfo(const std::string& text) {
  std::string result;
  // The result cannot outgrow the input, because the replacement is shorter than the placeholder.
  result.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (MatchesPlaceholderAt(text, i)) {
      result += kVersion;
      i += kVersionPlaceholder.size();
    } else {
      result.push_back(text[i++]);
    }
  }
  return result;
}
