// The context's shader operations behind glCreateShader, glShaderSource and
// glGetShaderSource.
#include "core/context/ContextSubObjects.h"

#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/glsl/ShaderLookup.h"
#include "core/glsl/ShaderObjects.h"

#include <GL/glcorearb.h>

namespace qa {
namespace {

bool isShaderType(uint32_t type) {
  switch (type) {
  case GL_FRAGMENT_SHADER:
  case GL_VERTEX_SHADER:
  case GL_GEOMETRY_SHADER:
  case GL_TESS_EVALUATION_SHADER:
  case GL_TESS_CONTROL_SHADER:
  case GL_COMPUTE_SHADER:
    return true;
  default:
    return false;
  }
}

} // namespace

uint32_t ShaderManager::createShader(GlContext* ctx, uint32_t type) {
  if (!isShaderType(type)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return 0;
  }
  GlslNameTableCell* cell = ctx->glslTableCell;
  return cell && cell->table ? createShaderProgramObject(cell, ctx, type) : 0;
}

void ShaderManager::shaderSource(GlContext* ctx, uint32_t shader, int32_t count, const char* const* strings,
                                 const int32_t* lengths) {
  GlslObject* object = findGlslObject(ctx, shader);
  if (!object || count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (object->kind != kGlShaderObjectArb) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!setShaderSource(*static_cast<ShaderObject*>(object), ctx, count, strings, lengths))
    recordGlError(ctx, GL_OUT_OF_MEMORY);
}

void ShaderManager::getShaderSource(GlContext* ctx, uint32_t shader, int32_t bufSize, int32_t* length,
                                    char* source) {
  ShaderObject* object = bufSize > 0 && source ? findUsableShader(ctx, shader) : nullptr;
  if (!object) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  copyShaderSource(*object, bufSize, length, source);
}

} // namespace qa
