// The GL entry points of assembly program objects: program strings, names,
// binding and deletion, and the env and local parameters in their plain,
// direct-state-access and multiple-element forms. Parameter stores compare
// the four floats with IEEE !=, so a NaN always counts as a change and the
// draw-time update uploads only what changed.
#include "core/draw/ArbProgramEntryPoints.h"

#include "core/arb/ArbDrawUpdate.h"
#include "core/arb/ArbProgram.h"
#include "core/arb/ArbProgramLoad.h"
#include "core/arb/ProgramStateGroup.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/draw/StateSetters.h"
#include "core/resources/NamedObjectLookup.h"

#include <GL/glext.h>

#include <cstring>

namespace qa {

namespace {

// Calls for vertex and fragment assembly programs are reduced to a kind, which indexes the
// per-kind arrays in the context's arbPrograms state. Parameter setters convert their arguments to
// floats and meet in storeVectors, which checks the range, writes changed vectors and raises dirty
// bits for the draw-time update. Named calls first look their program up under the shared table's
// lock and hold a reference while they work on it; bound calls use the current binding instead.
// Binding and deletion both end in installBinding, where the reference owned by a binding changes
// hands.
constexpr uint32_t kNoKind = ~0u;
/// The texture-unit bits of the second dirty word a fragment program's
/// binding raises (units 0 to 7).
constexpr uint32_t kFragmentBindingUnitBits = 0x1FE00000;

// Records no error itself, so a caller can fold a bad target into another check. The result must
// be compared with kNoKind before it indexes a per-kind array.
uint32_t kindOfTarget(GLenum target) {
  if (target == GL_VERTEX_PROGRAM_ARB)
    return kArbVertexKind;
  if (target == GL_FRAGMENT_PROGRAM_ARB)
    return kArbFragmentKind;
  return kNoKind;
}

/// The kind of target, or kNoKind after recording GL_INVALID_ENUM.
uint32_t checkedKind(GlContext* ctx, GLenum target) {
  const uint32_t kind = kindOfTarget(target);
  if (kind == kNoKind)
    recordGlError(ctx, GL_INVALID_ENUM);
  return kind;
}

/// The common prologue: false after refusing a call inside glBegin/glEnd;
/// else pending immediate-mode vertices are drawn first.
bool programPrologue(GlContext* ctx) {
  if (refuseInsideBeginEnd(ctx))
    return false;
  // Vertices already queued were issued under the old parameters and binding, so they have to be
  // drawn before the caller changes either.
  flushPendingVertices(ctx);
  return true;
}

const int32_t* limitsOf(const GlContext* ctx, uint32_t kind) {
  return kind == kArbVertexKind ? ctx->info.vertexProgramLimits : ctx->info.fragmentProgramLimits;
}

uint64_t envLimit(const GlContext* ctx, uint32_t kind) {
  // The signed limit passes through uint32_t so that it widens without sign extension and matches
  // the unsigned 64-bit index it is compared with.
  return uint64_t(uint32_t(limitsOf(ctx, kind)[ArbMaxEnvParameters]));
}

uint64_t localLimit(const GlContext* ctx, uint32_t kind) {
  return uint64_t(uint32_t(limitsOf(ctx, kind)[ArbMaxLocalParameters]));
}

// An ES context never counts as core here, whatever its profile field holds.
bool isCoreContext(const GlContext* ctx) { return !ctx->version.gles && ctx->version.profile == ProfileCore; }

// Two marks go together: the group bit says which parameters of the kind changed, and the bit in
// the context's flag word belongs to the kind as a whole. It does not ask which program was
// written, so a named store into an unbound program marks the kind too.
void markParameterChange(GlContext* ctx, uint32_t kind, uint32_t group) {
  if (kind == kArbVertexKind) {
    ctx->raster.vertexProgramStateChanges |= group;
    ctx->flags |= kFlagWordLightingAndTransform;
  } else {
    ctx->raster.fragmentProgramStateChanges |= group;
    ctx->flags |= kFlagWordFragmentParameters;
  }
}

/// What binding a program of kind marks: every parameter group, and the
/// validation of the kind's program at the next draw.
void markProgramBinding(GlContext* ctx, uint32_t kind) {
  if (kind == kArbVertexKind) {
    // Every group is marked because the new program brings its own local parameters. Nothing was
    // stored, so the compare in storeVector cannot notice that the values in effect are now
    // different.
    ctx->raster.vertexProgramStateChanges |= ProgramStateGroup::All;
    ctx->flags |= kFlagWordVertexProgram | kFlagWordLightingAndTransform;
    return;
  }
  ctx->raster.fragmentProgramStateChanges |= ProgramStateGroup::All;
  ctx->flags |= kFlagWordTextureEnvironment | kFlagWordFragmentParameters;
  draw::derivedState(ctx).textureUnitChangeMask |= kFragmentBindingUnitBits;
}

/// Stores one vector, marking the kind's group when it differs.
void storeVector(GlContext* ctx, uint32_t kind, uint32_t group, float (&slot)[4], const float (&value)[4]) {
  // The compare is by value, not by bits: writing -0 over +0 counts as no change and keeps the old
  // sign.
  if (slot[0] != value[0] || slot[1] != value[1] || slot[2] != value[2] || slot[3] != value[3]) {
    // slot is a reference to an array, so sizeof gives the full 16 bytes and not the size of a
    // pointer.
    std::memcpy(slot, value, sizeof slot);
    markParameterChange(ctx, kind, group);
  }
}

/// Where a setter stores: the env array of the kind or a program's locals.
struct ParameterTarget {
  // Null when there is nothing to store into: no program is bound, or the program has no local
  // parameter storage.
  float (*vectors)[4];
  // One past the last valid index, held in 64 bits to match the loop counter of storeVectors.
  uint64_t limit;
  // The state group that storeVector marks when a vector really changes.
  uint32_t group;
};

/// Stores count vectors from index on; those at or above the limit record
/// GL_INVALID_VALUE and are skipped. The sum is taken in 64 bits, so an
/// index near the top of the 32-bit range cannot wrap below the limit.
void storeVectors(GlContext* ctx, uint32_t kind, const ParameterTarget& target, uint32_t index, uint64_t count,
                  const float* values) {
  const uint64_t end = uint64_t(index) + count;
  // With limit 256, index 254 and count 4, vectors 254 and 255 are stored, while 256 and 257 each
  // record the error. With index 0xFFFFFFFF and count 2, end is 0x100000001, so the second vector
  // has index 0x100000000 and does not wrap round to 0.
  for (uint64_t i = index; i < end; ++i, values += 4) {
    if (i >= target.limit) {
      recordGlError(ctx, GL_INVALID_VALUE);
      continue;
    }
    // The copy turns the loose pointer into the four-element array that storeVector takes by
    // reference.
    const float vector[4] = {values[0], values[1], values[2], values[3]};
    // Without storage the values are dropped silently, but the range check above has still run, so
    // a bad index is reported either way.
    if (target.vectors)
      storeVector(ctx, kind, target.group, target.vectors[i], vector);
  }
}

ParameterTarget envTarget(GlContext* ctx, uint32_t kind) {
  return {ctx->arbPrograms.envParameters[kind], envLimit(ctx, kind), ProgramStateGroup::EnvParameters};
}

// A null program is allowed and gives a target that checks indices but stores nothing.
ParameterTarget localTarget(GlContext* ctx, uint32_t kind, ArbProgram* program) {
  return {program ? program->localParameters : nullptr, localLimit(ctx, kind), ProgramStateGroup::LocalParameters};
}

void envParameters(GLenum target, GLuint index, uint64_t count, const float* values) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  const uint32_t kind = checkedKind(ctx, target);
  // The target is checked first; when it is bad, the prologue is skipped and pending vertices are
  // not drawn.
  if (kind == kNoKind || !programPrologue(ctx))
    return;
  storeVectors(ctx, kind, envTarget(ctx, kind), index, count, values);
}

void localParameters(GLenum target, GLuint index, uint64_t count, const float* values) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  const uint32_t kind = checkedKind(ctx, target);
  if (kind == kNoKind || !programPrologue(ctx))
    return;
  // The program bound to the kind is written directly. No extra reference is taken, since a named
  // program's binding already owns one.
  storeVectors(ctx, kind, localTarget(ctx, kind, ctx->arbPrograms.boundPrograms[kind]), index, count, values);
}

