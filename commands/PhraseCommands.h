#pragma once

#include <cstdint>
#include <string>

#include "commands/CommandContext.h"
#include "core/Continuation.h"

// The phrase commands of the action button.

// A typed phrase split into its text and grade: a last "+" gives +1 and a last "-" gives -1, and
// that one character is cut off; any other last character (or none) gives 0 and the whole text.
struct TGradedPhrase {
  std::string Text;
  int32_t Grade = 0;
  bool operator==(const TGradedPhrase&) const = default;
};
TGradedPhrase SplitGrade(const std::string& typed);

// The phrase as the log shows it: its text followed, for a non-zero grade, by
// "    (Оценка: +1)" or "    (Оценка: -1)". Shared by the add command and the database loader.
std::string WithGradeNote(const TGradedPhrase& phrase);

// Cuts a trailing "+" or "-" off Text as its grade, which the context's rule pattern may change,
// and adds the phrase to the database; with Echo, logs "Добавление фразы: ..." and closes with a
// footer. Gives the phrase as added.
TGradedPhrase AddPhrase(TCommandContext& context, const std::string& text, bool echo);
// Replaces the database by an empty one, refreshes the statistics, logs "БД очищена" and a footer.
void ClearTaskCommand(TCommandContext& context);
// Logs "Продолжение фразы: " with Text (as typed), continues it under the host's answer
// parameters on a line of its own that starts as Text and takes each symbol as its step ends, then
// logs why it stopped, and with "Включать ответ в БД" stores the answer as a fact and says so.
// Broken off by the break request, it logs "Продолжение прервано" after the text so far and stores
// nothing. No footer (the console tool's
// continuation, whose output must not depend on the clock). Result gets the continued text.
void ShowContinuation(TCommandContext& context, const std::string& text, std::string& result);
// A questionnaire's answer: continues Text under the host's answer parameters (under Limits
// instead, when given) with no log lines and nothing stored; the break request goes on to the
// caller as TInterrupted.
TContinuationResult AnswerQuestion(TCommandContext& context, const std::string& text);
TContinuationResult AnswerQuestion(TCommandContext& context, const std::string& text,
                                   const TContinuationLimits& limits);
// The length limit that continues Question as far as Answer is longer (at most the largest a
// limit may be); Answer is longer than Question.
int32_t MaxLengthToAnswer(const std::string& question, const std::string& answer);
// The window's continue-phrase command: ShowContinuation, a footer and the refreshed statistics;
// gives the continued text, the question included. (A questionnaire's question is continued by
// AnswerQuestion.)
std::string ContinuePhrase(TCommandContext& context, const std::string& text);
// The log line that says why a continuation stopped.
std::string StopLine(TContinuationStop stop);
