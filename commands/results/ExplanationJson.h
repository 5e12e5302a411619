#pragma once

#include <functional>
#include <string>

#include "core/Explanation.h"

// One line of `explain` (without its line break): the JSON object of Explanation, everything it
// holds, with texts in UTF-8 and reals in shortest round-trip form (see the help of the command
// for the fields). It is given to Write piece by piece, an alignment a piece, so that the whole
// line, which grows with the question times the database, is never held at once.
void WriteExplanationJson(const TExplanation& explanation,
                          const std::function<void(const std::string& piece)>& write);