/// The named forms keep the lookup's reference until the values are
/// stored: another context may delete the name meanwhile.
void namedLocalParameters(GLuint name, GLenum target, GLuint index, uint64_t count, const float* values) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  const uint32_t kind = checkedKind(ctx, target);
  if (kind == kNoKind || !programPrologue(ctx))
    return;
  ArbProgram* program = nullptr;
  {
    // The lock covers only the lookup. Once the reference is taken, the program outlives a
    // deletion of its name, so the table need not stay locked while values are copied.
    NameTableLock lock(ctx->arbProgramTable);
    program = lookupProgramArbForDsa(ctx, kind, name);
  }
  if (!program)
    return;
  noteNamedObjectLookedUp(NamedObjectKind::ArbProgram, name);
  storeVectors(ctx, kind, localTarget(ctx, kind, program), index, count, values);
  // The table is locked again because this may drop the last reference, if the name was deleted in
  // the meantime. For name 0 no reference was taken and the release does nothing.
  ArbProgramTableLock lock(ctx->arbProgramTable);
  releaseProgramArbLookup(ctx, program);
}

// Must run before the count is cast to uint64_t. A count of -1 would become 2^64 - 1: with index 5
// the end wraps to 4 and nothing happens, while with index 0 the loop would run almost without
// end. A count of 0 passes, so the target is still checked and pending vertices are still drawn.
bool checkCount(GLsizei count) {
  if (count >= 0)
    return true;
  if (GlContext* ctx = getCurrentContextOrDummy())
    recordGlError(ctx, GL_INVALID_VALUE);
  return false;
}

