//===- metrics/BuiltInConfigurations.h - The built-in register lists ------===//
//
// The three built-in register configurations of each platform group, kept
// as runs of register pairs: Count pairs from Offset (Stride bytes apart,
// 0 for one register written Count times) whose values start at Value and
// grow by Step.
//
//===----------------------------------------------------------------------===//

#ifndef QA_METRICS_BUILTINCONFIGURATIONS_H
#define QA_METRICS_BUILTINCONFIGURATIONS_H

#include <cstddef>
#include <cstdint>

namespace qa {

struct PmRegRun {
  uint32_t offset;
  uint32_t stride;
  uint32_t count;
  uint32_t value;
  uint32_t step;
};

struct PmRegRuns {
  const PmRegRun *runs;
  size_t count;
};

/// The OA list of built-in configuration Id (1 to 3) for the OA group
/// (Early false) or the early-OA platform; no runs for other ids.
PmRegRuns builtInOaRuns(uint32_t Id, bool Early);

/// The general-purpose list every built-in configuration carries.
PmRegRuns builtInGeneralPurposeRuns();

} // namespace qa

#endif // QA_METRICS_BUILTINCONFIGURATIONS_H
