// Assembly program objects and the binding namespace on a compatibility
// context over the simulated kernel: what a program starts with, what a
// failed allocation leaves, the default programs of a context, the compile
// that loses its compiler, the lock rule of draw-time use; the names the
// grammars resolve, the values state-bound parameters read after the GL
// setters ran, and the end-of-program limit messages.
//
// Expected values are worked from GL's definitions: matrices and their
// inverses in double precision from the transforms given, fog parameters
// from the fog equation's 1 / (end - start), the depth vector from the
// range, light products as component-wise products carrying the
// material's alpha.
#include "tests/core/context/AllocationFaults.h"
#include "tests/core/draw/MatrixModel.h"
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/support/SettingRestore.h"

#include "core/arb/ArbBindingNamespace.h"
#include "core/arb/ArbParseState.h"
#include "core/arb/ArbProgram.h"
#include "core/arb/ArbProgramCompiler.h"
#include "core/arb/FixedFunctionLighting.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectFactories.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

using test::matrix_model::Model;

// Compatibility-profile enums the core header leaves out.
constexpr GLenum kGlAmbient = 0x1200, kGlDiffuse = 0x1201, kGlPosition = 0x1203, kGlEmission = 0x1600,
                 kGlShininess = 0x1601, kGlLightModelAmbient = 0x0B53, kGlLight1 = 0x4001, kGlLight2 = 0x4002,
                 kGlModelview = 0x1700, kGlProjection = 0x1701, kGlFogDensity = 0x0B62, kGlFogStart = 0x0B63,
                 kGlFogEnd = 0x0B64, kGlFogColor = 0x0B66, kGlPointSizeMin = 0x8126, kGlPointSizeMax = 0x8127,
                 kGlPointFadeThreshold = 0x8128, kGlPointDistanceAttenuation = 0x8129, kGlTextureEnv = 0x2300,
                 kGlTextureEnvColor = 0x2201, kGlT = 0x2001, kGlQ = 0x2003, kGlObjectPlane = 0x2501,
                 kGlEyePlane = 0x2502, kGlClipPlane3 = 0x3003, kGlTexture = 0x1702, kGlMatrix2 = 0x88C2;

// Fixture for the tests that need a live context: the base class makes ctx, a current
// compatibility context, for each test. The helpers form a chain. resolveName turns dotted text
// into a symbol of the context's namespace, programReading binds a list of such symbols to the
// parameter slots of a new program, and evaluateAtDraw fills parameterCache from the context's
// state. Slot i belongs to name i, so a test finds a value by the position of its name in the
// list.
class ArbProgramOnKernel : public test::CurrentContextOnKernel {
protected:
  // A fatal failure in the helper ends SetUp as failed, and gtest then skips the test body, so the
  // tests may use ctx without checking it.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(2, 1, ProfileCompatibility)); }

  /// The symbol a dotted name such as "state.light[1].position" resolves
  /// to the way the grammars walk it: the root, then each member, a
  /// subscript selecting an array element.
  ArbSymbol* resolveName(GlContext* on, const std::string& dotted, uint32_t kind) {
    // Split at the dots: "state.light[1].position" gives "state", "light[1]" and "position".
    // Subscripts stay attached to their piece until the walk below.
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
      const size_t dot = dotted.find('.', start);
      // For the last piece dot is npos, and npos - start is still a huge count, so substr clamps
      // it and returns the rest of the string.
      parts.push_back(dotted.substr(start, dot - start));
      if (dot == std::string::npos)
        break;
      start = dot + 1;
    }
    // The root depends on the kind, so the same text can lead to different symbols: "result.color"
    // ends at register 3 for a vertex program and at 11 for a fragment program.
    ArbSymbol* symbol = on->arbParseState->findRoot(parts[0].c_str(), kind);
    // The walk ends at the first piece that does not resolve, so an unknown name gives null and no
    // member is looked up on a null symbol.
    for (size_t i = 1; i < parts.size() && symbol; ++i) {
      // A subscripted fragment result colour is a name of its own.
      if (ArbSymbol* whole = resolveArbMember(symbol, parts[i].c_str())) {
        // The piece is tried whole, brackets included, before it is split. A symbol whose own name
        // contains a subscript, such as "row[1]", is found this way and its parent need not be an
        // array.
        symbol = whole;
        continue;
      }
      const size_t bracket = parts[i].find('[');
      // Without a bracket, substr(0, npos) is the whole piece again and the lookup fails as it did
      // above. Only a subscripted piece can therefore succeed here.
      symbol = resolveArbMember(symbol, parts[i].substr(0, bracket).c_str());
      if (symbol && bracket != std::string::npos) {
        // atoll starts behind the bracket and stops at the closing one, so "light[8]" gives 8. The
        // range is left to elementAt, which the tests expect to return null past the end.
        const int64_t n = std::atoll(parts[i].c_str() + bracket + 1);
        // The kind is tested before the cast because static_cast checks nothing. A subscript on a
        // symbol that is no array makes the name unresolved.
        symbol = symbol->hasKind(kArbKindArray) ? static_cast<ArbArray*>(symbol)->elementAt(n) : nullptr;
      }
    }
    // The result can be an array or a group as well as a leaf. Callers that need the leaf pass it
    // through resolveArbDefault, while the texenv test casts the array itself.
    return symbol;
  }
  ArbSymbol* resolveName(const std::string& dotted, uint32_t kind = kArbVertexKind) {
    return resolveName(ctx, dotted, kind);
  }

  /// A vertex program whose parameter slots read names, in order, through
  /// references as the binder leaves them.
  ArbProgram* programReading(const std::vector<std::string>& names, uint32_t kind = kArbVertexKind) {
    // This method returns a value, so gtest's ASSERT macros, which need a void function, cannot be
    // used in it. It reports with EXPECT and returns null, and callers assert on the result.
    ArbProgram* program = createArbProgram(ctx, kind, 0, getArbProgramFactoryOps());
    EXPECT_NE(program, nullptr);
    if (!program)
      return nullptr;
    for (const std::string& name : names) {
      ArbSymbol* binding = resolveArbDefault(resolveName(name, kind));
      EXPECT_NE(binding, nullptr) << name;
      program->parameters.push_back(new ArbNamedRef("<implicit>", binding));
    }
    // The entries start zeroed, so a valid or changed flag of 1 seen later was set by an
    // evaluation. The extra entry keeps the allocation from having size zero when the list of
    // names is empty.
    program->parameterCache =
        static_cast<ArbParameterCacheEntry*>(std::calloc(names.size() + 1, sizeof(ArbParameterCacheEntry)));
    return program;
  }

  /// The draw-time order: the transform update and the light products,
  /// then the program's evaluation.
  void evaluateAtDraw(ArbProgram* program) {
    // The evaluation comes last because it reads what the two calls before it bring up to date:
    // matrix rows come from the transform state, light products from the lighting state. Tests
    // that read only local and env parameters call evaluateStateParameters directly.
    draw::validateTransformState(ctx);
    updateLightProducts(ctx);
    program->evaluateStateParameters(ctx);
  }
};

// Taking want as a reference to four doubles lets callers write the expected vector as a braced
// list. The comparison needs a tolerance because the cache holds floats: 0.1f already differs from
// 0.1 by about 1.5e-9.
void expectVector(const float* got, const double (&want)[4], const char* what, double tolerance = 1e-5) {
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(got[i], want[i], tolerance) << what << " component " << i;
}