/// A program of the table for name, created as the kind in creation when
/// the name has none; none (with the error recorded) for a never-generated
/// name in a core context or a failed creation.
NamedObjectHeader* findOrCreateProgram(GlContext* ctx, uint32_t kind, uint32_t name) {
  // The caller must hold the table's lock, because the search, the insertion and the second search
  // have to see the same table. A context without a table gets null and no error.
  ObjectNameTable* table = ctx->arbProgramTable;
  if (!table)
    return nullptr;
  if (NamedObjectHeader* found = findObject(table, name))
    return found;
  // Outside a core context a name may be used without being generated first. If 7 was never
  // generated, a core context records GL_INVALID_OPERATION, and any other goes on to create
  // program 7.
  if (isCoreContext(ctx) && !isNameGenerated(table, name)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  // The insertion call takes no kind, so the context carries it; it has to be set before the
  // object is made.
  ctx->arbPrograms.kindInCreation = kind;
  if (!insertNewObject(table, ctx, getArbProgramFactoryOps(), name))
    return nullptr;
  // The insertion result is used only as success or failure, so the new object is fetched with a
  // second search.
  return findObject(table, name);
}

/// Takes a reference on program for kind; none after GL_INVALID_OPERATION
/// when it is of the other kind.
ArbProgram* referenceOfKind(GlContext* ctx, uint32_t kind, NamedObjectHeader* object) {
  // The reference is taken before the kind is examined and handed back on a mismatch, so a
  // non-null result always carries one that the caller must drop or pass on.
  retainObject(object);
  auto* program = static_cast<ArbProgram*>(object);
  if (program->kind == kind)
    return program;
  releaseObjectReference(ctx, object);
  recordGlError(ctx, GL_INVALID_OPERATION);
  return nullptr;
}

/// Makes program (which holds the binding's reference) the kind's bound
/// and effective program and drops the previous binding's reference.
void installBinding(GlContext* ctx, uint32_t kind, ArbProgram* program) {
  ArbContextState& state = ctx->arbPrograms;
  ArbProgram* previous = state.boundPrograms[kind];
  // This has to come before the binding's reference is dropped below, while previous is certain to
  // be alive. Rebinding the same program leaves the drawn record alone.
  if (previous != program && previous == state.drawnPrograms[kind])
    forgetDrawnProgram(ctx, kind);
  state.effectivePrograms[kind] = state.boundPrograms[kind] = program;
  markProgramBinding(ctx, kind);
  // The release comes last, since it may end the old program's life. Default programs have name 0
  // and are bound without a reference, so none is dropped. Rebinding the same named program stays
  // balanced: the lookup added one reference and this removes the older one.
  if (previous && previous->name != 0)
    releaseObjectReference(ctx, previous);
}

void loadString(GlContext* ctx, uint32_t kind, GLenum format, GLsizei length, const void* text,
                ArbProgram* program) {
  // A true result means that the load failed.
  if (loadArbProgramString(ctx, kind, format, length, static_cast<const char*>(text), program))
    recordGlError(ctx, GL_INVALID_OPERATION);
}

/// The four values of a getter, or null after recording its error.
const float* envValues(GlContext* ctx, GLenum target, GLuint index) {
  // Unlike the setters, the getters run the prologue before the target check. The pointer returned
  // leads into the live context array, so the callers copy from it at once.
  if (!programPrologue(ctx))
    return nullptr;
  const uint32_t kind = checkedKind(ctx, target);
  if (kind == kNoKind)
    return nullptr;
  if (index >= envLimit(ctx, kind)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return nullptr;
  }
  return ctx->arbPrograms.envParameters[kind][index];
}

const float* localValues(GlContext* ctx, GLenum target, GLuint index) {
  if (!programPrologue(ctx))
    return nullptr;
  const uint32_t kind = checkedKind(ctx, target);
  if (kind == kNoKind)
    return nullptr;
  if (index >= localLimit(ctx, kind)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return nullptr;
  }
  ArbProgram* bound = ctx->arbPrograms.boundPrograms[kind];
  // An index within the limit but without storage gives null and no error, and copyVector then
  // leaves the caller's memory as it was.
  return bound && bound->localParameters ? bound->localParameters[index] : nullptr;
}

// Null values mean that the getter failed or had nothing to read, and params stays untouched. The
// double form only widens stored floats: 0.1 set as a double reads back as about 0.100000001.
template <typename T> void copyVector(const float* values, T* params) {
  if (values && params)
    for (int i = 0; i < 4; ++i)
      params[i] = T(values[i]);
}

} // namespace

