//===- hw/TemplateStorage.h - Write access to the template store ----------===//
//
// Private to hw/: built templates are written only by the cache-control
// pass, which fills the memory-object-control fields, and by the attach of
// an indirect-state manager on platforms whose workaround changes the depth
// buffer's default format. Both store the same values on every run.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/CommandTemplates.h"

namespace qa {

/// The writable dwords of \p id.
uint32_t* mutableCommandTemplate(TemplateId id);

} // namespace qa
