//===- tests/support/BatchDecoder.h - Commands of a submitted batch -------===//
//
// Splits a batch the simulated kernel received into commands by their
// headers, so tests assert on commands and their fields rather than on raw
// words: "the batch starts with this state-base-address command, whose
// surface base dword was relocated to the surface-state buffer".
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_BATCHDECODER_H
#define QA_TESTS_SUPPORT_BATCHDECODER_H

#include "platform/kernel/GpuCommandHeader.h"
#include "platform/kernel/SimulatedKernel.h"

#include <cstdint>
#include <vector>

namespace qa::test {

/// One command of a batch.
struct DecodedCommand {
  /// Index of the header dword in the batch.
  uint32_t At;
  gpu::CommandHeader Header;
  /// The command's dwords, header first.
  std::vector<uint32_t> Dwords;

  uint32_t dword(uint32_t I) const { return I < Dwords.size() ? Dwords[I] : 0; }
  /// Byte offset of dword I in the batch.
  uint64_t byteOffset(uint32_t I) const { return uint64_t(At + I) * 4; }
};

/// The commands of a batch up to and including its batch end. A command
/// that runs past the end of the batch is cut and marks Truncated.
struct DecodedBatch {
  std::vector<DecodedCommand> Commands;
  bool Truncated = false;
  bool Ended = false;

  /// The first command with the given header bits (type and opcodes), or
  /// null.
  const DecodedCommand *find(uint32_t CommandKey) const {
    for (const DecodedCommand &C : Commands)
      if (C.Header.commandKey() == (CommandKey & 0xFFFF0000u))
        return &C;
    return nullptr;
  }
};

inline DecodedBatch decodeBatch(const std::vector<uint32_t> &Dwords) {
  DecodedBatch Batch;
  uint32_t At = 0;
  while (At < Dwords.size()) {
    DecodedCommand C;
    C.At = At;
    C.Header = gpu::CommandHeader{Dwords[At]};
    uint32_t Count = C.Header.dwordCount();
    if (At + Count > Dwords.size()) {
      Count = uint32_t(Dwords.size()) - At;
      Batch.Truncated = true;
    }
    C.Dwords.assign(Dwords.begin() + At, Dwords.begin() + At + Count);
    Batch.Commands.push_back(std::move(C));
    At += Count;
    if (Batch.Commands.back().Header.Raw == gpu::BatchBufferEnd) {
      Batch.Ended = true;
      break;
    }
  }
  return Batch;
}

/// The relocation the kernel applied at a byte offset of the batch, or null.
inline const sim::SubmittedRelocation *relocationAt(const sim::SubmittedBatch &Batch, uint64_t Offset) {
  for (const sim::SubmittedRelocation &R : Batch.Relocations)
    if (R.Offset == Offset)
      return &R;
  return nullptr;
}

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_BATCHDECODER_H
