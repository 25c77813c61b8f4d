//===- core/resources/NamedObjectLookup.cpp - After a named object's lookup ===//
#include "core/resources/NamedObjectLookup.h"

// Defined only by test hosts, which delete the object from another context
// there; in any other process it is absent.
extern "C" __attribute__((weak, visibility("default"))) void qa_named_object_looked_up(uint32_t kind,
                                                                                     uint32_t name);

namespace qa {

void noteNamedObjectLookedUp(NamedObjectKind kind, uint32_t name) {
  if (qa_named_object_looked_up)
    qa_named_object_looked_up(uint32_t(kind), name);
}

} // namespace qa
