//===- hw/TemplateStorage.h - Write access to the template store ----------===//
//
// Private to hw/: the one writer of a built template is the cache-control
// pass, which fills the memory-object-control fields.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/CommandTemplates.h"

namespace qa {

/// The writable dwords of \p id.
uint32_t* mutableCommandTemplate(TemplateId id);

} // namespace qa
