#pragma once

#include <string>

#include "Explanation.h"

// One line of `explain`: the JSON object of Explanation, everything it holds, with texts in UTF-8
// and reals in shortest round-trip form (see the help of the command for the fields).
std::string ExplanationJsonLine(const TExplanation& explanation);
