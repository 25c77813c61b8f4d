//===- hw/PendingCommandDword.h - The one-dword draw-buffer command -------===//
//
// A drawable may ask for a wait-for-event command before the next
// primitive that draws its window-system buffers. The hardware context
// keeps the command with three flags: the drawable asked for it (armed),
// it is due before the next primitive (pending), and the current draw
// buffers make it relevant (needed). Arming with a non-zero flag makes the
// command due once; each emission and each disarming clears that again.
//
// The command starts from the wait-for-event template; the drawable's
// kind adds one event bit (kind 1 bit 1, kind 2 bit 9, kind 3 bit 15).
// It is only relevant while a window draw buffer at slot 0, 1, 3 or 4 is
// drawn and the enable value is not 0 (the internal blit and clear paths
// set it to all ones).
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;

struct PendingCommandDword {
  uint32_t command;
  uint8_t armed;
  uint8_t pending;
  uint8_t needed;
  /// Bit k: a colour draw buffer of the window-system framebuffer is
  /// mapped to buffer slot k.
  uint32_t drawBufferMask;
  uint32_t enableValue;
};

/// The window draw-buffer slots whose drawing makes the command relevant.
constexpr uint32_t kPendingCommandSlots = 0x1b;

/// The command from the template, every flag and mask 0.
void initPendingCommandDword(PendingCommandDword& record);

/// The drawable's wish: \p armed 0 disarms (and drops a due command) and
/// changes nothing else; otherwise the command is rebuilt for \p kind and
/// becomes due before the next primitive.
void armPendingCommandDword(PendingCommandDword& record, uint32_t armed, uint32_t kind);

/// Before a primitive command: when the command is due and needed, the
/// serial store the platform asks for first, then the dword, and the
/// command is no longer due. Every primitive emitter calls it: the test
/// stays inline.
void emitPendingCommandDwordSlow(PendingCommandDword& record, GpuContextState& gpu);
inline void emitPendingCommandDword(PendingCommandDword& record, GpuContextState& gpu) {
  if (record.pending & record.needed)
    emitPendingCommandDwordSlow(record, gpu);
}

} // namespace qa