/// The inverse by Gauss-Jordan elimination with partial pivoting.
Model invertModel(Model m) {
  // inv starts as the identity and receives the same row operations as m. When m has been reduced
  // to the identity, inv holds the inverse. The parameter is taken by value, so the caller's
  // matrix is untouched.
  Model inv = Model::identity();
  for (int col = 0; col < 4; ++col) {
    // The row with the largest absolute value in this column, at or below the diagonal, becomes
    // the pivot. An invertible matrix with a zero on its diagonal is handled by the swap; a
    // singular one would end in a division by zero, so callers must pass invertible transforms.
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(m.a[r][col]) > std::fabs(m.a[pivot][col]))
        pivot = r;
    for (int c = 0; c < 4; ++c) {
      std::swap(m.a[col][c], m.a[pivot][c]);
      std::swap(inv.a[col][c], inv.a[pivot][c]);
    }
    // Copied out first, because the loop overwrites m.a[col][col] with 1 on the way and the later
    // columns still need the old divisor.
    const double d = m.a[col][col];
    for (int c = 0; c < 4; ++c) {
      m.a[col][c] /= d;
      inv.a[col][c] /= d;
    }
    // Rows above the pivot are cleared as well as those below it, so no back substitution follows.
    for (int r = 0; r < 4; ++r) {
      if (r == col)
        continue;
      // Also copied before the loop: the subtraction sets m.a[r][col] to 0 when c reaches col, and
      // the remaining columns need the original factor.
      const double f = m.a[r][col];
      for (int c = 0; c < 4; ++c) {
        m.a[r][c] -= f * m.a[col][c];
        inv.a[r][c] -= f * inv.a[col][c];
      }
    }
  }
  return inv;
}

Model transposed(const Model& m) {
  Model t{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      t.a[r][c] = m.a[c][r];
  return t;
}

// ---- Objects ---------------------------------------------------------------

TEST_F(ArbProgramOnKernel, ANewProgramStartsWithTheCreationValuesOfItsKind) {
  for (uint32_t kind : {kArbVertexKind, kArbFragmentKind}) {
    SCOPED_TRACE(kind);
    // The factory's create takes a context and a name but no kind, so the kind travels through the
    // context. It must be set before the call.
    ctx->arbPrograms.kindInCreation = kind;
    ArbProgram* program = static_cast<ArbProgram*>(getArbProgramFactoryOps()->create(ctx, 5));
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->kind, kind) << "the factory makes the kind in creation";
    EXPECT_EQ(program->name, 5u);
    EXPECT_EQ(program->factory, getArbProgramFactoryOps());
    EXPECT_EQ(program->refCount.load(), 1);
    EXPECT_EQ(program->format, GLenum(GL_PROGRAM_FORMAT_ASCII_ARB));
    EXPECT_EQ(program->constantMode, 7u);
    EXPECT_EQ(program->valid, 0);
    EXPECT_EQ(program->sourceText, nullptr);
    // Each kind has its own limit, and the array must hold that many zeroed vectors. The check
    // inside the loop is an ASSERT, so the first wrong component ends the test instead of
    // reporting each one.
    const int32_t locals = kind == 0 ? ctx->info.vertexProgramLimits[ArbMaxLocalParameters]
                                     : ctx->info.fragmentProgramLimits[ArbMaxLocalParameters];
    ASSERT_NE(program->localParameters, nullptr);
    for (int32_t i = 0; i < locals; ++i)
      for (float v : program->localParameters[i])
        ASSERT_EQ(v, 0.0f) << "local parameter " << i;
    // A program owns a compiler from its creation on, even though it has no source yet. The
    // compile test below starts from this compiler.
    EXPECT_NE(program->compiler(), nullptr);
    EXPECT_EQ(std::memcmp(program->constantBufferSurface, commandTemplate(TemplateId::SurfaceStateUniformBuffer),
                          sizeof program->constantBufferSurface),
              0)
        << "the constant buffer's surface starts as the uniform-buffer template";
    // fogMode belongs to the fragment subclass, so the cast is valid only behind the test of the
    // kind.
    if (kind == kArbFragmentKind) {
      EXPECT_EQ(static_cast<ArbFragmentProgram*>(program)->fogMode, 1);
    }
    getArbProgramFactoryOps()->destroy(ctx, program);
  }
  // Back to 0, the value a new context has.
  ctx->arbPrograms.kindInCreation = 0;
  // 2 is neither the vertex kind, 0, nor the fragment kind, 1. The creation must return null
  // without touching the context's error.
  EXPECT_EQ(createArbProgram(ctx, 2, 1, getArbProgramFactoryOps()), nullptr);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_NO_ERROR)) << "another kind is no error";
}

// Every allocation of a creation fails in turn: each failure records
// GL_OUT_OF_MEMORY and leaves nothing behind (the leak check sees the
// rest), until the creation needs no more.
TEST_F(ArbProgramOnKernel, AFailedAllocationRecordsOutOfMemoryAndLeavesNoProgram) {
  // Turn n lets n allocations through and refuses the next one, so the turns visit each allocation
  // point in order. The first turn without a refusal ends the loop, and skip then equals the
  // number of allocations one creation makes.
  for (int skip = 0;; ++skip) {
    SCOPED_TRACE(skip);
    // The previous turn left GL_OUT_OF_MEMORY behind. Without clearing it, the check at the end of
    // this turn would pass even if this failure recorded nothing.
    ctx->errorCode = GL_NO_ERROR;
    failAllocationsAfter(skip);
    ArbProgram* program = createArbProgram(ctx, kArbFragmentKind, 3, getArbProgramFactoryOps());
    // The outcome is read and the faults are disarmed before any gtest macro runs, since a failing
    // macro allocates memory for its message.
    const bool refused = allocationWasRefused();
    disarmAllocationFaults();
    if (!refused) {
      ASSERT_NE(program, nullptr);
      EXPECT_GE(skip, 2) << "object, local parameters and compiler";
      destroyArbProgram(ctx, program);
      break;
    }
    EXPECT_EQ(program, nullptr);
    EXPECT_EQ(ctx->errorCode, GLenum(GL_OUT_OF_MEMORY));
  }
}

