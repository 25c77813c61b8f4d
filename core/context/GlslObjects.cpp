// The GLSL table's insertion, deletion and release rule.
#include "core/context/GlslObjects.h"

#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"

namespace qa {

bool insertGlslObject(ObjectNameTable* table, GlContext* ctx, ObjectFactoryOps* factory,
                      uint32_t name) {
  if (!insertNewObject(table, ctx, factory, name))
    return false;
  static_cast<GlslObject*>(findObject(table, name))->ownerTable = table;
  return true;
}

void deleteGlslNames(ObjectNameTable* table, GlContext* ctx, uint32_t first, uint32_t count) {
  deleteObjectNames(table, ctx, first, count);
}

void releaseShaderProgramObject(GlslObject* object, GlContext* ctx) {
  int32_t before = object->refCount.fetch_sub(1, std::memory_order_acq_rel);
  if (before == 2 && object->deleteStatus) {
    ObjectNameTable* table = object->ownerTable;
    if (table && findObject(table, object->name) == object)
      deleteGlslNames(table, ctx, object->name, 1);
    return;
  }
  if (before == 1)
    object->factory->destroy(ctx, object);
}

void deleteShaderProgramObject(ObjectNameTable* table, GlContext* ctx, uint32_t name) {
  NameTableLock lock(table);
  if (name == 0)
    return;
  GlslObject* object = static_cast<GlslObject*>(findObject(table, name));
  if (!object) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (object->deleteStatus)
    return;
  object->deleteStatus = 1;
  if (object->refCount.load(std::memory_order_acquire) == 1)
    deleteGlslNames(table, ctx, name, 1);
}

} // namespace qa
