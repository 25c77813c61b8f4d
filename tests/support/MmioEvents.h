//===- tests/support/MmioEvents.h - Reading the register file's events ----===//
//
// Comparing and printing the events of the simulated register file, and
// the event of one register store, for tests that check what reached the
// GPU's registers and in which order.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_MMIOEVENTS_H
#define QA_TESTS_SUPPORT_MMIOEVENTS_H

#include "platform/kernel/SimulatedKernel.h"

#include <ostream>

namespace qa::sim {

inline bool operator==(const MmioEvent &A, const MmioEvent &B) {
  return A.What == B.What && A.Offset == B.Offset && A.Width == B.Width && A.Value == B.Value;
}

inline std::ostream &operator<<(std::ostream &OS, const MmioEvent &E) {
  switch (E.What) {
  case MmioEvent::ForcewakeFileOpened: return OS << "{forcewake file opened}";
  case MmioEvent::ForcewakeFileClosed: return OS << "{forcewake file closed}";
  default: break;
  }
  return OS << "{0x" << std::hex << E.Offset << " <- 0x" << E.Value << std::dec << " (" << E.Width
            << " bytes)}";
}

} // namespace qa::sim

namespace qa::test {

/// A store of Width bytes of Value at Offset.
inline sim::MmioEvent mmioWrite(uint32_t Offset, uint64_t Value, uint32_t Width = 4) {
  return {sim::MmioEvent::Write, Offset, Width, Value};
}

inline const sim::MmioEvent ForcewakeFileOpened = {sim::MmioEvent::ForcewakeFileOpened, 0, 0, 0};
inline const sim::MmioEvent ForcewakeFileClosed = {sim::MmioEvent::ForcewakeFileClosed, 0, 0, 0};

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_MMIOEVENTS_H
