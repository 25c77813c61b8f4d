//===- hw/PendingCommandDword.cpp - The one-dword draw-buffer command -----===//
#include "hw/PendingCommandDword.h"

#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/Workarounds.h"

namespace qa {
namespace {

// Builds the one-dword command from the template plus a kind bit, and writes it to the batch when
// it falls due. Arming sets pending, and only a successful write or a disarm clears it.
uint32_t commandTemplateDword() { return commandTemplate(TemplateId::WaitForEventCommand)[0]; }

/// The event bit a drawable kind adds; 0 for kinds without one.
uint32_t kindBit(uint32_t kind) {
  switch (kind) {
  case 1: return 1u << 1;
  case 2: return 1u << 9;
  case 3: return 1u << 15;
  default: return 0;
  }
}

} // namespace

void initPendingCommandDword(PendingCommandDword& record) {
  record = PendingCommandDword{};
  record.command = commandTemplateDword();
}

void armPendingCommandDword(PendingCommandDword& record, uint32_t armed, uint32_t kind) {
  record.armed = armed ? 1 : 0;
  if (!armed) {
    record.pending = 0;
    return;
  }
  // Rebuilt from the template, so an earlier kind's bit does not linger: kind 1 then kind 2 leaves
  // bit 9 without bit 1.
  record.command = commandTemplateDword() | kindBit(kind);
  record.pending = 1;
}

void emitPendingCommandDwordSlow(PendingCommandDword& record, GpuContextState& gpu) {
  if (hasWorkaround(gpu.indirectState.waTable, Workaround::SerialStoreBeforeWaitForEvent))
    emitSerialStore(gpu);
  // Without room the command stays due, and the next primitive tries again.
  if (emitDwords(gpu, &record.command, 1))
    record.pending = 0;
}

} // namespace qa
