//===- hw/blit/BlitScissor.cpp - The scissor of an internal blit ----------===//
#include "hw/blit/BlitScissor.h"

#include "hw/BindlessHeaps.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"

#include <cstring>

namespace qa {

bool emitBlitScissor(GpuContextState& gpu, const BlitScissorRecord& record) {
  // Tested before the record is placed, so that a full batch takes no heap space for a record
  // nothing points at.
  if (!gpu.indirectState.hasRoomForDwords(2))
    return false;
  const uint32_t offset = placeDynamicState(gpu, &record, sizeof record, kBlitScissorAlignment);
  if (offset == UINT32_MAX)
    return false;
  uint32_t command[2];
  // The template supplies both dwords; dword 1 then takes the record's heap offset.
  std::memcpy(command, commandTemplate(TemplateId::ScissorPointerCommand), sizeof command);
  command[1] = offset;
  return emitDwords(gpu, command, 2);
}

} // namespace qa
