// The least form of the operations on the per-context sub-objects.
#include "core/context/ContextSubObjects.h"

#include "core/context/ObjectNameTable.h"

namespace qa {

const char* getPipelineLabel(PipelineNameTableHolder* pipelines, uint32_t name) {
  if (!pipelines || !pipelines->table)
    return nullptr;
  NameTableLock lock(pipelines->table);
  return getLabel(pipelines->table, name);
}

bool setPipelineLabel(PipelineNameTableHolder* pipelines, uint32_t name, char* text) {
  if (!pipelines || !pipelines->table)
    return false;
  NameTableLock lock(pipelines->table);
  return setLabel(pipelines->table, name, text);
}

} // namespace qa
