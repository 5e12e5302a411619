#pragma once

#include "core/BrainCore_u.h"

// While it lives, SIGINT (Ctrl+C) raises a break request instead of killing the process, so that
// the running command breaks off at its next check point and its output ends whole. A second
// SIGINT ends the process as usual.
class TSigintBreak {
 public:
  explicit TSigintBreak(TBreakRequest& request);
  ~TSigintBreak();
  TSigintBreak(const TSigintBreak&) = delete;
  TSigintBreak& operator=(const TSigintBreak&) = delete;
};
