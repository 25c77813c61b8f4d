// The assembly-program queries: the integer answers of a program and its
// kind (glGetProgramivARB and its named form), and the named forms of the
// source text and local-parameter reads. The named forms hold the program
// table's lock and the lookup's reference until the answer is copied, so a
// sharing context cannot delete the program under the read.
#include "core/arb/ArbProgram.h"
#include "core/context/ContextLimits.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/ArbProgramEntryPoints.h"
#include "core/draw/StateSetters.h"
#include "core/resources/NamedObjectLookup.h"

#include <GL/glext.h>

#include <cstring>

namespace qa {

namespace {

constexpr uint32_t kNoProgramKind = ~0u;

uint32_t queriedKind(GlContext* ctx, GLenum target) {
  if (target == GL_VERTEX_PROGRAM_ARB)
    return kArbVertexKind;
  if (target == GL_FRAGMENT_PROGRAM_ARB)
    return kArbFragmentKind;
  recordGlError(ctx, GL_INVALID_ENUM);
  return kNoProgramKind;
}

/// Where an integer answer comes from.
enum class ArbAnswer : uint8_t { Length, Binding, Format, Count, UnderNativeLimits, Limit, Constant };

constexpr uint32_t kVertexOnly = 1u << kArbVertexKind;
constexpr uint32_t kFragmentOnly = 1u << kArbFragmentKind;
constexpr uint32_t kBothKinds = kVertexOnly | kFragmentOnly;

struct ArbIntegerQuery {
  GLenum pname;
  uint32_t kinds;
  ArbAnswer answer;
  uint32_t ArbProgramCounts::*count;
  /// The limit index (Limit) or the value (Constant).
  uint32_t value;
};

constexpr ArbIntegerQuery countQuery(GLenum pname, uint32_t kinds, uint32_t ArbProgramCounts::*count) {
  return {pname, kinds, ArbAnswer::Count, count, 0};
}
constexpr ArbIntegerQuery limitQuery(GLenum pname, ArbProgramLimit limit) {
  return {pname, kBothKinds, ArbAnswer::Limit, nullptr, limit};
}
constexpr ArbIntegerQuery constantQuery(GLenum pname, uint32_t kinds, uint32_t value) {
  return {pname, kinds, ArbAnswer::Constant, nullptr, value};
}

/// The address-register maxima and the fragment ALU, texture and
/// indirection maxima are fixed by the translation, not by the context.
constexpr uint32_t kMaxAddressRegisters = 1;
constexpr uint32_t kMaxFragmentInstructions = 1447;
constexpr uint32_t kMaxTexIndirections = 128;

using C = ArbProgramCounts;
constexpr ArbIntegerQuery kArbIntegerQueries[] = {
    {GL_PROGRAM_LENGTH_ARB, kBothKinds, ArbAnswer::Length, nullptr, 0},
    {GL_PROGRAM_BINDING_ARB, kBothKinds, ArbAnswer::Binding, nullptr, 0},
    {GL_PROGRAM_FORMAT_ARB, kBothKinds, ArbAnswer::Format, nullptr, 0},
    countQuery(GL_PROGRAM_INSTRUCTIONS_ARB, kBothKinds, &C::instructions),
    countQuery(GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB, kBothKinds, &C::nativeInstructions),
    countQuery(GL_PROGRAM_TEMPORARIES_ARB, kBothKinds, &C::temporaries),
    countQuery(GL_PROGRAM_NATIVE_TEMPORARIES_ARB, kBothKinds, &C::nativeTemporaries),
    countQuery(GL_PROGRAM_PARAMETERS_ARB, kBothKinds, &C::parameters),
    countQuery(GL_PROGRAM_NATIVE_PARAMETERS_ARB, kBothKinds, &C::nativeParameters),
    countQuery(GL_PROGRAM_ATTRIBS_ARB, kBothKinds, &C::attribs),
    countQuery(GL_PROGRAM_NATIVE_ATTRIBS_ARB, kBothKinds, &C::nativeAttribs),
    limitQuery(GL_MAX_PROGRAM_INSTRUCTIONS_ARB, ArbMaxInstructions),
    limitQuery(GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, ArbMaxNativeInstructions),
    limitQuery(GL_MAX_PROGRAM_TEMPORARIES_ARB, ArbMaxTemporaries),
    limitQuery(GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB, ArbMaxNativeTemporaries),
    limitQuery(GL_MAX_PROGRAM_PARAMETERS_ARB, ArbMaxParameters),
    limitQuery(GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB, ArbMaxNativeParameters),
    limitQuery(GL_MAX_PROGRAM_ATTRIBS_ARB, ArbMaxAttribs),
    limitQuery(GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB, ArbMaxNativeAttribs),
    limitQuery(GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, ArbMaxLocalParameters),
    limitQuery(GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, ArbMaxEnvParameters),
    {GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, kBothKinds, ArbAnswer::UnderNativeLimits, nullptr, 0},
    countQuery(GL_PROGRAM_ADDRESS_REGISTERS_ARB, kVertexOnly, &C::addressRegisters),
    countQuery(GL_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB, kVertexOnly, &C::nativeAddressRegisters),
    constantQuery(GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB, kVertexOnly, kMaxAddressRegisters),
    constantQuery(GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB, kVertexOnly, kMaxAddressRegisters),
    countQuery(GL_PROGRAM_ALU_INSTRUCTIONS_ARB, kFragmentOnly, &C::aluInstructions),
    countQuery(GL_PROGRAM_TEX_INSTRUCTIONS_ARB, kFragmentOnly, &C::texInstructions),
    countQuery(GL_PROGRAM_TEX_INDIRECTIONS_ARB, kFragmentOnly, &C::texIndirections),
    countQuery(GL_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB, kFragmentOnly, &C::nativeAluInstructions),
    countQuery(GL_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB, kFragmentOnly, &C::nativeTexInstructions),
    countQuery(GL_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, kFragmentOnly, &C::nativeTexIndirections),
    constantQuery(GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB, kFragmentOnly, kMaxFragmentInstructions),
    constantQuery(GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB, kFragmentOnly, kMaxFragmentInstructions),
    constantQuery(GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB, kFragmentOnly, kMaxFragmentInstructions),
    constantQuery(GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB, kFragmentOnly, kMaxFragmentInstructions),
    constantQuery(GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB, kFragmentOnly, kMaxTexIndirections),
    constantQuery(GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, kFragmentOnly, kMaxTexIndirections),
};

const ArbIntegerQuery* findIntegerQuery(GLenum pname, uint32_t kind) {
  for (const ArbIntegerQuery& query : kArbIntegerQueries)
    if (query.pname == pname)
      return (query.kinds & (1u << kind)) ? &query : nullptr;
  return nullptr;
}

/// The answer of query for the kind's program. A missing program (no
/// default programs were made and nothing is bound) answers as an empty
/// program of name 0 would.
int32_t integerAnswer(const GlContext* ctx, uint32_t kind, const ArbProgram* program, const ArbIntegerQuery& query) {
  const int32_t* limits = kind == kArbVertexKind ? ctx->info.vertexProgramLimits : ctx->info.fragmentProgramLimits;
  switch (query.answer) {
  case ArbAnswer::Limit:
    return limits[query.value];
  case ArbAnswer::Constant:
    return int32_t(query.value);
  case ArbAnswer::Length:
    return program ? program->sourceLength : 0;
  case ArbAnswer::Binding:
    return program ? int32_t(program->name) : 0;
  case ArbAnswer::Format:
    return program ? int32_t(program->format) : 0;
  case ArbAnswer::UnderNativeLimits:
    return program ? program->counts.underNativeLimits : 0;
  case ArbAnswer::Count:
    return program ? int32_t(program->counts.*query.count) : 0;
  }
  return 0;
}

void answerInteger(GlContext* ctx, uint32_t kind, const ArbProgram* program, GLenum pname, GLint* params) {
  const ArbIntegerQuery* query = findIntegerQuery(pname, kind);
  if (!query) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (params)
    *params = integerAnswer(ctx, kind, program, *query);
}

/// Exactly the source's bytes, no terminating zero; nothing for a program
/// never given text.
void copySource(const ArbProgram* program, void* string) {
  if (string && program && program->sourceText && program->sourceLength > 0)
    std::memcpy(string, program->sourceText, size_t(program->sourceLength));
}

template <typename T> void copyLocal(const ArbProgram* program, GLuint index, T* params) {
  if (!params || !program || !program->localParameters)
    return;
  for (int i = 0; i < 4; ++i)
    params[i] = T(program->localParameters[index][i]);
}

/// The context, after the glBegin/glEnd check and the target check of
/// every query here; null (with the error recorded) when either fails.
/// flush draws pending immediate-mode primitives, which parameter reads
/// need and the integer and string queries do not.
GlContext* queryPrologue(GLenum target, bool flush, uint32_t& kind) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return nullptr;
  if (flush)
    flushPendingVertices(ctx);
  kind = queriedKind(ctx, target);
  return kind == kNoProgramKind ? nullptr : ctx;
}

/// Runs read on the named program under the program table's lock and the
/// lookup's reference; nothing more when the lookup fails (it has
/// recorded its error).
template <typename Read> void withNamedProgram(GlContext* ctx, uint32_t kind, GLuint name, Read read) {
  NameTableLock lock(ctx->arbProgramTable);
  ArbProgram* program = lookupProgramArbForDsa(ctx, kind, name);
  if (!program)
    return;
  noteNamedObjectLookedUp(NamedObjectKind::ArbProgram, name);
  read(program);
  releaseProgramArbLookup(ctx, program);
}

template <typename T> void namedLocalParameter(GLuint name, GLenum target, GLuint index, T* params) {
  uint32_t kind = 0;
  GlContext* ctx = queryPrologue(target, true, kind);
  if (!ctx)
    return;
  const int32_t* limits = kind == kArbVertexKind ? ctx->info.vertexProgramLimits : ctx->info.fragmentProgramLimits;
  if (uint64_t(index) >= uint64_t(uint32_t(limits[ArbMaxLocalParameters]))) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  withNamedProgram(ctx, kind, name, [&](const ArbProgram* program) { copyLocal(program, index, params); });
}

} // namespace

