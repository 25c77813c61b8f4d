// Puts a colour tracking into the aux state whose sampling query gives a
// chosen answer, for tests of the code that acts on that answer.
#pragma once

#include "hw/SurfRes.h"

#include <cstdint>

namespace qa::test {

/// The tracking on the fast-clear path 1 with the aux mode (and pending
/// clear colour) queryAuxSampleMode answers \p answer for: 3 sample with
/// aux (mode 3), 4 and 0 resolve first (mode 0), 1 and 2 by the clear
/// colour of mode 2 (0.0 samples with aux, 0.25 does not).
inline void setSampleAnswer(SurfRes& tracking, uint32_t answer) {
  constexpr uint32_t kQuarter = 0x3E800000u;
  tracking.path = 1;
  tracking.lifecycle.auxMode = answer == 3 ? 3 : answer == 1 || answer == 2 ? 2 : 0;
  const uint32_t red = answer == 2 ? kQuarter : 0;
  tracking.lifecycle.pendingClear.color[0] = red;
  tracking.lifecycle.pendingClear.color[1] = tracking.lifecycle.pendingClear.color[2] = 0;
  tracking.lifecycle.pendingClear.color[3] = 0;
}

} // namespace qa::test
