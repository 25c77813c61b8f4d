// The GLSL table's insertion, deletion and release rule.
#include "core/context/GlslObjects.h"

#include "core/context/GlConstants.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"

namespace qa {

void GlslObject::getParameterfv(GlContext* ctx, GLenum parameter, GLfloat* out) {
  getGlslObjectParameterfv(this, ctx, parameter, out);
}

void GlslObject::getParameteriv(GlContext* ctx, GLenum parameter, GLint* out) {
  getGlslObjectParameteriv(this, ctx, parameter, out);
}

namespace {

// The value of a parameter every GLSL object has; false for any other.
bool baseParameter(const GlslObject* object, GLenum parameter, GLint& value) {
  switch (parameter) {
  case kGlObjectTypeArb:
    value = GLint(object->kind);
    return true;
  case GL_DELETE_STATUS:
    value = object->deleteStatus ? GL_TRUE : GL_FALSE;
    return true;
  case GL_INFO_LOG_LENGTH: {
    size_t length = object->infoLog.length();
    // A log of 10 characters reports 11, counting the terminating zero, so a buffer of the
    // reported size receives the whole text from copyInfoLogText().
    value = length ? GLint(length + 1) : 0;
    return true;
  }
  case GL_ATTACHED_SHADERS:
    value = 0;
    return true;
  default:
    return false;
  }
}

} // namespace

void getGlslObjectParameteriv(GlslObject* object, GlContext* ctx, GLenum parameter, GLint* out) {
  GLint value = 0;
  if (!baseParameter(object, parameter, value)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  *out = value;
}

void getGlslObjectParameterfv(GlslObject* object, GlContext* ctx, GLenum parameter, GLfloat* out) {
  GLint value = 0;
  if (!baseParameter(object, parameter, value)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  *out = GLfloat(value);
}

const char* getInfoLogText(const GlslObject* object) { return object->infoLog.getText(); }

bool insertGlslObject(ObjectNameTable* table, GlContext* ctx, ObjectFactoryOps* factory,
                      uint32_t name) {
  if (!insertNewObject(table, ctx, factory, name))
    return false;
  // The factory does not receive the table, so the link is set here. releaseShaderProgramObject()
  // needs it to free the name later.
  static_cast<GlslObject*>(findObject(table, name))->ownerTable = table;
  return true;
}

void deleteGlslNames(ObjectNameTable* table, GlContext* ctx, uint32_t first, uint32_t count) {
  deleteObjectNames(table, ctx, first, count);
}

void releaseShaderProgramObject(GlslObject* object, GlContext* ctx) {
  int32_t before = object->refCount.fetch_sub(1, std::memory_order_acq_rel);
  // fetch_sub returns the count before the drop, so 2 means that one reference, the table's,
  // remains. A deleted shader attached to one program gets here when it is detached. Without
  // deleteStatus the object simply stays in the table.
  if (before == 2 && object->deleteStatus) {
    ObjectNameTable* table = object->ownerTable;
    // The name is freed only if it still leads to this object; otherwise another object's entry
    // could be removed.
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
  // Deleting again while an attachment still holds the object is silent and records no error.
  if (object->deleteStatus)
    return;
  object->deleteStatus = 1;
  // A count of 1 is the table's own reference, so the name goes now. With a count of 2 the flag
  // set above stays behind, and the release that drops the count to 1 finishes the deletion.
  if (object->refCount.load(std::memory_order_acquire) == 1)
    deleteGlslNames(table, ctx, name, 1);
}

} // namespace qa
