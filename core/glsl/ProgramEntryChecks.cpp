// The check-order table of the program-object entry points and the call
// prologue that runs it.
#include "core/glsl/ProgramEntryChecks.h"

#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/DriverGlobals.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/GlslObjects.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramInterface.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/glsl/VariantSelection.h"

#include <cstring>

namespace qa {
namespace {

constexpr ProgramEntryChecks kProgramEntryChecks[] = {
#define PROGRAM_ENTRY(Name, Lost, BeginEnd, Lookup, Failure) {#Name, Lost, BeginEnd, ProgramLookup::Lookup, Failure},
#include "core/glsl/ProgramEntryChecks.def"
};

// The error a lookup records for the object found under a name (null when
// the name has none); 0 when the object is the program the call wants.
GLenum lookupError(ProgramLookup lookup, const GlslObject* object) {
  if (object && object->kind == kGlProgramObjectArb)
    return 0;
  switch (lookup) {
  case ProgramLookup::Program:
    return object ? GL_INVALID_OPERATION : GL_INVALID_VALUE;
  case ProgramLookup::ShaderIsOperation:
    return object && object->kind == kGlShaderObjectArb ? GL_INVALID_OPERATION : GL_INVALID_VALUE;
  case ProgramLookup::NotProgramIsValue:
    return GL_INVALID_VALUE;
  case ProgramLookup::None:
  case ProgramLookup::Silent:
    break;
  }
  return 0;
}

} // namespace

const ProgramEntryChecks& programEntryChecks(ProgramEntry entry) { return kProgramEntryChecks[uint32_t(entry)]; }

ProgramCall::ProgramCall(ProgramEntry entry, uint32_t name) : entry(entry) {
  const ProgramEntryChecks& checks = programEntryChecks(entry);
  ctx = checks.testsLost ? getLiveCurrentContext() : getCurrentContextOrDummy();
  if (!ctx)
    return;
  if (checks.testsBeginEnd && (ctx->flags & kContextFlagInsideBeginEnd)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    ctx = nullptr;
    return;
  }
  lookUp(name, checks.lookup);
}

ProgramCall::~ProgramCall() {
  if (found)
    releaseShaderProgramObjectLocked(found, ctx);
}

// The reference is taken under the table's lock: a shared table may free
// its buckets when another thread grows it, and the program may be deleted
// by another thread as soon as the lock is gone.
void ProgramCall::lookUp(uint32_t name, ProgramLookup lookup) {
  if (lookup == ProgramLookup::None) {
    checksPassed = true;
    return;
  }
  ObjectNameTable* table = ctx->glslTableCell ? ctx->glslTableCell->table : nullptr;
  GLenum error = 0;
  {
    NameTableLock lock(table);
    auto* object = table && name != 0 ? static_cast<GlslObject*>(findObject(table, name)) : nullptr;
    error = lookupError(lookup, object);
    if (object && object->kind == kGlProgramObjectArb) {
      retainObject(object);
      found = static_cast<ProgramObject*>(object);
    }
  }
  if (error) {
    recordGlError(ctx, error);
    return;
  }
  checksPassed = true;
}

uint32_t glErrorForQueryResult(uint32_t code) {
  // One table serves every program query: the program-interface queries'.
  return programQueryError(code);
}

bool hasCanonicalArrayIndex(const char* name) {
  const char* bracket = std::strchr(name, '[');
  if (!bracket)
    return true;
  const char first = bracket[1];
  if (first >= '1' && first <= '9')
    return true;
  return first == '0' && bracket[2] == ']';
}

bool passesNameSyntax(const GlContext* ctx, const char* name) {
  if (!name)
    return false;
  if (ctx->version.profile == ProfileCompatibility)
    return true;
  return std::strpbrk(name, " \t\n") == nullptr && hasCanonicalArrayIndex(name);
}

// The deferred flag belongs to the shared program: under the variant
// caches' mutex only one context of the share group clears it and compiles.
void refreshDeferredVertexStage(ProgramObject& program, GlContext* ctx, bool requireLinked) {
  HardwareProgram* vertex = program.stages[0];
  if (settings().OGL_shadersIOOptimization == 0 || !vertex)
    return;
  if (requireLinked && !program.linked)
    return;
  DriverMutexLock lock(globalShaderMutex);
  if (!vertex->deferredCompile)
    return;
  vertex->deferredCompile = 0;
  // A context that never used the program (it was linked in another one
  // of the share group) is entered into the cache before it resolves.
  if (ShaderVariantCache* cache = vertex->cache()) {
    addContextVariantEntry(*cache, ctx);
    resolveCurrentVariant(ctx, *cache);
  }
  // The compile runs now, so its failure is this call's.
  if (!vertex->ensureStageVariants(ctx))
    recordGlError(ctx, GL_OUT_OF_MEMORY);
}

uint32_t objectInUseName(const GlContext* ctx) {
  const ProgramManager* manager = ctx->programManager;
  if (!manager)
    return 0;
  if (manager->currentProgram)
    return manager->currentProgram->name;
  return manager->currentPipeline ? manager->currentPipeline->name : 0;
}

ProgramObject* currentProgramForCall(ProgramManager* manager, uint8_t mark) {
  ProgramObject* object = nullptr;
  if (manager)
    object = manager->currentProgram ? manager->currentProgram : manager->currentPipeline;
  if (object)
    object->needsSamplerValidation = mark;
  return object;
}

void copyUniformValue16(void* destination, const void* source) {
  uint32_t words[4];
  std::memcpy(words, source, sizeof words);
  std::memcpy(destination, words, sizeof words);
}

} // namespace qa
