// Shader lookups in the GLSL object table.
#include "core/glsl/ShaderLookup.h"

#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/GlslObjects.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"

namespace qa {

GlslObject* findGlslObject(GlContext* ctx, uint32_t name) {
  GlslNameTableCell* cell = ctx->glslTableCell;
  if (!cell || !cell->table || name == 0)
    return nullptr;
  NameTableLock lock(cell->table);
  return static_cast<GlslObject*>(findObject(cell->table, name));
}

ShaderObject* findShaderForCall(GlContext* ctx, uint32_t name, ShaderLookup lookup) {
  GlslObject* object = findGlslObject(ctx, name);
  if (!object) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return nullptr;
  }
  const bool hiddenRefused = lookup == ShaderLookup::UsableOnly && object->hidden;
  if (object->kind != kGlShaderObjectArb || hiddenRefused) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return static_cast<ShaderObject*>(object);
}

ProgramObject* findProgramForCall(GlContext* ctx, uint32_t name) {
  GlslObject* object = findGlslObject(ctx, name);
  if (!object) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return nullptr;
  }
  if (object->kind != kGlProgramObjectArb) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return static_cast<ProgramObject*>(object);
}

ShaderObject* findUsableShader(GlContext* ctx, uint32_t name) {
  GlslObject* object = findGlslObject(ctx, name);
  if (!object || object->kind != kGlShaderObjectArb || object->hidden)
    return nullptr;
  return static_cast<ShaderObject*>(object);
}

} // namespace qa
