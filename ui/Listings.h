#pragma once

#include <cstdint>
#include <string>

#include "CommandContext.h"

// Listings of the alphabet, the phrases and a forecast, column-aligned for a fixed-pitch font.

// The printable name of a symbol ("*Пщрн*", "*Код1*", "*Прбл*", or the character itself).
std::string SymbolName(uint8_t code);
void ShowAlphabetCommand(TCommandContext& context);
void ShowDataBaseCommand(TCommandContext& context);
// Logs "Прогноз окончания для: " with Text, forecasts Text, prints the table, closes with a
// footer and refreshes the statistics.
void ShowExpectationsCommand(TCommandContext& context, const std::string& text);
// Sorts Expectation and prints it as the table "Ожидания".
void ShowExpectation(TCommandContext& context, TExpectation& expectation);