TEST_F(ArbProgramOnKernel, AContextStartsWithDefaultProgramsUnlessTheSettingSaysNot) {
  for (uint32_t kind : {kArbVertexKind, kArbFragmentKind}) {
    // In a new context the default, the effective and the bound program of a kind are one and the
    // same object, and it has the name 0.
    ArbProgram* program = ctx->arbPrograms.defaultPrograms[kind];
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->kind, kind);
    EXPECT_EQ(program->name, 0u);
    EXPECT_EQ(ctx->arbPrograms.effectivePrograms[kind], program);
    EXPECT_EQ(ctx->arbPrograms.boundPrograms[kind], program);
  }
  EXPECT_EQ(ctx->arbPrograms.kindInCreation, 0u);
  EXPECT_EQ(ctx->programError.position, -1);

  // The guard puts the setting back when the test ends, also when a failed ASSERT returns early,
  // so later tests see the old value.
  test::SettingRestore restore(settings().OGL_disableCreatingArbProgramsWA);
  // Set before createContext, because default programs are made, or left out, while the context is
  // created. ctx already exists from SetUp and keeps its own.
  settings().OGL_disableCreatingArbProgramsWA = 1;
  GlContext* other = nullptr;
  ASSERT_NO_FATAL_FAILURE(createContext(2, 1, ProfileCompatibility, other));
  for (uint32_t kind : {kArbVertexKind, kArbFragmentKind}) {
    EXPECT_EQ(other->arbPrograms.defaultPrograms[kind], nullptr);
    EXPECT_EQ(other->arbPrograms.effectivePrograms[kind], nullptr);
    EXPECT_EQ(other->arbPrograms.boundPrograms[kind], nullptr);
  }
  EXPECT_NE(resolveName(other, "state.matrix.mvp.row[0]", 0), nullptr) << "the namespace is built all the same";
  // Tests that end a second context keep this order: complete the kernel's batches, then destroy
  // the context.
  kernel().completeAllBatches();
  destroyGlContext(other);
}

// Another object still counts references on the default programs; the
// context's end destroys them regardless (the leak check would see them).
TEST_F(ArbProgramOnKernel, DestroyingAContextDestroysItsDefaultProgramsEvenWhileReferenced) {
  GlContext* other = nullptr;
  ASSERT_NO_FATAL_FAILURE(createContext(2, 1, ProfileCompatibility, other));
  for (ArbProgram* program : other->arbPrograms.defaultPrograms) {
    ASSERT_NE(program, nullptr);
    // A default program starts with a count of 1, so this makes it 3. A context end that merely
    // dropped its own reference would leave 2 and keep the program alive.
    program->refCount.fetch_add(2);
  }
  kernel().completeAllBatches();
  destroyGlContext(other);
}

/// A compiler that holds a compiled stage program and compiles nothing.
class HoldingArbCompiler final : public ArbProgramCompiler {
public:
  // Stands in for a compiler that has already produced something: compiledStageProgram returns
  // what it was given. A non-null stage program is what makes ArbProgram::compile replace the
  // compiler instead of keeping it.
  explicit HoldingArbCompiler(ShaderVariantCache* stage)
      : ArbProgramCompiler(ArbProgramKind::Vertex, nullptr), stage_(stage) {}
  const ConstantTableEntry* constantTable() const override { return nullptr; }
  uint32_t translateAndCompile(GlContext*, ArbProgram*) override { return 0; }
  ShaderVariantCache* compiledStageProgram() const override { return stage_; }

private:
  // Not deleted by this class; the compile that replaces the compiler releases it.
  ShaderVariantCache* stage_;
};

// A compile replaces a compiler that compiled a stage program: the stage
// program leaves the hardware slot it is bound in and is destroyed; when
// the new compiler cannot be allocated the result is 7, and stays 7.
TEST_F(ArbProgramOnKernel, ACompileThatCannotMakeItsNewCompilerReturnsOutOfMemoryFromThenOn) {
  HardwareContext& hw = gpu().hardware;
  // An empty cache stands for the stage program: the release destroys it.
  ShaderVariantCache* stage = new VertexShaderVariantCache();
  // Bound first so that the unbinding can be observed: after the failed compile the slot must have
  // gone from this pointer to null.
  bindVertexProgram(hw, stage);
  ASSERT_EQ(hw.vertexProgram, stage);

  ArbProgram* program = createArbProgram(ctx, kArbVertexKind, 0, getArbProgramFactoryOps());
  ASSERT_NE(program, nullptr);
  ArbProgramCompiler* const first = program->compiler();
  // The program's first compiler holds no stage program, so this compile has nothing to release
  // and leaves the compiler in place.
  EXPECT_EQ(program->compile(ctx), kArbCompileNotMade) << "the compiler that makes nothing yet";
  EXPECT_EQ(program->compiler(), first) << "a compiler without a stage program is kept";
  // compiler() returns the program's pointer itself, so the next line can assign through it. The
  // old compiler is deleted here because the assignment would otherwise lose the last pointer to
  // it.
  delete program->compiler();
  program->compiler() = new HoldingArbCompiler(stage);
  // Given a value so that the check for null below proves that the compile cleared it.
  program->validatedContext = ctx;
  {
    // The inner scope limits the faults to this one compile. The second compile further down runs
    // with allocation working again and still fails, which shows that the result comes from the
    // absent compiler and not from a new refusal.
    ScopedAllocationFaults faults;
    EXPECT_EQ(program->compile(ctx), kArbCompileOutOfMemory);
  }
  EXPECT_EQ(hw.vertexProgram, nullptr) << "the released stage program was unbound";
  EXPECT_EQ(program->compiler(), nullptr);
  EXPECT_EQ(program->validatedContext, nullptr);
  EXPECT_EQ(program->compile(ctx), kArbCompileOutOfMemory) << "no compiler, no compile";
  destroyArbProgram(ctx, program);
}

// Draw-time use takes the table's mutex as soon as the table is shared:
// another context may rewrite the program by name without binding it, so
// the reference count says nothing.
TEST_F(ArbProgramOnKernel, DrawTimeUseLocksWheneverTheProgramTableIsShared) {
  // One context alone uses the table here, so neither kind needs the lock.
  EXPECT_FALSE(arbProgramUseNeedsLock(ctx, kArbVertexKind));
  EXPECT_FALSE(arbProgramUseNeedsLock(ctx, kArbFragmentKind));
  GlContext* second = nullptr;
  ASSERT_NO_FATAL_FAILURE(createSharingContext(2, 1, ProfileCompatibility, second));
  // Both contexts are asked, since sharing changes the answer for the first one too although
  // nothing about its programs has changed.
  for (GlContext* each : {ctx, second})
    for (uint32_t kind : {kArbVertexKind, kArbFragmentKind}) {
      EXPECT_EQ(each->arbPrograms.effectivePrograms[kind]->refCount.load(), 1) << "a count that alone would not lock";
      EXPECT_TRUE(arbProgramUseNeedsLock(each, kind));
    }
  kernel().completeAllBatches();
  destroyGlContext(second);
}

// ---- Resolution -----------------------------------------------------------