ArbProgram* lookupProgramArbForDsa(GlContext* ctx, uint32_t kind, uint32_t name) {
  // Name 0 bypasses the table and takes no reference. The result is null, with no error, if the
  // context has no default program for the kind.
  if (name == 0)
    return ctx->arbPrograms.defaultPrograms[kind];
  NamedObjectHeader* object = findOrCreateProgram(ctx, kind, name);
  return object ? referenceOfKind(ctx, kind, object) : nullptr;
}

void releaseProgramArbLookup(GlContext* ctx, ArbProgram* program) {
  // The program's own name decides, so a caller can pass back whatever the lookup returned without
  // remembering which name it asked for.
  if (program && program->name != 0)
    releaseObjectReference(ctx, program);
}

void glProgramEnvParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  const float values[4] = {x, y, z, w};
  envParameters(target, index, 1, values);
}

void glProgramEnvParameter4fvARB(GLenum target, GLuint index, const GLfloat* params) {
  envParameters(target, index, 1, params);
}

void glProgramEnvParameter4dARB(GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w) {
  // Narrowing happens before the compare in storeVector, so two doubles that round to the same
  // float count as no change.
  const float values[4] = {float(x), float(y), float(z), float(w)};
  envParameters(target, index, 1, values);
}

void glProgramEnvParameter4dvARB(GLenum target, GLuint index, const GLdouble* params) {
  // All four doubles are read before the context or target is checked, so params must be readable
  // even for a call that is then refused.
  const float values[4] = {float(params[0]), float(params[1]), float(params[2]), float(params[3])};
  envParameters(target, index, 1, values);
}

// params holds 4 x count floats, one vector after another; those from the first index past the
// limit on are not read.
void glProgramEnvParameters4fvEXT(GLenum target, GLuint index, GLsizei count, const GLfloat* params) {
  if (checkCount(count))
    envParameters(target, index, uint64_t(count), params);
}

void glProgramLocalParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  const float values[4] = {x, y, z, w};
  localParameters(target, index, 1, values);
}

void glProgramLocalParameter4fvARB(GLenum target, GLuint index, const GLfloat* params) {
  // Floats need no conversion, so the caller's pointer goes straight through and is read only
  // after the target, prologue and index checks.
  localParameters(target, index, 1, params);
}

void glProgramLocalParameter4dARB(GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w) {
  const float values[4] = {float(x), float(y), float(z), float(w)};
  localParameters(target, index, 1, values);
}

