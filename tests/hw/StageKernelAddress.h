// The kernel address of a stage command in a batch the simulated kernel
// ran: the relocation at the address names GPU memory the GPU only reads
// and that holds the variant's code. Shared by the loaded-driver tests of
// the stage commands.
#ifndef QA_TESTS_HW_STAGEKERNELADDRESS_H
#define QA_TESTS_HW_STAGEKERNELADDRESS_H

#include "platform/kernel/SimulatedKernel.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qa::test {

/// Whether dword \p dword of \p command in \p batch is relocated, for
/// reading only, to memory that holds the \p size bytes of \p code.
inline ::testing::AssertionResult addressesKernel(const sim::SubmittedBatch& batch, const DecodedCommand& command,
                                                  uint32_t dword, const uint8_t* code, size_t size) {
  const sim::SubmittedRelocation* address = relocationAt(batch, command.byteOffset(dword));
  if (!address)
    return ::testing::AssertionFailure() << command.name() << " dword " << dword << " has no relocation";
  if (address->WriteDomain != 0)
    return ::testing::AssertionFailure() << command.name() << " lets the GPU write its kernel";
  std::vector<uint8_t> onGpu(size);
  if (!sim::simulatedKernel().readGpuMemory(address->TargetAddress + address->Delta, onGpu.data(), size))
    return ::testing::AssertionFailure() << command.name() << "'s kernel address is not GPU memory";
  if (std::memcmp(onGpu.data(), code, size) != 0)
    return ::testing::AssertionFailure() << command.name() << "'s relocation does not name the variant's kernel";
  return ::testing::AssertionSuccess();
}

} // namespace qa::test

#endif // QA_TESTS_HW_STAGEKERNELADDRESS_H