/// Reads the bound program without the table's lock: a query of the
/// context's own binding, as GL gives no ordering against a sharing
/// context's load.
void glGetProgramivARB(GLenum target, GLenum pname, GLint* params) {
  uint32_t kind = 0;
  if (GlContext* ctx = queryPrologue(target, false, kind))
    answerInteger(ctx, kind, ctx->arbPrograms.boundPrograms[kind], pname, params);
}

void glGetNamedProgramivEXT(GLuint program, GLenum target, GLenum pname, GLint* params) {
  uint32_t kind = 0;
  GlContext* ctx = queryPrologue(target, false, kind);
  if (!ctx)
    return;
  withNamedProgram(ctx, kind, program,
                   [&](const ArbProgram* named) { answerInteger(ctx, kind, named, pname, params); });
}

void glGetNamedProgramStringEXT(GLuint program, GLenum target, GLenum pname, void* string) {
  uint32_t kind = 0;
  GlContext* ctx = queryPrologue(target, false, kind);
  if (!ctx)
    return;
  withNamedProgram(ctx, kind, program, [&](const ArbProgram* named) {
    if (pname != GL_PROGRAM_STRING_ARB) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return;
    }
    copySource(named, string);
  });
}

void glGetNamedProgramLocalParameterfvEXT(GLuint program, GLenum target, GLuint index, GLfloat* params) {
  namedLocalParameter(program, target, index, params);
}

void glGetNamedProgramLocalParameterdvEXT(GLuint program, GLenum target, GLuint index, GLdouble* params) {
  namedLocalParameter(program, target, index, params);
}

} // namespace qa
