#pragma once

#include <functional>
#include <string>

#include "core/BrainCore_u.h"
#include "core/Explanation.h"

// One line of `explain` (without its line break): the JSON object of Explanation, everything it
// holds, with texts in UTF-8 and reals in shortest round-trip form (see the help of the command
// for the fields). It is given to Write piece by piece (an item, a rule, an alignment a piece), so
// that the whole line, which grows with the question times the database, is never held at once.
// Writing stops before the next piece once Write has returned false (the output failed) or the
// break request (none: never) is raised. Whether the whole object was written.
bool WriteExplanationJson(const TExplanation& explanation,
                          const std::function<bool(const std::string& piece)>& write,
                          const TBreakRequest* breakRequest = nullptr);
