//===- tests/metrics/MachineUntouchedCheck.cpp - Nothing real was changed -===//
//
// The metrics device mounts debugfs, writes frequency files and touches
// GPU and MSR registers. In these tests every one of those calls must end
// in the kernel stand-in: after the last test, no open that would write
// below /sys or /proc/sys or reach a register space of the machine may
// have been passed on to the C library.
//
//===----------------------------------------------------------------------===//

#include "platform/kernel/SimulatedKernel.h"

#include <gtest/gtest.h>

namespace qa::test {
namespace {

class MachineUntouchedCheck : public testing::Environment {
public:
  void TearDown() override {
    EXPECT_EQ(sim::SimulatedKernel::systemChangesPassedOn(), 0u)
        << "a metrics call reached the machine's system files or registers";
  }
};

[[maybe_unused]] const testing::Environment *const Registered = testing::AddGlobalTestEnvironment(new MachineUntouchedCheck);

} // namespace
} // namespace qa::test
