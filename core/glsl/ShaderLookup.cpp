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
  GlslObject* object = findGlslObject(ctx, name);
  if (!object || object->kind != kGlShaderObjectArb || object->hidden)
    return nullptr;
  return static_cast<ShaderObject*>(object);
}

} // namespace qa
