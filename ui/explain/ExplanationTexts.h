#pragma once

#include <QString>
#include <string>

#include "core/Explanation.h"

// How the explanation window writes symbols, phrases and figures.

// A symbol as a label in a chart or a table: the character itself, "␣" for the space, "▸" for
// the start-of-text symbol and "◆" for any other control character.
QString SymbolLabel(char code);
// A phrase (Windows-1251, start symbol first) as one line: its symbols after the start symbol,
// control characters as SymbolLabel writes them.
QString PhraseLabel(const std::string& text);
// "правило 3: wbqae", "факт 2: sXzYt" or "вопрос: wYq".
QString PhraseTitle(const TExplanation& explanation, int32_t phrase);
// A real with four decimals, as the log's tables show weights.
QString RealText(double value);
