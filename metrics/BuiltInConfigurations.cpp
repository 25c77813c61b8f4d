//===- metrics/BuiltInConfigurations.cpp - The built-in register lists ----===//

#include "metrics/BuiltInConfigurations.h"

namespace qa {

namespace {

template <size_t N> constexpr PmRegRuns runsOf(const PmRegRun (&Runs)[N]) { return {Runs, N}; }

// The OA group: counter selection, the OA counter controls, the
// multiplexer programming and the flex counter control.
constexpr PmRegRun OaGroupConfig1[] = {
    {0xE458, 0, 1, 0x00005004, 0}, {0xE558, 0, 1, 0x00010003, 0}, {0xE658, 0, 1, 0x00000003, 0},
    {0xE758, 0, 1, 0x00000000, 0}, {0xE45C, 0, 1, 0x00000000, 0}, {0xE55C, 0, 1, 0x00000000, 0},
    {0xE65C, 0, 1, 0x0000FFFF, 0}, {0x2710, 4, 4, 0x00000000, 0}, {0x9888, 0, 100, 0x14150000, 0x20},
    {0x9840, 0, 2, 0x00000080, 0}, {0xD24, 0, 1, 0x00000000, 0},
};

constexpr PmRegRun OaGroupConfig2[] = {
    {0xE458, 0, 1, 0x00005004, 0}, {0xE558, 0, 1, 0x00000003, 0}, {0xE658, 0, 1, 0x00002001, 0},
    {0xE758, 0, 1, 0x00000000, 0}, {0xE45C, 0, 1, 0x00000000, 0}, {0xE55C, 0, 1, 0x00000000, 0},
    {0xE65C, 0, 1, 0x0000FFFF, 0}, {0x2710, 4, 4, 0x00000000, 0}, {0x9888, 0, 82, 0x0E150000, 0x20},
    {0x9840, 0, 2, 0x00000080, 0}, {0xD24, 0, 1, 0x00000000, 0},
};

constexpr PmRegRun OaGroupConfig3[] = {
    {0x2360, 0, 1, 0x00000000, 0},
};

// The early-OA platform: the counter selection block, the OA counters,
// the multiplexer and the OA controls.
constexpr PmRegRun EarlyConfig1[] = {
    {0x25100, 4, 57, 0x00000000, 0}, {0x2710, 4, 16, 0x00000000, 0}, {0x9840, 0, 1, 0x00000080, 0},
    {0x2364, 0, 1, 0x00000038, 0},   {0x236C, 0, 1, 0x00000000, 0},
};

constexpr PmRegRun EarlyConfig2[] = {
    {0x25100, 4, 32, 0x00000000, 0}, {0x2710, 4, 16, 0x00000000, 0}, {0x9840, 0, 1, 0x00000080, 0},
    {0x2364, 0, 1, 0x00000038, 0},   {0x236C, 0, 1, 0x00000000, 0},
};

constexpr PmRegRun EarlyConfig3[] = {
    {0x25100, 4, 76, 0x00000000, 0}, {0x2710, 4, 16, 0x00000000, 0}, {0x9840, 0, 1, 0x00000080, 0},
    {0x2364, 0, 1, 0x00000038, 0},   {0x236C, 0, 1, 0x00000000, 0},
};

constexpr PmRegRun GeneralPurpose[] = {
    {0x91BC, 0, 1, 0xE0400000u, 0},
    {0x91C4, 0, 1, 0xE4500000u, 0},
};

} // namespace

PmRegRuns builtInOaRuns(uint32_t Id, bool Early) {
  switch (Id) {
  case 1: return Early ? runsOf(EarlyConfig1) : runsOf(OaGroupConfig1);
  case 2: return Early ? runsOf(EarlyConfig2) : runsOf(OaGroupConfig2);
  case 3: return Early ? runsOf(EarlyConfig3) : runsOf(OaGroupConfig3);
  default: return {nullptr, 0};
  }
}

PmRegRuns builtInGeneralPurposeRuns() { return runsOf(GeneralPurpose); }

} // namespace qa
