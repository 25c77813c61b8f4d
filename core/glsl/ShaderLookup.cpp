// Shader lookups in the GLSL object table.
#include "core/glsl/ShaderLookup.h"

#include <utility>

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

namespace {

/// The shader named \p name, its kind and hidden mark read under the
/// table's lock (a context sharing the table may be deleting it meanwhile):
/// null with the error the lookup gives, GL_INVALID_VALUE for no object and
/// GL_INVALID_OPERATION for another kind or, when \p lookup says so, a
/// hidden shader.
ShaderObject* lookUpShader(GlContext* ctx, uint32_t name, ShaderLookup lookup, GLenum& error) {
  error = GL_INVALID_VALUE;
  GlslNameTableCell* cell = ctx->glslTableCell;
  if (!cell || !cell->table || name == 0)
    return nullptr;
  NameTableLock lock(cell->table);
  auto* object = static_cast<GlslObject*>(findObject(cell->table, name));
  if (!object)
    return nullptr;
  error = GL_INVALID_OPERATION;
  const bool hiddenRefused = lookup == ShaderLookup::UsableOnly && object->hidden;
  if (object->kind != kGlShaderObjectArb || hiddenRefused)
    return nullptr;
  error = GL_NO_ERROR;
  return static_cast<ShaderObject*>(object);
}

} // namespace

ShaderObject* findShaderForCall(GlContext* ctx, uint32_t name, ShaderLookup lookup) {
  GLenum error = GL_NO_ERROR;
  ShaderObject* shader = lookUpShader(ctx, name, lookup, error);
  if (!shader)
    recordGlError(ctx, error);
  return shader;
}

HeldProgram::~HeldProgram() {
  if (program)
    releaseShaderProgramObjectLocked(program, ctx);
}

HeldProgram& HeldProgram::operator=(HeldProgram&& other) noexcept {
  if (this != &other) {
    HeldProgram dropped(std::move(*this));
    ctx = other.ctx;
    program = other.program;
    other.program = nullptr;
  }
  return *this;
}

namespace {

enum class ProgramFound : uint8_t { Program, NoObject, OtherKind };

// The reference is taken under the table's lock, before another thread can
// delete the program.
ProgramFound lookUpProgram(GlContext* ctx, uint32_t name, ProgramObject*& held) {
  GlslNameTableCell* cell = ctx->glslTableCell;
  if (!cell || !cell->table || name == 0)
    return ProgramFound::NoObject;
  NameTableLock lock(cell->table);
  auto* object = static_cast<GlslObject*>(findObject(cell->table, name));
  if (!object)
    return ProgramFound::NoObject;
  if (object->kind != kGlProgramObjectArb)
    return ProgramFound::OtherKind;
  retainObject(object);
  held = static_cast<ProgramObject*>(object);
  return ProgramFound::Program;
}

} // namespace

HeldProgram findProgramForCall(GlContext* ctx, uint32_t name) {
  ProgramObject* program = nullptr;
  switch (lookUpProgram(ctx, name, program)) {
  case ProgramFound::Program:
    return HeldProgram(ctx, program);
  case ProgramFound::NoObject:
    recordGlError(ctx, GL_INVALID_VALUE);
    return HeldProgram();
  case ProgramFound::OtherKind:
    recordGlError(ctx, GL_INVALID_OPERATION);
    return HeldProgram();
  }
  return HeldProgram();
}

HeldProgram findProgramSilently(GlContext* ctx, uint32_t name) {
  ProgramObject* program = nullptr;
  lookUpProgram(ctx, name, program);
  return HeldProgram(ctx, program);
}

ShaderObject* findUsableShader(GlContext* ctx, uint32_t name) {
  GLenum error = GL_NO_ERROR;
  return lookUpShader(ctx, name, ShaderLookup::UsableOnly, error);
}

} // namespace qa
