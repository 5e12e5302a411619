#pragma once

#include <cstdint>
#include <string>

#include "commands/CommandContext.h"

// Listings of the alphabet, the phrases and a forecast, column-aligned for a fixed-pitch font.

// The printable name of a symbol ("*Пщрн*", "*Код1*", "*Прбл*", or the character itself).
std::string SymbolName(uint8_t code);
// One line of the alphabet listing: the symbol's name right-aligned in 10 characters,
// "    Вхождений: " and the number of occurrences right-aligned in at least 4 characters (a longer
// number stays whole).
std::string AlphabetLine(uint8_t code, int32_t occurrences);
void ShowAlphabetCommand(TCommandContext& context);
// Lists the phrases; the break request ends the listing early with "Вывод БД прерван".
void ShowDataBaseCommand(TCommandContext& context);
// Logs "Прогноз окончания для: " with Text, forecasts Text in the summation order of the host's
// answer parameters and prints the table, or "Прогноз прерван" when the break request ends the
// forecast, and then gives false; no footer (the console tool's forecast, whose output must not
// depend on the clock). With Explanation, the forecast is explained there too, its items in the
// order of the table.
bool ShowForecast(TCommandContext& context, const std::string& text,
                  TExplanation* explanation = nullptr);
// The window's forecast: ShowForecast, then a footer and the refreshed statistics (the forecast
// can add symbols to the alphabet).
void ShowExpectationsCommand(TCommandContext& context, const std::string& text);
// The explanation of a forecast: ShowForecast, then the host shows the explanation and the log
// says so; a footer and the refreshed statistics.
void ExplainForecastCommand(TCommandContext& context, const std::string& text);
// Sorts Expectation and prints it as the table "Ожидания".
void ShowExpectation(TCommandContext& context, TExpectation& expectation);
