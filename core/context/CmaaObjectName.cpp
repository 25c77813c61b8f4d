// Hiding and restoring the names of the anti-aliasing post-process's
// objects.
#include "core/context/CmaaObjectName.h"

#include "core/context/ObjectNameTable.h"

namespace qa {

bool hideCmaaObjectName(CmaaObjectName& record) {
  if (record.name == 0 || !record.table)
    return true;
  NamedObjectHeader* object = nullptr;
  {
    NameTableLock lock(record.table);
    object = takeObjectOut(record.table, record.name);
  }
  if (!object)
    return false;
  record.hidden = object;
  record.name = 0;
  return true;
}

bool restoreCmaaObjectName(CmaaObjectName& record) {
  if (!record.hidden)
    return true;
  uint32_t name = 0;
  {
    NameTableLock lock(record.table);
    name = insertUnderLowestName(record.table, record.hidden);
  }
  if (name == 0)
    return false;
  record.name = name;
  record.hidden = nullptr;
  return true;
}

void releaseHiddenCmaaObject(CmaaObjectName& record) {
  if (!record.hidden)
    return;
  releaseTableReference(record.context, record.table->space, record.hidden);
  record.hidden = nullptr;
  record.name = 0;
}

} // namespace qa