void glProgramLocalParameter4dvARB(GLenum target, GLuint index, const GLdouble* params) {
  const float values[4] = {float(params[0]), float(params[1]), float(params[2]), float(params[3])};
  localParameters(target, index, 1, values);
}

void glProgramLocalParameters4fvEXT(GLenum target, GLuint index, GLsizei count, const GLfloat* params) {
  if (checkCount(count))
    localParameters(target, index, uint64_t(count), params);
}

void glNamedProgramLocalParameter4fEXT(GLuint program, GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z,
                                       GLfloat w) {
  const float values[4] = {x, y, z, w};
  namedLocalParameters(program, target, index, 1, values);
}

void glNamedProgramLocalParameter4fvEXT(GLuint program, GLenum target, GLuint index, const GLfloat* params) {
  // The program need not be bound; if its name has no object yet, the lookup may create one of the
  // target's kind.
  namedLocalParameters(program, target, index, 1, params);
}

void glNamedProgramLocalParameter4dEXT(GLuint program, GLenum target, GLuint index, GLdouble x, GLdouble y,
                                       GLdouble z, GLdouble w) {
  const float values[4] = {float(x), float(y), float(z), float(w)};
  namedLocalParameters(program, target, index, 1, values);
}

void glNamedProgramLocalParameter4dvEXT(GLuint program, GLenum target, GLuint index, const GLdouble* params) {
  const float values[4] = {float(params[0]), float(params[1]), float(params[2]), float(params[3])};
  namedLocalParameters(program, target, index, 1, values);
}

void glNamedProgramLocalParameters4fvEXT(GLuint program, GLenum target, GLuint index, GLsizei count,
                                         const GLfloat* params) {
  if (checkCount(count))
    namedLocalParameters(program, target, index, uint64_t(count), params);
}

void glProgramStringARB(GLenum target, GLenum format, GLsizei len, const void* string) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || !programPrologue(ctx))
    return;
  if (format != GL_PROGRAM_FORMAT_ASCII_ARB) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  const uint32_t kind = checkedKind(ctx, target);
  if (kind == kNoKind)
    return;
  // The text goes into whatever program is bound to the kind, the default one included when name 0
  // is bound.
  loadString(ctx, kind, format, len, string, ctx->arbPrograms.boundPrograms[kind]);
}

void glNamedProgramStringEXT(GLuint program, GLenum target, GLenum format, GLsizei len, const void* string) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || !programPrologue(ctx))
    return;
  const uint32_t kind = kindOfTarget(target);
  // kindOfTarget is used here, not checkedKind, so a call with both a bad format and a bad target
  // records a single error.
  if (format != GL_PROGRAM_FORMAT_ASCII_ARB || kind == kNoKind) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  ArbProgram* named = nullptr;
  {
    NameTableLock lock(ctx->arbProgramTable);
    named = lookupProgramArbForDsa(ctx, kind, program);
  }
  if (!named)
    return;
  noteNamedObjectLookedUp(NamedObjectKind::ArbProgram, program);
  // The load runs without the table lock taken for the lookup; the reference keeps the program
  // alive until the release below.
  loadString(ctx, kind, format, len, string, named);
  ArbProgramTableLock lock(ctx->arbProgramTable);
  releaseProgramArbLookup(ctx, named);
}

void glGenProgramsARB(GLsizei n, GLuint* programs) {
  GlContext* ctx = getCurrentContextOrDummy();
  // Only the glBegin/glEnd check is needed: generating names changes no drawing state, so pending
  // vertices can wait.
  if (!ctx || refuseInsideBeginEnd(ctx))
    return;
  if (n < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (n == 0)
    return;
  NameTableLock lock(ctx->arbProgramTable);
  generateNames(ctx, ctx->arbProgramTable, n, programs, FailedGeneration::LeaveNames);
}

GLboolean glIsProgramARB(GLuint program) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return GL_FALSE;
  const ObjectNameTable* table = ctx->arbProgramTable;
  if (!table || program == 0)
    return GL_FALSE;
  NameTableLock lock(table);
  // Only an object counts. A name that was generated but not yet given a program by a bind or a
  // named call answers GL_FALSE.
  return findObject(table, program) ? GL_TRUE : GL_FALSE;
}

