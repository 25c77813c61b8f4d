// The kernel address of a stage command in a batch the simulated kernel
// ran: the relocation at the address names GPU memory the GPU only reads
// and that holds the variant's code. Shared by the loaded-driver tests of
// the stage commands.
#ifndef QA_TESTS_HW_STAGEKERNELADDRESS_H
#define QA_TESTS_HW_STAGEKERNELADDRESS_H

#include "platform/kernel/SimulatedKernel.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/LoadedContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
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

/// Whether \p commands (from \p batches, the kernel's submitted batches)
/// hold a VERTEX_STAGE and a PIXEL_SHADER, each of which addresses its
/// stage's kernel: \p vertex and \p fragment of their sizes.
inline ::testing::AssertionResult drawRunsKernels(const std::vector<SubmittedCommand>& commands,
                                                  const std::vector<sim::SubmittedBatch>& batches,
                                                  const uint8_t* vertex, size_t vertexSize, const uint8_t* fragment,
                                                  size_t fragmentSize) {
  bool vertexSeen = false, fragmentSeen = false;
  for (const SubmittedCommand& c : commands) {
    const std::string name = c.command.name();
    const bool isVertex = name == "VERTEX_STAGE";
    if (!isVertex && name != "PIXEL_SHADER")
      continue;
    ::testing::AssertionResult named =
        isVertex ? addressesKernel(batches[c.batch], c.command, 1, vertex, vertexSize)
                 : addressesKernel(batches[c.batch], c.command, 1, fragment, fragmentSize);
    if (!named)
      return named;
    (isVertex ? vertexSeen : fragmentSeen) = true;
  }
  if (!vertexSeen || !fragmentSeen)
    return ::testing::AssertionFailure() << "the draw sent no " << (vertexSeen ? "PIXEL_SHADER" : "VERTEX_STAGE");
  return ::testing::AssertionSuccess();
}

} // namespace qa::test

#endif // QA_TESTS_HW_STAGEKERNELADDRESS_H
