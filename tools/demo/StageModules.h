// The demo's print of the stage modules a link handed to the back end.
#ifndef QA_TOOLS_DEMO_STAGEMODULES_H
#define QA_TOOLS_DEMO_STAGEMODULES_H

#include "tests/support/StandInBackEnd.h"

#include <cstdint>

// For each compile request from the \p first'th on: the stage, whether its
// module reads back from the bitcode and passes the verifier, its entry
// functions with their blocks in order, and its property globals with
// their values.
void printStageModules(const qa::test::StandInBackEnd& backEnd, uint32_t first);

#endif  // QA_TOOLS_DEMO_STAGEMODULES_H