TEST_F(ArbProgramOnKernel, MemberNamesResolveThroughReferencesAndDefaults) {
  // Each pair gives a short spelling and the full path it stands for. The test compares pointers,
  // so both must lead to the same symbol object and not merely to equal ones. "<normal>" is the
  // member that holds the plain form of a matrix, which a name without a form passes through.
  const struct {
    const char* name;
    const char* same;
  } cases[] = {
      {"state.material.ambient", "state.material.front.ambient"},
      {"state.lightmodel.scenecolor", "state.lightmodel.front.scenecolor"},
      {"state.matrix.modelview.inverse.row[1]", "state.matrix.modelview[0].inverse.row[1]"},
      {"state.matrix.mvp.row[2]", "state.matrix.mvp.<normal>.row[2]"},
      {"state.lightprod[3].diffuse", "state.lightprod[3].front.diffuse"},
      {"state.texgen.eye.s", "state.texgen[0].eye.s"},
      {"state.matrix.texture.row[0]", "state.matrix.texture[0].row[0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArbSymbol* got = resolveName(c.name);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(got->hasKind(kArbKindParam));
    EXPECT_EQ(got, resolveName(c.same));
  }
  ArbSymbol* row = resolveName("state.matrix.modelview.inverse.row[1]");
  // The leaf carries its subscript in its own name, which is why resolveName can find it before
  // splitting at the bracket.
  EXPECT_STREQ(row->name(), "row[1]");

  // The names fail for different reasons: program matrices, lights and clip planes have no default
  // element and need a subscript, modelview[1] and light[8] are past the end of their arrays, and
  // glow is no member of a material.
  const char* const nothing[] = {"state.matrix.program.row[0]", "state.light.ambient", "state.matrix.modelview[1]",
                                 "state.light[8].ambient", "state.material.front.glow", "state.clip.plane"};
  for (const char* name : nothing)
    EXPECT_EQ(resolveName(name), nullptr) << name;
}

TEST_F(ArbProgramOnKernel, InputsAndResultsBindTheirRegistersAndSlots) {
  // index is the register the leaf binds and inputSlot the slot it is fetched from; -1 means that
  // the name has no input slot to check. Subscripts count up from the first element:
  // vertex.texcoord alone is register 8 in slot 21, and vertex.texcoord[7] is 8 + 7 = 15 in slot
  // 21 + 7 = 28.
  const struct {
    const char* name;
    uint32_t kind;
    int32_t index;
    int32_t inputSlot;
  } cases[] = {
      {"vertex.color", 0, 3, 18},        {"vertex.color.secondary", 0, 4, 19}, {"vertex.position", 0, 0, 16},
      {"vertex.normal", 0, 2, 17},       {"vertex.fogcoord", 0, 5, 20},        {"vertex.texcoord", 0, 8, 21},
      {"vertex.texcoord[7]", 0, 15, 28}, {"vertex.attrib[9]", 0, 9, 9},        {"vertex.material.shininess", 0, 21, 4},
      {"vertex.material.back.ambient", 0, 22, 5},
      {"result.color", 0, 3, -1},        {"result.color.back", 0, 5, -1},      {"result.color.back.secondary", 0, 6, -1},
      {"result.position", 0, 19, -1},    {"result.texcoord[2]", 0, 9, -1},     {"result.pointsize", 0, 2, -1},
      {"fragment.color", 1, 9, -1},      {"fragment.position", 1, 11, -1},     {"fragment.texcoord[3]", 1, 3, -1},
      {"result.color[5]", 1, 5, -1},     {"result.depth", 1, 8, -1},           {"result.color", 1, 11, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Names such as vertex.color stop at a group rather than a leaf. resolveArbDefault goes on to
    // the leaf the group stands for, so vertex.color and vertex.color.secondary yield registers 3
    // and 4.
    ArbLeafSymbol* leaf = asLeaf(resolveArbDefault(resolveName(c.name, c.kind)));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->index(), c.index);
    // The cast to an attribute binding is made only for rows that give a slot, as results and
    // fragment inputs are not read through it.
    if (c.inputSlot >= 0) {
      EXPECT_EQ(static_cast<ArbAttribBinding*>(leaf)->inputSlot(), c.inputSlot);
    }
  }
  EXPECT_EQ(resolveName("fragment.attrib[0]", 1), nullptr);
  EXPECT_EQ(resolveName("vertex.weight", 0), nullptr);
  // Looking a name up twice gives the same object, so the lookup finds stored symbols and does not
  // build new ones. The next line shows that the two kinds do not share them.
  EXPECT_EQ(resolveName("program.local[0]", 1), resolveName("program.local[0]", 1));
  EXPECT_NE(resolveName("program.local[0]", 0), resolveName("program.local[0]", 1)) << "each kind its own";
}

// Each allocation of the build fails in turn: the build stops with false,
// keeps what it made (the leak check sees the rest go with the state),
// and the roots made before the failure are there.
TEST_F(ArbProgramOnKernel, ABuildThatRunsOutOfMemoryStopsAndKeepsWhatItBuilt) {
  for (int skip = 0;; ++skip) {
    // Each turn needs a state of its own because a failed build leaves one half filled. It is
    // created before the faults are armed, so its allocation is not counted in skip.
    ArbParseState* state = ArbParseState::create();
    ASSERT_NE(state, nullptr);
    failAllocationsAfter(skip);
    const bool built = state->buildBindingNamespace(ctx);
    const bool refused = allocationWasRefused();
    disarmAllocationFaults();
    if (!refused) {
      EXPECT_TRUE(built);
      // Over a thousand bindings share a few chunks; the lists that hold
      // them grow on their own.
      EXPECT_LT(skip, 1000) << "the bindings are not one allocation each";
      EXPECT_NE(state->findRoot("result", kArbFragmentKind), nullptr);
      state->release();
      break;
    }
    ASSERT_FALSE(built) << "after " << skip;
    // The earliest refusals can hit before the vertex root "state" exists, so its presence is
    // checked only once three allocations have succeeded.
    if (skip > 2) {
      ASSERT_NE(state->findRoot("state", kArbVertexKind), nullptr) << "after " << skip;
    }
    // Releasing the half-built state must free whatever the build had added up to the failure.
    state->release();
  }
}

TEST_F(ArbProgramOnKernel, ThereIsOneTexEnvColourPerTextureUnitOfTheContext) {
  // The expected count comes from the context's own limits. With 8 units, for example,
  // state.texenv[7] would resolve and state.texenv[8] would not; without a subscript the name
  // means unit 0.
  const uint32_t units = ctx->info.hardwareLimits.fixedFunctionTextureUnits;
  ASSERT_GT(units, 0u);
  auto* texenv = static_cast<ArbArray*>(resolveName("state.texenv"));
  ASSERT_NE(texenv, nullptr);
  EXPECT_EQ(texenv->elementCount(), units);
  EXPECT_NE(resolveName("state.texenv[" + std::to_string(units - 1) + "].color"), nullptr);
  EXPECT_EQ(resolveName("state.texenv[" + std::to_string(units) + "].color"), nullptr);
  EXPECT_EQ(resolveName("state.texenv.color"), resolveName("state.texenv[0].color"));
}

// The point size is an input of OpenGL ES 1 programs only, and reads what
// vertex.attrib[1] reads, as the position reads vertex.attrib[0].
TEST_F(ArbProgramOnKernel, VertexPointSizeExistsInOpenGlEs1OnlyAndReadsAttributeOne) {
  EXPECT_EQ(resolveName("vertex.pointsize"), nullptr);
  // Compares what two leaves read, not the symbol objects. vertex.position and vertex.attrib[0]
  // are separate symbols, yet they must count as one source.
  auto sameSource = [](ArbSymbol* a, ArbSymbol* b) { return asLeaf(a)->readsSameSource(asLeaf(b)); };
  EXPECT_TRUE(sameSource(resolveName("vertex.position"), resolveName("vertex.attrib[0]")));
  EXPECT_FALSE(sameSource(resolveName("vertex.position"), resolveName("vertex.attrib[1]")));
  EXPECT_FALSE(sameSource(resolveName("vertex.normal"), resolveName("vertex.color")));

  // The namespace belongs to a context and is built for its profile, so the name that is absent in
  // ctx has to be looked up in an OpenGL ES 1 context.
  GlContext* es1 = nullptr;
  ASSERT_NO_FATAL_FAILURE(createContext(1, 1, ProfileGles1, es1));
  ArbSymbol* pointSize = resolveName(es1, "vertex.pointsize", 0);
  ASSERT_NE(pointSize, nullptr);
  EXPECT_EQ(asLeaf(pointSize)->index(), 1);
  // Register 1 and slot 1, the pair a generic attribute has: vertex.attrib[9] likewise uses 9 for
  // both.
  EXPECT_EQ(static_cast<ArbAttribBinding*>(pointSize)->inputSlot(), 1);
  EXPECT_TRUE(sameSource(pointSize, resolveName(es1, "vertex.attrib[1]", 0)));
  EXPECT_FALSE(sameSource(pointSize, resolveName(es1, "vertex.attrib[0]", 0)));
  kernel().completeAllBatches();
  destroyGlContext(es1);
}

// ---- Evaluation -------------------------------------------------------------

TEST_F(ArbProgramOnKernel, StateParametersReadTheStateTheGlSettersLeft) {
  // Front and back get different values, and the vectors differ from component to component where
  // they can, so a parameter that reads the wrong face or mixes up components shows as a mismatch.
  glMaterialf(GL_FRONT, kGlShininess, 37.0f);
  glMaterialf(GL_BACK, kGlShininess, 5.0f);
  const float frontDiffuse[4] = {0.5f, 0.25f, 1.0f, 0.75f};
  const float frontEmission[4] = {0.125f, 0.0f, 0.25f, 1.0f};
  const float frontAmbient[4] = {0.5f, 0.5f, 0.25f, 1.0f};
  glMaterialfv(GL_FRONT, kGlDiffuse, frontDiffuse);
  glMaterialfv(GL_FRONT, kGlEmission, frontEmission);
  glMaterialfv(GL_FRONT, kGlAmbient, frontAmbient);
  const float modelAmbient[4] = {0.25f, 0.5f, 1.0f, 1.0f};
  glLightModelfv(kGlLightModelAmbient, modelAmbient);
  const float lightDiffuse[4] = {0.5f, 1.0f, 0.25f, 0.5f};
  glLightfv(kGlLight1, kGlDiffuse, lightDiffuse);
  glMatrixMode(kGlModelview);
  // In force only while the light position is given. GL transforms a light position by the
  // modelview matrix at that moment, so (1, -1, 2) is stored as (1 + 1, -1 + 2, 2 + 3) = (2, 1,
  // 5).
  glTranslatef(1.0f, 2.0f, 3.0f);
  const float lightPosition[4] = {1.0f, -1.0f, 2.0f, 1.0f};
  glLightfv(kGlLight2, kGlPosition, lightPosition);
  // Must come after the light position and before the eye plane and the clip plane. GL transforms
  // both planes by the inverse modelview when they are set, so with the identity they are stored
  // as given and the expected values below can repeat them.
  glLoadIdentity();
  glFogf(kGlFogDensity, 0.5f);
  glFogf(kGlFogStart, 2.0f);
  glFogf(kGlFogEnd, 6.0f);
  const float fogColor[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  glFogfv(kGlFogColor, fogColor);
  glDepthRange(0.25, 0.75);
  glPointSize(4.0f);
  glPointParameterf(kGlPointSizeMin, 1.0f);
  glPointParameterf(kGlPointSizeMax, 8.0f);
  glPointParameterf(kGlPointFadeThreshold, 2.0f);
  const float attenuation[3] = {1.0f, 2.0f, 3.0f};
  glPointParameterfv(kGlPointDistanceAttenuation, attenuation);
  const float envColor[4] = {0.75f, 0.5f, 0.25f, 1.0f};
  // The texture environment and texgen calls act on the active unit, so the names below read
  // subscript 1. Unit 0 is made active again afterwards.
  glActiveTexture(GL_TEXTURE1);
  glTexEnvfv(kGlTextureEnv, kGlTextureEnvColor, envColor);
  const float eyePlane[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  const float objectPlane[4] = {-1.0f, 0.5f, 0.25f, 2.0f};
  glTexGenfv(kGlT, kGlEyePlane, eyePlane);
  glTexGenfv(kGlQ, kGlObjectPlane, objectPlane);
  glActiveTexture(GL_TEXTURE0);
  const double clipEquation[4] = {0.0, 1.0, 0.0, -2.0};
  glClipPlane(kGlClipPlane3, clipEquation);
  // A setter that was refused is caught here, before its default value shows up as a puzzling
  // mismatch further down.
  ASSERT_EQ(ctx->errorCode, GLenum(GL_NO_ERROR));

  // Two rows worked out: the scene colour's red is 0.125 + 0.5 x 0.25 = 0.25, with the diffuse
  // alpha 0.75. The light product is (0.5 x 0.5, 1.0 x 0.25, 0.25 x 1.0), so 0.25 in each colour
  // component. Scalars such as the shininess stand in x with 0, 0, 1 behind them. The fog scale is
  // 1 / (6 - 2) = 0.25, and the third depth component is 0.75 - 0.25 = 0.5.
  const struct {
    const char* name;
    double want[4];
    // The bit that a parameter's state group sets in its entry's dependencyMask. Names of one
    // group share it, as the three material names share 0x4, and the program's mask is the union
    // over its parameters.
    uint32_t group;
  } cases[] = {
      {"state.material.shininess", {37, 0, 0, 1}, 0x4},
      {"state.material.back.shininess", {5, 0, 0, 1}, 0x4},
      {"state.material.diffuse", {0.5, 0.25, 1.0, 0.75}, 0x4},
      {"state.lightmodel.ambient", {0.25, 0.5, 1.0, 1.0}, 0x10},
      // emission + ambient x the model's ambient, the diffuse alpha.
      {"state.lightmodel.scenecolor", {0.125 + 0.125, 0.0 + 0.25, 0.25 + 0.25, 0.75}, 0x10},
      {"state.light[1].diffuse", {0.5, 1.0, 0.25, 0.5}, 0x8},
      // The position as the modelview of its time moved it.
      {"state.light[2].position", {2, 1, 5, 1}, 0x8},
      // Light colour x material colour, the material's alpha.
      {"state.lightprod[1].diffuse", {0.25, 0.25, 0.25, 0.75}, 0x20},
      {"state.fog.color", {0.1, 0.2, 0.3, 0.4}, 0x80},
      {"state.fog.params", {0.5, 2, 6, 1.0 / (6 - 2)}, 0x100},
      {"state.depth.range", {0.25, 0.75, 0.5, 1}, 0x200},
      {"state.point.size", {4, 1, 8, 2}, 0x100000},
      {"state.point.attenuation", {1, 2, 3, 1}, 0x200000},
      {"state.texenv[1].color", {0.75, 0.5, 0.25, 1.0}, 0x40},
      {"state.texgen[1].eye.t", {1, 2, 3, 4}, 0x20000},
      {"state.texgen[1].object.q", {-1, 0.5, 0.25, 2}, 0x40000},
      {"state.clip[3].plane", {0, 1, 0, -2}, 0x80000},
  };
  std::vector<std::string> names;
  uint32_t groups = 0;
  for (const auto& c : cases) {
    names.push_back(c.name);
    groups |= c.group;
  }
  ArbProgram* program = programReading(names);
  ASSERT_NE(program, nullptr);
  evaluateAtDraw(program);
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const ArbParameterCacheEntry& entry = program->parameterCache[i];
    expectVector(entry.value, cases[i].want, cases[i].name);
    EXPECT_EQ(entry.valid, 1);
    // The cache started zeroed, so the first evaluation must mark each entry as both valid and
    // changed.
    EXPECT_EQ(entry.changed, 1);
    EXPECT_EQ(entry.dependencyMask, cases[i].group);
  }
  EXPECT_EQ(program->dependencyMask, groups);

  // Equal ends leave the fog scale 0.
  glFogf(kGlFogStart, 3.0f);
  glFogf(kGlFogEnd, 3.0f);
  evaluateAtDraw(program);
  // Entry 9 is state.fog.params, counted from 0 in the table above; a case inserted before it
  // shifts this index. The plain formula would divide by 3 - 3, so the evaluation has to choose 0
  // for the scale.
  expectVector(program->parameterCache[9].value, {0.5, 3, 3, 0}, "fog with equal ends");
  destroyArbProgram(ctx, program);
}

/// Row r of every form of m, in the order the names list them.
void expectMatrixRows(const ArbProgram* program, size_t first, const Model& m, const char* what) {
  // The expected inverse comes from this file's own elimination in double precision, so it does
  // not depend on the inverse being tested.
  const Model inverse = invertModel(m);
  // The order must match matrixRowNames: plain, inverse, transpose, inverse transpose.
  const Model forms[4] = {m, inverse, transposed(m), transposed(inverse)};
  for (uint32_t f = 0; f < 4; ++f)
    for (uint32_t r = 0; r < 4; ++r) {
      const double want[4] = {forms[f].a[r][0], forms[f].a[r][1], forms[f].a[r][2], forms[f].a[r][3]};
      const std::string label = std::string(what) + " form " + std::to_string(f) + " row " + std::to_string(r);
      // Entries run by form and then by row. With first = 16, form 2 and row 1 this is entry 16 +
      // 8 + 1 = 25, the name state.matrix.mvp.transpose.row[1]. The tolerance is wider than the
      // default because inverses computed in floats gather more rounding error.
      expectVector(program->parameterCache[first + 4 * f + r].value, want, label.c_str(), 1e-4);
    }
}

// Gives 16 names, four forms of four rows. The empty form yields the plain matrix, as in
// "state.matrix.mvp.row[0]".
std::vector<std::string> matrixRowNames(const std::string& matrix) {
  std::vector<std::string> names;
  for (const char* form : {"", ".inverse", ".transpose", ".invtrans"})
    for (int r = 0; r < 4; ++r)
      names.push_back(matrix + form + ".row[" + std::to_string(r) + "]");
  return names;
}

// Rows follow the stack top: after a push and a rotation they read the
// rotated matrix, after the pop the matrix below again; the product reads
// projection x modelview.
TEST_F(ArbProgramOnKernel, MatrixRowsFollowTheTopOfTheirStack) {
  using namespace test::matrix_model;
  glMatrixMode(kGlProjection);
  glScalef(0.5f, 2.0f, 1.0f);
  glTranslatef(0.0f, 0.0f, -1.0f);
  glMatrixMode(kGlModelview);
  glTranslatef(1.0f, 2.0f, 3.0f);
  glScalef(2.0f, 2.0f, 4.0f);
  // GL multiplies each new transform onto the right of the current matrix, so the model products
  // are written in the same order as the calls above.
  const Model projection = scaling(0.5, 2, 1) * translation(0, 0, -1);
  const Model base = translation(1, 2, 3) * scaling(2, 2, 4);

  // Entries 0 to 15 are the modelview names and 16 to 31 the mvp names, which are the two offsets
  // passed to expectMatrixRows.
  std::vector<std::string> names = matrixRowNames("state.matrix.modelview");
  for (const std::string& name : matrixRowNames("state.matrix.mvp"))
    names.push_back(name);
  ArbProgram* program = programReading(names);
  ASSERT_NE(program, nullptr);

  evaluateAtDraw(program);
  expectMatrixRows(program, 0, base, "modelview");
  expectMatrixRows(program, 16, projection * base, "mvp");

  // The matrix mode is still modelview, so the push copies base and the rotation changes the copy.
  // The projection stays as it was, and the product must still follow the new top.
  glPushMatrix();
  glRotatef(30.0f, 0.0f, 0.0f, 1.0f);
  const Model rotated = base * rotation(30, 0, 0, 1);
  evaluateAtDraw(program);
  expectMatrixRows(program, 0, rotated, "modelview after the push");
  expectMatrixRows(program, 16, projection * rotated, "mvp after the push");

  // The pop writes no matrix, it only uncovers the one below. An update that reacted to matrix
  // writes alone would leave the rotated rows in the cache.
  glPopMatrix();
  evaluateAtDraw(program);
  expectMatrixRows(program, 0, base, "modelview after the pop");
  expectMatrixRows(program, 16, projection * base, "mvp after the pop");
  // Two bits for 32 parameters: the inverse and transposed forms add none of their own.
  EXPECT_EQ(program->dependencyMask, 0x800u | 0x2000u);
  destroyArbProgram(ctx, program);
}

// Texture matrix i is unit i's; program matrix i is the stack
// GL_MATRIX0_ARB + i selects.
TEST_F(ArbProgramOnKernel, TextureAndProgramMatrixRowsReadTheirOwnStacks) {
  using namespace test::matrix_model;
  // In texture mode the transforms go to the active unit's stack, so the translation lands on unit
  // 1 and leaves unit 0 at the identity.
  glActiveTexture(GL_TEXTURE1);
  glMatrixMode(kGlTexture);
  glTranslatef(0.5f, 0.25f, 0.0f);
  glActiveTexture(GL_TEXTURE0);
  glMatrixMode(kGlMatrix2);
  glScalef(3.0f, 5.0f, 7.0f);
  glTranslatef(1.0f, 0.0f, -1.0f);
  ASSERT_EQ(ctx->errorCode, GLenum(GL_NO_ERROR));
  const Model texture = translation(0.5, 0.25, 0);
  const Model programMatrix = scaling(3, 5, 7) * translation(1, 0, -1);
  std::vector<std::string> names;
  // The last name has no subscript and so means texture matrix 0, which shows that the translation
  // for unit 1 did not reach it.
  for (const char* matrix : {"state.matrix.texture[1]", "state.matrix.program[2]", "state.matrix.texture"})
    for (int r = 0; r < 4; ++r)
      names.push_back(std::string(matrix) + ".row[" + std::to_string(r) + "]");
  ArbProgram* program = programReading(names);
  ASSERT_NE(program, nullptr);
  evaluateAtDraw(program);
  // Null stands for the identity expected of the untouched texture matrix 0.
  const Model* wanted[3] = {&texture, &programMatrix, nullptr};
  for (uint32_t m = 0; m < 3; ++m)
    for (uint32_t r = 0; r < 4; ++r) {
      const Model& model = wanted[m] ? *wanted[m] : Model::identity();
      const double want[4] = {model.a[r][0], model.a[r][1], model.a[r][2], model.a[r][3]};
      expectVector(program->parameterCache[4 * m + r].value, want, names[4 * m + r].c_str());
    }
  // Three matrices but two bits, since both texture matrices belong to one group.
  EXPECT_EQ(program->dependencyMask, 0x4000u | 0x10000u);
  destroyArbProgram(ctx, program);
}

// A reset empties what the binder filled and drops the parse product,
// and the counters the binder and the compiler keep go back to 0.
TEST_F(ArbProgramOnKernel, ResetBindingsEmptiesTheListsAndDropsTheParseProduct) {
  ArbParseState* product = ArbParseState::create();
  ASSERT_NE(product, nullptr);
  for (uint32_t kind : {kArbVertexKind, kArbFragmentKind}) {
    SCOPED_TRACE(kind);
    ArbProgram* program = programReading({"state.fog.color"}, kind);
    ASSERT_NE(program, nullptr);
    // The test keeps the reference from create and adds one for the program to own. The count is 2
    // until the reset and must be 1 after it, so the same product can serve the next kind.
    product->retain();
    program->parseProduct = product;
    // Filled by hand in the way a binder would, so that each list, pointer and counter has
    // something for the reset to clear.
    program->temporaries.push_back(new ArbTemporary("R0"));
    program->constants.push_back(new ArbConstant(1, 2, 3, 4));
    program->optionWord = 1;
    program->validatedContext = ctx;
    for (uint32_t word : {9u, 10u, 11u, 12u, 13u, 14u})
      program->slotWords[word] = 5;
    // Given a value different from the 5 above, and checked afterwards to be unchanged: the reset
    // clears words 9 to 14 and leaves word 3 alone.
    program->slotWords[3] = 2;
    if (kind == kArbVertexKind) {
      auto* vertex = static_cast<ArbVertexProgram*>(program);
      vertex->addressRegisters.push_back(new ArbAddressRegister("A0"));
      vertex->addressRegisterCount = vertex->addressSecondCount = 1;
      vertex->forceConstantBuffer = 1;
    } else {
      auto* fragment = static_cast<ArbFragmentProgram*>(program);
      fragment->aluInstructionCount = fragment->textureInstructionCount = 3;
      // Both entries get the same value because the reset treats them differently: entry 0 goes
      // back to 0 while entry 1 keeps its 4.
      fragment->compiledCounters[0] = fragment->compiledCounters[1] = 4;
    }
    program->resetBindings();
    EXPECT_TRUE(program->parameters.empty() && program->temporaries.empty() && program->constants.empty());
    EXPECT_EQ(program->parameterCache, nullptr);
    EXPECT_EQ(program->parseProduct, nullptr);
    EXPECT_EQ(product->refCount, 1u) << "the program's reference went";
    EXPECT_EQ(program->validatedContext, nullptr);
    EXPECT_EQ(program->optionWord, 0u);
    for (uint32_t word : {9u, 10u, 11u, 12u, 13u, 14u})
      EXPECT_EQ(program->slotWords[word], 0u) << "slot word " << word;
    EXPECT_EQ(program->slotWords[3], 2u) << "clip-plane slots are the binder's to rewrite";
    if (kind == kArbVertexKind) {
      auto* vertex = static_cast<ArbVertexProgram*>(program);
      EXPECT_TRUE(vertex->addressRegisters.empty());
      EXPECT_EQ(vertex->addressRegisterCount + vertex->addressSecondCount + vertex->forceConstantBuffer, 0u);
    } else {
      auto* fragment = static_cast<ArbFragmentProgram*>(program);
      EXPECT_EQ(fragment->aluInstructionCount + fragment->textureInstructionCount, 0u);
      EXPECT_EQ(fragment->compiledCounters[0], 0u);
      EXPECT_EQ(fragment->compiledCounters[1], 4u);
    }
    destroyArbProgram(ctx, program);
  }
  // Drops the test's own reference, the last one, after both programs have given up theirs.
  product->release();
}

// Local parameters are those of whichever program of the kind is effective
// when the parameter is read; env parameters are the context's.
TEST_F(ArbProgramOnKernel, LocalParametersReadTheEffectiveProgramOfTheKind) {
  // Slot 0 reads local 3, slot 1 env 2 and slot 2 local 0. The first two are written below; local
  // 0 stays at its zero start value.
  ArbProgram* reader = programReading({"program.local[3]", "program.env[2]", "program.local[0]"}, kArbFragmentKind);
  ASSERT_NE(reader, nullptr);
  ArbProgram* other = createArbProgram(ctx, kArbFragmentKind, 7, getArbProgramFactoryOps());
  ASSERT_NE(other, nullptr);
  const float mine[4] = {1, 2, 3, 4}, theirs[4] = {5, 6, 7, 8}, env[4] = {-1, -2, -3, -4};
  std::memcpy(reader->localParameters[3], mine, sizeof mine);
  std::memcpy(other->localParameters[3], theirs, sizeof theirs);
  std::memcpy(ctx->arbPrograms.envParameters[kArbFragmentKind][2], env, sizeof env);

  // A reference to the context's own pointer, so assigning to it changes which program is
  // effective.
  ArbProgram*& effective = ctx->arbPrograms.effectivePrograms[kArbFragmentKind];
  ArbProgram* const saved = effective;
  effective = reader;
  reader->evaluateStateParameters(ctx);
  expectVector(reader->parameterCache[0].value, {1, 2, 3, 4}, "its own");
  expectVector(reader->parameterCache[1].value, {-1, -2, -3, -4}, "env");
  effective = other;
  // The reader and its bindings are the same as before, yet slot 0 must now show the other
  // program's local 3. The binding therefore looks up the effective program at each evaluation and
  // does not remember the program it was bound in.
  reader->evaluateStateParameters(ctx);
  expectVector(reader->parameterCache[0].value, {5, 6, 7, 8}, "the effective one's");
  expectVector(reader->parameterCache[2].value, {0, 0, 0, 0}, "a zeroed local");
  // One bit for local and one for env parameters.
  EXPECT_EQ(reader->dependencyMask, 0x3u);
  // Put back before the two programs are destroyed, or the context would be left pointing at a
  // destroyed program.
  effective = saved;

  // Subscripts run from 0 to limit - 1, so the limit itself is the first that must fail. Local
  // parameters are checked for fragment programs here and env parameters for vertex programs
  // below.
  const int32_t limit = ctx->info.fragmentProgramLimits[ArbMaxLocalParameters];
  EXPECT_NE(resolveName("program.local[" + std::to_string(limit - 1) + "]", 1), nullptr);
  EXPECT_EQ(resolveName("program.local[" + std::to_string(limit) + "]", 1), nullptr);
  const int32_t envLimit = ctx->info.vertexProgramLimits[ArbMaxEnvParameters];
  EXPECT_NE(resolveName("program.env[" + std::to_string(envLimit - 1) + "]", 0), nullptr);
  EXPECT_EQ(resolveName("program.env[" + std::to_string(envLimit) + "]", 0), nullptr);
  destroyArbProgram(ctx, other);
  destroyArbProgram(ctx, reader);
}

// ---- Limits -----------------------------------------------------------------

class ArbLimitChecks : public ArbProgramOnKernel {
protected:
  /// The error text checkLimits leaves for a parse whose counters set
  /// gives.
  template <typename Set> std::string errorsAfter(uint32_t kind, Set set) {
    // Works on the context's own parse state and error record, which all calls share. Both are
    // reset before set runs, so neither counters nor text of an earlier call can affect the
    // result, and the state is reset again at the end.
    ArbParseState& state = *ctx->arbParseState;
    state.reset();
    resetProgramError(ctx->programError);
    set(state);
    state.checkLimits(ctx, kind);
    // Copied, because the text lives in the context and the next call clears it.
    const std::string text = ctx->programError.text;
    state.reset();
    return text;
  }
  // Returned unsigned to match the parse state's counters, so the tests can assign and compare it
  // without mixing signs.
  uint32_t limit(uint32_t kind, ArbProgramLimit which) {
    return uint32_t((kind == 0 ? ctx->info.vertexProgramLimits : ctx->info.fragmentProgramLimits)[which]);
  }
};

TEST_F(ArbLimitChecks, TwoAddressRegistersExceedTheLimitOfOne) {
  EXPECT_EQ(errorsAfter(0, [](ArbParseState& s) { s.addressCount = 2; }),
            "Error, line 1: address register binding limit exceeded (max = 1, used = 2).\n");
  // Exactly at the limit is allowed, and an empty text means that no check complained.
  EXPECT_EQ(errorsAfter(0, [](ArbParseState& s) { s.addressCount = 1; }), "");
}

TEST_F(ArbLimitChecks, ThePositionInvariantOptionForbidsPositionWritesAndTakesFourInstructions) {
  const uint32_t max = limit(0, ArbMaxInstructions);
  EXPECT_NE(errorsAfter(0,
                        [](ArbParseState& s) {
                          // Output 19 is the register that result.position binds; output 3, used
                          // in the next case, is the one of result.color.
                          s.addOptions(kArbOptionPositionInvariant);
                          s.outputComponents[19] = 4;
                        })
                .find("position invariant specified and result position written to"),
            std::string::npos);
  EXPECT_EQ(errorsAfter(0,
                        [](ArbParseState& s) {
                          s.addOptions(kArbOptionPositionInvariant);
                          s.outputComponents[3] = 4;
                        }),
            "")
      << "another output";
  EXPECT_EQ(errorsAfter(0,
                        [&](ArbParseState& s) {
                          s.addOptions(kArbOptionPositionInvariant);
                          // The option's four instructions are added to the program's own: max - 4
                          // just fits, while max - 3 in the next case makes max + 1 and fails. The
                          // same max - 3 passes once the option is absent.
                          s.instructionCount = max - 4;
                        }),
            "");
  EXPECT_EQ(errorsAfter(0,
                        [&](ArbParseState& s) {
                          s.addOptions(kArbOptionPositionInvariant);
                          s.instructionCount = max - 3;
                        }),
            "Error, line 1: instruction limit exceeded with position invariant option.\n");
  EXPECT_EQ(errorsAfter(0, [&](ArbParseState& s) { s.instructionCount = max - 3; }), "") << "without the option";
  // Above the plain limit both messages must appear, so neither check hides the other. The second
  // search includes "(max = " because the option's message continues with "with" at that point and
  // cannot match by mistake.
  const std::string both = errorsAfter(0, [&](ArbParseState& s) {
    s.addOptions(kArbOptionPositionInvariant);
    s.instructionCount = max + 1;
  });
  EXPECT_NE(both.find("with position invariant option"), std::string::npos);
  EXPECT_NE(both.find("instruction limit exceeded (max = " + std::to_string(max) + ", used = " +
                      std::to_string(max + 1) + ")"),
            std::string::npos);
  EXPECT_EQ(errorsAfter(1,
                        [](ArbParseState& s) {
                          s.addOptions(kArbOptionPositionInvariant);
                          s.outputComponents[19] = 4;
                          s.addressCount = 3;
                        }),
            "")
      << "fragment programs have neither check: their bit 0 is the linear fog option";
}

// Each counter passes at its limit and fails one above it, for both kinds.
TEST_F(ArbLimitChecks, EachCounterPassesAtItsLimitAndFailsOneAbove) {
  const struct {
    const char* what;
    // A pointer to member lets one loop set a different counter for each row, paired with the
    // limit it is checked against.
    uint32_t ArbParseState::*counter;
    ArbProgramLimit limit;
  } cases[] = {
      {"attrib binding", &ArbParseState::attribCount, ArbMaxAttribs},
      {"parameter binding", &ArbParseState::paramCount, ArbMaxParameters},
      {"temporaries binding", &ArbParseState::tempCount, ArbMaxTemporaries},
      {"instruction", &ArbParseState::instructionCount, ArbMaxInstructions},
  };
  for (uint32_t kind : {0u, 1u})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (kind ? " fragment" : " vertex"));
      const uint32_t max = limit(kind, c.limit);
      EXPECT_EQ(errorsAfter(kind, [&](ArbParseState& s) { s.*c.counter = max; }), "");
      // The whole text is compared, so this also proves that the other counters, left at 0, add no
      // line. With a limit of 16 the first row would expect "attrib binding limit exceeded (max =
      // 16, used = 17)".
      EXPECT_EQ(errorsAfter(kind, [&](ArbParseState& s) { s.*c.counter = max + 1; }),
                "Error, line 1: " + std::string(c.what) + " limit exceeded (max = " + std::to_string(max) +
                    ", used = " + std::to_string(max + 1) + ").\n");
    }
  // All checks run: every counter over its limit gives every line, in order.
  const std::string all = errorsAfter(0, [&](ArbParseState& s) {
    s.addressCount = 2;
    s.attribCount = limit(0, ArbMaxAttribs) + 1;
    s.paramCount = limit(0, ArbMaxParameters) + 1;
    s.tempCount = limit(0, ArbMaxTemporaries) + 1;
    s.instructionCount = limit(0, ArbMaxInstructions) + 1;
  });
  size_t at = 0;
  for (const char* line : {"address register", "attrib binding", "parameter binding", "temporaries", "instruction"}) {
    const size_t found = all.find(line, at);
    EXPECT_NE(found, std::string::npos) << line;
    // Each search starts where the last line was found, which is what checks the order. A line
    // that is absent leaves the position as it was, so the remaining ones are still looked for.
    at = found == std::string::npos ? at : found;
  }
}

TEST_F(ArbLimitChecks, OutOfMemoryIsReportedWithoutNearText) {
  // Clears the record first, so that the comparison sees the text of this one report.
  resetProgramError(ctx->programError);
  EXPECT_FALSE(reportProgramOutOfMemory(ctx));
  EXPECT_STREQ(ctx->programError.text, "Error, line 1: out of memory.\n");
}

TEST(ArbBindingNameFormat, NamesAreCutToSixtyThreeCharacters) {
  char buffer[kArbNameCapacity];
  // The return value is the length without the terminating zero: "light[7]" has 8 characters.
  EXPECT_EQ(formatBindingName(buffer, "light[%d]", 7), 8u);
  EXPECT_STREQ(buffer, "light[7]");
  const std::string longFormat = std::string(70, 'x') + "[%d]";
  // Uncut, the name would have 73 characters, 70 plus "[1]". The result is the length after
  // cutting, unlike snprintf, which would return 73. The subscript is lost here, so long names
  // that differ only in their subscript come out equal.
  EXPECT_EQ(formatBindingName(buffer, longFormat.c_str(), 1), 63u);
  EXPECT_EQ(std::string(buffer), std::string(63, 'x'));
}

} // namespace
} // namespace qa