void glBindProgramARB(GLenum target, GLuint program) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || !programPrologue(ctx))
    return;
  const uint32_t kind = checkedKind(ctx, target);
  if (kind == kNoKind)
    return;
  // One lock spans the search, the new reference and the release of the old binding, so a sharing
  // context cannot delete the program between being found and being bound.
  ArbProgramTableLock lock(ctx->arbProgramTable);
  ctx->arbPrograms.kindInCreation = kind;
  ArbProgram* next = nullptr;
  if (program == 0) {
    next = ctx->arbPrograms.defaultPrograms[kind];
  } else if (NamedObjectHeader* found = findOrCreateProgram(ctx, kind, program)) {
    next = referenceOfKind(ctx, kind, found);
  }
  // When the lookup failed, the previous binding stays in effect.
  if (next)
    installBinding(ctx, kind, next);
}

// Works in two passes under one lock. The first marks the programs deleted and moves this
// context's bindings to the default programs; the second removes the names. Zeros are skipped in
// both, and a name repeated in the list finds its binding already replaced.
void glDeleteProgramsARB(GLsizei n, const GLuint* programs) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || !programPrologue(ctx))
    return;
  if (n < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  ObjectNameTable* table = ctx->arbProgramTable;
  if (n == 0 || !table)
    return;
  ArbProgramTableLock lock(table);
  ArbContextState& state = ctx->arbPrograms;
  for (GLsizei i = 0; i < n; ++i) {
    const uint32_t name = programs[i];
    if (name == 0)
      continue;
    if (NamedObjectHeader* found = findObject(table, name))
      static_cast<ArbProgram*>(found)->deleted = 1;
    for (uint32_t kind = 0; kind < kArbProgramKindCount; ++kind) {
      // Bindings are matched by name, and only those of the calling context are replaced; another
      // context's binding keeps the program alive through its own reference.
      ArbProgram* bound = state.boundPrograms[kind];
      if (!bound || bound->name != name)
        continue;
      state.kindInCreation = kind;
      // installBinding also drops the reference the old binding held. The default program needs
      // none, as its name is 0.
      if (state.defaultPrograms[kind])
        installBinding(ctx, kind, state.defaultPrograms[kind]);
    }
  }
  for (GLsizei i = 0; i < n; ++i)
    if (programs[i] != 0)
      deleteObjectNames(table, ctx, programs[i], 1);
}

void glGetProgramEnvParameterfvARB(GLenum target, GLuint index, GLfloat* params) {
  if (GlContext* ctx = getCurrentContextOrDummy())
    copyVector(envValues(ctx, target, index), params);
}

void glGetProgramEnvParameterdvARB(GLenum target, GLuint index, GLdouble* params) {
  if (GlContext* ctx = getCurrentContextOrDummy())
    copyVector(envValues(ctx, target, index), params);
}

void glGetProgramLocalParameterfvARB(GLenum target, GLuint index, GLfloat* params) {
  if (GlContext* ctx = getCurrentContextOrDummy())
    copyVector(localValues(ctx, target, index), params);
}

void glGetProgramLocalParameterdvARB(GLenum target, GLuint index, GLdouble* params) {
  if (GlContext* ctx = getCurrentContextOrDummy())
    copyVector(localValues(ctx, target, index), params);
}

/// The source of the kind's bound program, as its last successful load
/// stored it (nothing for a program never loaded); read under the program
/// table's lock, since a sharing context may load into the program.
void glGetProgramStringARB(GLenum target, GLenum pname, void* string) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || !programPrologue(ctx))
    return;
  const uint32_t kind = checkedKind(ctx, target);
  if (kind == kNoKind)
    return;
  if (pname != GL_PROGRAM_STRING_ARB) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  NameTableLock lock(ctx->arbProgramTable);
  const ArbProgram* program = ctx->arbPrograms.boundPrograms[kind];
  // Copies exactly sourceLength bytes and adds no terminating zero. The caller sizes its buffer
  // with GL_PROGRAM_LENGTH_ARB, which answers from the same field.
  if (string && program && program->sourceText && program->sourceLength > 0)
    std::memcpy(string, program->sourceText, size_t(program->sourceLength));
}

} // namespace qa
