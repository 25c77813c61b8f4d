// Program objects without a context: the draw modes their stages allow,
// the stage-combination check with its messages, the geometry values a
// link takes, the draw-state records of the tessellation-evaluation,
// geometry and compute default keys with their inverse, the packed tail of
// the fragment key order, the hash of a transform-feedback request, the
// refusal of program use while capture runs and the flag-word bits a
// program's use raises.
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawState.h"
#include "core/context/GlConstants.h"
#include "core/context/ObjectKinds.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/LinkResult.h"
#include "core/glsl/ProgramLink.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramObject.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/resources/TransformFeedbackObject.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <set>
#include <string>
#include <vector>

// Nothrow allocations fail from the armed count on: the uniform storage
// build allocates its entries this way.
namespace {
// A negative count means no limit and is left alone; zero refuses the request; a positive count
// lets that many through first. Armed with 2, two allocations succeed and the third gets null.
int64_t gNothrowAllocationsLeft = -1;
} // namespace

// This replaces the scalar nothrow form for the whole test binary, so every test linked with it
// passes through here. Plain new keeps its usual behaviour and is not counted.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // Zero is tested before the countdown, so a count that has run out stays at zero and keeps
  // refusing until a test resets it; it does not slide to -1 and become unlimited.
  if (gNothrowAllocationsLeft == 0)
    return nullptr;
  if (gNothrowAllocationsLeft > 0)
    --gNothrowAllocationsLeft;
  // The memory comes from ordinary operator new, so an ordinary delete expression on the object is
  // the right way to free it.
  return ::operator new(size);
}
// The language calls this form when a constructor throws inside a nothrow new expression. It hands
// the memory to ordinary delete, the counterpart of the allocation above.
void operator delete(void* memory, const std::nothrow_t&) noexcept { ::operator delete(memory); }

namespace qa::test {
namespace {

// Stage codes serve as bit positions, so a stage with code 2 becomes mask 4, and a set of stages
// is the OR of its masks.
constexpr uint32_t bit(uint32_t stage) { return 1u << stage; }
// These single-stage masks are combined with | in the case tables below and compared with the
// masks the program code takes.
constexpr uint32_t kVs = bit(kVertexStage), kTcs = bit(kTessControlStage), kTes = bit(kTessEvaluationStage),
                   kGs = bit(kGeometryStage), kFs = bit(kFragmentStage), kCs = bit(kComputeStage);

// The mask of draw modes given by their GL numbers.
uint32_t modes(std::initializer_list<GLenum> list) {
  // The mode number is itself the bit position: GL_POINTS (0) gives 0x1, GL_TRIANGLES (4) gives
  // 0x10 and GL_PATCHES (14) gives 0x4000. The shift needs numbers below 32.
  uint32_t mask = 0;
  for (GLenum mode : list)
    mask |= 1u << mode;
  return mask;
}

// The rows also fix which stage decides. Control without evaluation allows nothing, evaluation
// allows patches alone even when a geometry stage follows, and only without tessellation does the
// geometry input type count.
TEST(ProgramDrawModes, EachStageSetAllowsTheModesItsFirstStageTakes) {
  // The list covers the numbers 0 to 14 without a gap, so the mask is 0x7FFF, the value the next
  // test expects of a new program.
  const uint32_t every = modes({GL_POINTS, GL_LINES, GL_LINE_LOOP, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP,
                                GL_TRIANGLE_FAN, 7, 8, 9, GL_LINES_ADJACENCY, GL_LINE_STRIP_ADJACENCY,
                                GL_TRIANGLES_ADJACENCY, GL_TRIANGLE_STRIP_ADJACENCY, GL_PATCHES});
  struct Case {
    const char* what;
    uint32_t stages;
    // The primitive numbers fit in a byte, and 255 stands for an input type that was not set. An
    // unset or unrecognised type restricts nothing, as the last two rows show.
    uint8_t gsInputType;
    uint32_t expected;
  } cases[] = {
      {"vertex and fragment", kVs | kFs, 255, every},
      {"no stage", 0, 255, every},
      {"tessellation control and evaluation", kVs | kTcs | kTes | kFs, 255, modes({GL_PATCHES})},
      {"tessellation control without evaluation", kVs | kTcs | kFs, 255, 0},
      {"tessellation evaluation alone", kVs | kTes | kFs, 255, modes({GL_PATCHES})},
      {"tessellation before geometry", kVs | kTes | kGs | kFs, GL_POINTS, modes({GL_PATCHES})},
      {"geometry of points", kVs | kGs | kFs, GL_POINTS, modes({GL_POINTS})},
      {"geometry of lines", kVs | kGs | kFs, GL_LINES, modes({GL_LINES, GL_LINE_LOOP, GL_LINE_STRIP})},
      {"geometry of triangles", kVs | kGs | kFs, GL_TRIANGLES,
       modes({GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN})},
      {"geometry of lines with adjacency", kVs | kGs | kFs, GL_LINES_ADJACENCY,
       modes({GL_LINES_ADJACENCY, GL_LINE_STRIP_ADJACENCY})},
      {"geometry of triangles with adjacency", kVs | kGs | kFs, GL_TRIANGLES_ADJACENCY,
       modes({GL_TRIANGLES_ADJACENCY, GL_TRIANGLE_STRIP_ADJACENCY})},
      {"geometry of another primitive", kVs | kGs | kFs, GL_LINE_STRIP, every},
      {"geometry with its input unset", kVs | kGs | kFs, 255, every},
  };
  for (const Case& c : cases)
    EXPECT_EQ(allowedDrawModes(c.stages, c.gsInputType), c.expected) << c.what;
}

TEST(ProgramDrawModes, TheProgramReadsItsOwnStages) {
  ProgramObject program;
  // 0x7FFF has bits 0 to 14 set, one for each mode of the list in the test above.
  EXPECT_EQ(program.allowedDrawModes, 0x7FFFu) << "a new program allows every mode";
  EXPECT_EQ(program.stageMask(), 0u);
  // The computed value has to agree with the stored one: the stage mask is empty, and an empty set
  // allows every mode.
  EXPECT_EQ(program.currentAllowedDrawModes(), 0x7FFFu);
}

// The buffer bindings follow the storage blocks of the current link; a
// program that never linked has none to follow.
TEST(ProgramStorageBlocks, TheSetIsTheCurrentLinksAndNoneBeforeALink) {
  ProgramObject program;
  EXPECT_EQ(program.storageBlockManager(), nullptr);
  program.metadata = ProgramMetadata::create();
  ASSERT_NE(program.metadata, nullptr);
  // The addresses are compared, so the program must hand out the metadata's own set; an equal copy
  // would fail here.
  EXPECT_EQ(program.storageBlockManager(), &program.metadata->mStorageBlocks);
}

// Two conditions must meet before the stage goes: the caller asks for it and the metadata marks
// the stage as the default one. Each of the other rows takes away one of the two.
TEST(ProgramDefaultTessControl, OnlyAMarkedDefaultStageIsDropped) {
  struct Case {
    const char* what;
    bool drop;
    uint8_t marked;
    bool dropped;
  } cases[] = {
      {"a default stage asked to go", true, 1, true},
      {"a default stage kept", false, 1, false},
      {"the program's own stage", true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramObject program;
    program.metadata = ProgramMetadata::create();
    ASSERT_NE(program.metadata, nullptr);
    program.metadata->hasDefaultTessControl = c.marked;
    // The slot is filled in every row, so finding it empty afterwards can only be the work of the
    // drop.
    program.metadata->setShaderMetadata(kTessControlStage, new ShaderMetadataImpl(kTessControlStage));
    program.dropDefaultTessControl(nullptr, c.drop);
    EXPECT_EQ(program.metadata->mShadersMetadata[kTessControlStage] == nullptr, c.dropped);
    // The mark goes together with the stage. When nothing is dropped it keeps the row's value,
    // which for the program's own stage is 0 already.
    EXPECT_EQ(program.metadata->hasDefaultTessControl, c.dropped ? 0 : c.marked);
  }
}

/// A bare context current on the thread, offering no extension.
class BareContext : public ::testing::Test {
protected:
  // The context is also entered in the thread's slot because an entry point such as glLinkProgram
  // has no context parameter. Tests that pass ctx directly work on the same object.
  void SetUp() override {
    ctx = allocateGlContext();
    ASSERT_NE(ctx, nullptr);
    currentContextTls().currentContext = ctx;
  }
  void TearDown() override {
    // The thread's slot is emptied before the context is freed, so that no later code on this
    // thread can find a pointer to freed memory.
    currentContextTls().currentContext = nullptr;
    // Binding a program gives the draw state its vertex-input table.
    draw::releaseDrawState(ctx);
    freeGlContext(ctx);
  }

  // Null until SetUp has run; derived fixtures must call the base SetUp before they use it.
  GlContext* ctx = nullptr;
};

TEST_F(BareContext, TheSeparableRowNeedsSeparateShaderObjects) {
  struct Case {
    const char* what;
    // kExtensionCount stands for a row that offers nothing. The loop tests for it first and does
    // not use it as an index into the table.
    ExtensionIndex offered;
    // -7 is what the caller's variable holds before the query. Finding it again after
    // GL_INVALID_ENUM shows that a refused query writes nothing; an answered one overwrites it
    // with 0.
    GLint value;
    GLenum error;
  } cases[] = {
      {"neither extension", kExtensionCount, -7, GL_INVALID_ENUM},
      {"the ARB extension", Ext_GL_ARB_separate_shader_objects, 0, GL_NO_ERROR},
      {"the EXT extension", Ext_GL_EXT_separate_shader_objects, 0, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All rows share one context, so the whole table is cleared first; otherwise the ARB row's
    // extension would still be offered in the EXT row.
    std::memset(ctx->info.extensions.enabled, 0, sizeof ctx->info.extensions.enabled);
    if (c.offered != kExtensionCount)
      ctx->info.extensions.enabled[c.offered] = 1;
    ProgramObject program;
    program.construct(1, nullptr);
    GLint value = -7;
    program.getParameteriv(ctx, GL_PROGRAM_SEPARABLE, &value);
    EXPECT_EQ(value, c.value);
    // Taking the error must also clear it: the first row raises GL_INVALID_ENUM, and the next
    // expects GL_NO_ERROR from the same context.
    EXPECT_EQ(takeGlError(ctx), c.error);
  }
}

// Inside glBegin/glEnd the link is refused before the program is looked
// up: the bare context has no object table, so a lookup would answer
// GL_INVALID_VALUE.
TEST_F(BareContext, ALinkInsideBeginEndIsRefusedFirst) {
  // The flag is raised by hand to put the context in the state between glBegin and glEnd without
  // issuing either call.
  ctx->flags |= kContextFlagInsideBeginEnd;
  glLinkProgram(5);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  // With the flag down, the same call gets as far as the lookup. The different error shows that
  // the first refusal did not come from the missing program.
  ctx->flags &= ~kContextFlagInsideBeginEnd;
  glLinkProgram(5);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE));
}

// The storage build of a link that cannot allocate fails the link's last
// step with GL_OUT_OF_MEMORY; the program state stays as it was.
TEST_F(BareContext, AFailedStorageBuildFailsTheLinkItFinishes) {
  ProgramObject* program = createProgramObject(ctx, 1, nullptr);
  ASSERT_NE(program, nullptr);
  program->metadata = ProgramMetadata::create();
  ASSERT_NE(program->metadata, nullptr);
  // The type describes one column of four rows and a single array element, in agreement with the
  // GL_FLOAT_VEC4 in the link variable below.
  __GLSLvariableType type;
  type.baseTypeCode = 0x1406;
  type.rows = 4;
  type.columns = 1;
  type.arrayElementCount = 1;
  int32_t location = -1;
  UniformLinkVariable variable{&type, GL_FLOAT_VEC4, 1, 0};
  // addUniform answers 0 on success. One uniform is enough to give the storage build an entry to
  // allocate, which is the allocation refused below.
  ASSERT_EQ(uniformStoreOf(*program->metadata).addUniform(0, -1, false, location, "tint", nullptr, variable, 0, 0), 0);

  // The count is armed just before the call and lifted straight after it, so that neither the
  // setup nor the checks meet a refusal. Zero refuses the very first nothrow allocation.
  gNothrowAllocationsLeft = 0;
  EXPECT_FALSE(program->finishLink(ctx));
  gNothrowAllocationsLeft = -1;
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  // Serial 0 is the mark of a program whose link has not finished, and the empty location list
  // shows that no half-built storage was left behind.
  EXPECT_EQ(program->linkSerial, 0u);
  EXPECT_TRUE(program->uniformStorage->locations.empty());

  // The same program is finished again with no other repair. This works only if the failed attempt
  // kept the uniform records and left nothing that a second build would trip over.
  EXPECT_TRUE(program->finishLink(ctx));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_NE(program->linkSerial, 0u);
  EXPECT_FALSE(program->uniformStorage->locations.empty());
  // The program is destroyed here because its destruction takes the context, which TearDown frees
  // after the test body.
  destroyProgramObject(ctx, program);
}

// The manager is created and destroyed with a null context, so this test needs no fixture.
TEST(ProgramManagerCreation, ANewManagerAcceptsOnlyFormatOne) {
  ProgramManager* manager = createProgramManager(nullptr);
  ASSERT_NE(manager, nullptr);
  ASSERT_EQ(manager->acceptedBinaryFormatCount, 1u);
  EXPECT_EQ(manager->acceptedBinaryFormats[0], 1u);
  EXPECT_EQ(manager->currentProgram, nullptr);
  EXPECT_EQ(manager->seenCount(), 0u);
  EXPECT_EQ(manager->binaryFormatCount(), 1u);
  // With one accepted format, index 0 is the only valid one. Index 1, just past the end, and index
  // 7, well past it, both answer 0xFFFFFFFF and not an error.
  struct Case {
    uint32_t index;
    uint32_t format;
  } formats[] = {{0, 1}, {1, 0xFFFFFFFFu}, {7, 0xFFFFFFFFu}};
  for (const Case& c : formats)
    EXPECT_EQ(manager->binaryFormat(c.index), c.format) << c.index;
  // 0xFFFFFFFF is tried as well because it is the answer to an index out of range; feeding that
  // answer back must not count as an accepted format.
  struct Accepted {
    uint32_t format;
    bool accepted;
  } accepted[] = {{1, true}, {0, false}, {2, false}, {0xFFFFFFFFu, false}};
  for (const Accepted& c : accepted)
    EXPECT_EQ(manager->acceptsBinaryFormat(c.format), c.accepted) << c.format;
  destroyProgramManager(nullptr, manager);
}

// A link's serial is new to the process: a relink, wherever it ran, never
// gives a program a serial it or any other program had.
TEST(LinkSerials, EveryLinkTakesANewNonZeroSerial) {
  // The set keeps each serial handed out during this test, and insert reports false in second for
  // a repeat. A duplicate is therefore caught however far apart the two draws are.
  std::set<uint32_t> taken;
  for (int i = 0; i < 64; ++i) {
    const uint32_t serial = takeLinkSerial();
    // Zero has to stay free, since a program that has not been linked carries linkSerial 0.
    EXPECT_NE(serial, 0u);
    EXPECT_TRUE(taken.insert(serial).second) << serial;
  }
}

// The readiness step zeroes what was never set, once: a value written after
// it survives a second pass.
TEST_F(BareContext, ReadinessClearsUnsetValuesOnceAndKeepsLaterWrites) {
  ProgramObject* program = createProgramObject(ctx, 1, nullptr);
  ASSERT_NE(program, nullptr);
  program->metadata = ProgramMetadata::create();
  ASSERT_NE(program->metadata, nullptr);
  __GLSLvariableType type;
  type.baseTypeCode = 0x1406;
  type.rows = 4;
  type.columns = 1;
  type.arrayElementCount = 1;
  int32_t location = -1;
  UniformLinkVariable variable{&type, GL_FLOAT_VEC4, 1, 0};
  ASSERT_EQ(uniformStoreOf(*program->metadata).addUniform(0, -1, false, location, "tint", nullptr, variable, 0, 0), 0);
  ASSERT_TRUE(program->finishLink(ctx));
  // entryAt counts from 0, so the only uniform added sits at location 0.
  UniformLocationEntry* entry = program->uniformStorage->entryAt(0);
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->valueSlots, nullptr);
  // The first pass clears an entry because of this state; if the entry started in another one, the
  // zero check further down would prove nothing about the clearing.
  ASSERT_EQ(entry->setState, UniformSetState::NeverSet);
  // All four words are non-zero, so zeros found later come from the readiness step and not from
  // memory that happened to be clear.
  const uint32_t leftOver[4] = {0xDEADBEEF, 1, 2, 3};
  std::memcpy(entry->valueSlots[0].value, leftOver, sizeof leftOver);

  ensureUniformStorage(*program, ctx);
  // The flag on the program records that the step has run, and the entry's state moves from
  // NeverSet to Initialised along with it.
  EXPECT_EQ(program->uniformStorageReady, 1);
  EXPECT_EQ(entry->setState, UniformSetState::Initialised);
  for (uint32_t c = 0; c < 4; ++c)
    EXPECT_EQ(entry->valueSlots[0].value[c], 0u) << c;

  // The value and the state are written directly, in place of a uniform call. Any non-zero value
  // would do, since a second clearing would turn it into 0.
  entry->valueSlots[0].value[0] = 0x3F800000;
  entry->setState = UniformSetState::SetByApplication;
  ensureUniformStorage(*program, ctx);
  EXPECT_EQ(entry->valueSlots[0].value[0], 0x3F800000u);
  EXPECT_EQ(entry->setState, UniformSetState::SetByApplication);
  destroyProgramObject(ctx, program);
}

// Running capture refuses any use, name 0 included, before the name is
// looked at; paused or ended capture lets the use go on to the lookup (here
// an unknown name).
TEST_F(BareContext, RunningCaptureRefusesUseBeforeTheLookup) {
  // BareContext supplies no manager, so the test makes one and has to destroy it itself before the
  // fixture frees the context.
  ctx->programManager = createProgramManager(ctx);
  ASSERT_NE(ctx->programManager, nullptr);
  TransformFeedbackObject capture{};
  ctx->currentTransformFeedback = &capture;
  struct Case {
    const char* what;
    // The state is copied into the one capture object for each row; the context keeps pointing at
    // that object throughout.
    uint32_t state;
    uint32_t name;
    GLenum error;
  } cases[] = {
      {"running, a name", kTransformFeedbackActive, 7, GL_INVALID_OPERATION},
      {"running, name 0", kTransformFeedbackActive, 0, GL_INVALID_OPERATION},
      {"paused, a name", kTransformFeedbackPaused, 7, GL_INVALID_VALUE},
      {"paused, name 0", kTransformFeedbackPaused, 0, GL_NO_ERROR},
      {"ended, a name", kTransformFeedbackInactive, 7, GL_INVALID_VALUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    capture.state = c.state;
    ProgramManager::useProgram(ctx, c.name);
    EXPECT_EQ(takeGlError(ctx), c.error);
    // No row may bind anything: either capture refuses the use, or the name is unknown, or it is
    // 0.
    EXPECT_EQ(ctx->programManager->currentProgram, nullptr);
  }
  // The capture object lives on the stack, so the context must let go of it before the function
  // returns and TearDown runs.
  ctx->currentTransformFeedback = nullptr;
  destroyProgramManager(ctx, ctx->programManager);
  ctx->programManager = nullptr;
}

/// A bare context with a GLSL table and a program manager, and one program
/// in the table.
class BareProgramUse : public BareContext {
protected:
  // The base runs first because the table, the manager and the program are all made with its
  // context.
  void SetUp() override {
    BareContext::SetUp();
    ctx->glslTableCell = createGlslNameTableCell(ctx, 0);
    ctx->programManager = createProgramManager(ctx);
    ASSERT_TRUE(ctx->glslTableCell && ctx->glslTableCell->table && ctx->programManager);
    // The program is made through the table and not directly, so that useProgram can find it by
    // name. The name is whatever the table hands out, hence name + 1 and name + 100 in the tests.
    name = createShaderProgramObject(ctx->glslTableCell, ctx, kGlProgramObjectArb);
    ASSERT_NE(name, 0u);
    // The cast holds because the object under this name was created with the program kind two
    // lines above.
    program = static_cast<ProgramObject*>(findObject(ctx->glslTableCell->table, name));
    ASSERT_NE(program, nullptr);
    // link() and the use-flag checks write into the uniform store inside the metadata, so it has
    // to exist before a test body starts.
    program->metadata = ProgramMetadata::create();
    ASSERT_NE(program->metadata, nullptr);
  }
  void TearDown() override {
    // The manager can point at a program in the table, so it goes first, then the table, and last
    // the context that both destructions are given.
    destroyProgramManager(ctx, ctx->programManager);
    ctx->programManager = nullptr;
    destroyGlslNameTable(ctx, ctx->glslTableCell);
    BareContext::TearDown();
  }

  /// The program as a link leaves it: linked, its serial raised, with
  /// atomic counters in its metadata.
  void link() {
    // Only the fields that a use reads are set; no link runs. Each call takes a fresh serial, so
    // calling this a second time looks like a relink to the manager.
    program->linked = 1;
    program->linkSerial = takeLinkSerial();
    uniformStoreOf(*program->metadata).mHasAtomicCounters = 1;
  }

  uint32_t name = 0;
  // The table made this program and TearDown destroys the table, so the tests do not destroy the
  // program themselves.
  ProgramObject* program = nullptr;
};

TEST_F(BareProgramUse, UseBindsTheProgramAndReappliesOnlyAfterARelink) {
  // The count is read before the first use and later checks are relative to it, which leaves open
  // how many references the table itself holds.
  const uint32_t references = program->refCount.load();
  ProgramManager::useProgram(ctx, name);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << "not linked";
  EXPECT_EQ(ctx->programManager->currentProgram, nullptr);

  link();
  ProgramManager::useProgram(ctx, name);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ProgramManager& manager = *ctx->programManager;
  EXPECT_EQ(manager.currentProgram, program);
  EXPECT_EQ(ctx->uniformProgram, program);
  // The manager keeps the serial it applied beside the program pointer. Comparing the two is how a
  // later use of the same program notices a relink.
  EXPECT_EQ(manager.currentSerial, program->linkSerial);
  // The program is now both current and the uniform program, yet the count rises by one and not by
  // two.
  EXPECT_EQ(program->refCount.load(), references + 1);
  EXPECT_TRUE(manager.isSeen(name, program->linkSerial));
  // The serial is right here and only the name differs, so a match needs both.
  EXPECT_FALSE(manager.isSeen(name + 1, program->linkSerial));
  EXPECT_EQ(program->uniformStorageReady, 1);
  // These are the same bits that the atomic-counter row of ProgramUseFlags expects; link() sets
  // that counter mark to give a use something visible to do.
  const uint64_t kAtomicCounterBits = 0x200800000000000ull;
  EXPECT_EQ(ctx->flags & kAtomicCounterBits, kAtomicCounterBits);

  // Unchanged: nothing at all happens, the metadata's bits included.
  ctx->flags &= ~kAtomicCounterBits;
  // The bits were cleared just before as a probe: had the use applied the program again, they
  // would be back.
  ProgramManager::useProgram(ctx, name);
  EXPECT_EQ(ctx->flags & kAtomicCounterBits, 0u);
  EXPECT_EQ(program->refCount.load(), references + 1);

  // Relinked: applied again, still with one reference.
  link();
  // The name and the program object are the same as before; the new serial alone makes this use do
  // its work again.
  ProgramManager::useProgram(ctx, name);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(manager.currentSerial, program->linkSerial);
  EXPECT_EQ(ctx->flags & kAtomicCounterBits, kAtomicCounterBits);
  // Applying a program that is already current must not take a second reference, or the count
  // would fail to return to its start when name 0 is used.
  EXPECT_EQ(program->refCount.load(), references + 1);

  // Refusals leave the binding.
  ProgramManager::useProgram(ctx, name + 100);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE));
  // The serial is untouched, so this use would otherwise count as unchanged. That it is refused
  // shows the linked check coming before the shortcut for an unchanged program.
  program->linked = 0;
  ProgramManager::useProgram(ctx, name);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(manager.currentProgram, program);
  EXPECT_EQ(ctx->uniformProgram, program);

  // Name 0 empties both pointers and gives back the one reference, so the count is where it began.
  ProgramManager::useProgram(ctx, 0);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(manager.currentProgram, nullptr);
  EXPECT_EQ(ctx->uniformProgram, nullptr);
  EXPECT_EQ(program->refCount.load(), references);
}

// The readiness step gives each element of an image array with a binding
// its unit, the binding plus the element index clamped to the last unit;
// an image without a binding keeps 0. A value set afterwards survives a
// second pass.
TEST_F(BareContext, ImageUniformsTakeTheirUnitsOnceFromTheirBindings) {
  ProgramObject* program = createProgramObject(ctx, 1, nullptr);
  ASSERT_NE(program, nullptr);
  program->metadata = ProgramMetadata::create();
  ASSERT_NE(program->metadata, nullptr);
  // The helper adds one image uniform and returns the zero-based location of its first element.
  // The caller passes 255 as the binding for an image that declares none.
  auto addImage = [&](const char* name, uint32_t elements, uint8_t binding) {
    __GLSLvariableType type;
    type.baseTypeCode = 0x1441;
    type.rows = 1;
    type.columns = 1;
    type.binding = binding;
    type.arrayElementCount = elements;
    // Only an array gets a dimension list; its single dimension repeats the element count.
    if (elements > 1)
      type.ownDimensions = makeDimensionList({elements});
    int32_t location = -1;
    UniformLinkVariable variable{&type, GL_IMAGE_2D, 1, 0};
    EXPECT_EQ(uniformStoreOf(*program->metadata).addUniform(4, -1, false, location, name, nullptr, variable, 0, 0), 0);
    // addUniform reports locations raised by kUniformIndexBase, while entryAt counts from 0, so
    // the base is taken off here once for all later lookups.
    return location - int32_t(kUniformIndexBase);
  };
  // Binding 6 is chosen so that three elements run past the end: 6 + 0 = 6, 6 + 1 = 7, and 6 + 2 =
  // 8, which is clamped to 7.
  const int32_t images = addImage("images", 3, 6);
  const int32_t plain = addImage("plain", 1, 255);
  ASSERT_TRUE(program->finishLink(ctx));
  // A missing entry or one without value slots gives -1. The wider signed type keeps that answer
  // apart from every 32-bit value a slot can hold.
  auto unitAt = [&](int32_t location) {
    const UniformLocationEntry* entry = program->uniformStorage->entryAt(uint32_t(location));
    return entry && entry->valueSlots ? int64_t(entry->valueSlots[0].value[0]) : -1;
  };

  ensureUniformStorage(*program, ctx);
  // The elements of an array take consecutive locations, so images + 2 is the third element.
  struct Case {
    const char* what;
    int32_t location;
    int64_t unit;
  } cases[] = {{"images[0]", images, 6}, {"images[1]", images + 1, 7}, {"images[2]", images + 2, 7},
               {"plain", plain, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(unitAt(c.location), c.unit) << c.what;

  // The unit of the first element is changed from 6 to 3 behind the readiness step's back. A
  // second assignment would restore 6.
  program->uniformStorage->entryAt(uint32_t(images))->valueSlots[0].value[0] = 3;
  ensureUniformStorage(*program, ctx);
  EXPECT_EQ(unitAt(images), 3);
  EXPECT_EQ(unitAt(images + 1), 7);
  destroyProgramObject(ctx, program);
}

// A plain vertex and fragment program: metadata, exactly those two stages,
// the vertex stage's flag 0x2 and the fragment stage's flag 0x40.
TEST_F(BareContext, APlainVertexFragmentProgramHasOnlyThoseStagesAndBothFlags) {
  // The flag rows show a test of single bits and not of equality: 0x3 still holds 0x2 and 0x41
  // still holds 0x40, while 0x1 and 0x20 lack the bit asked for.
  struct Case {
    const char* what;
    uint32_t stages;
    uint16_t vertexFlags;
    uint16_t fragmentFlags;
    bool plain;
  } cases[] = {
      {"both stages and flags", kVs | kFs, 0x2, 0x40, true},
      {"other flags beside them", kVs | kFs, 0x3, 0x41, true},
      {"no vertex flag", kVs | kFs, 0x1, 0x40, false},
      {"no fragment flag", kVs | kFs, 0x2, 0x20, false},
      {"with a geometry stage", kVs | kGs | kFs, 0x2, 0x40, false},
      {"with tessellation", kVs | kTcs | kTes | kFs, 0x2, 0x40, false},
      {"no fragment stage", kVs, 0x2, 0x40, false},
      {"no vertex stage", kFs, 0x2, 0x40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramObject* program = createProgramObject(ctx, 1, nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_FALSE(isPlainVertexFragmentProgram(*program)) << "no metadata";
    program->metadata = ProgramMetadata::create();
    ASSERT_NE(program->metadata, nullptr);
    // Each stage in the row's mask gets both a hardware program and a metadata record, so the two
    // descriptions of the program name the same stages.
    for (uint32_t stage = 0; stage < kProgramStages; ++stage) {
      if (!(c.stages & bit(stage)))
        continue;
      program->stages[stage] = new HardwareProgram();
      auto& stageMetadata = createShaderMetadata(uint8_t(stage))->impl();
      // Only the vertex and fragment records receive flags from the row; records of other stages
      // keep the flags they were created with.
      if (stage == kVertexStage)
        stageMetadata.mPackedFlags = c.vertexFlags;
      if (stage == kFragmentStage)
        stageMetadata.mPackedFlags = c.fragmentFlags;
      program->metadata->setShaderMetadata(stage, &stageMetadata);
    }
    EXPECT_EQ(isPlainVertexFragmentProgram(*program), c.plain);
    // The loop variable is a reference to the slot, so setting it to null empties the program's
    // own pointer. Without that, destroying the program would meet stages that were already
    // released.
    for (HardwareProgram*& stage : program->stages) {
      HardwareProgram::release(stage, nullptr);
      stage = nullptr;
    }
    // The metadata is treated like the stages: released here, then cleared before the program is
    // destroyed.
    ProgramMetadata::release(program->metadata);
    program->metadata = nullptr;
    destroyProgramObject(ctx, program);
  }
}

// Validation clears the log; an unlinked program is left with no
// validation requested, a linked one has its storage made ready.
TEST_F(BareContext, ValidationAsksForALinkedProgramOnly) {
  // The value serves both as input and as expected result, since validateRequested and
  // uniformStorageReady must each equal linked.
  for (uint8_t linked : {0, 1}) {
    SCOPED_TRACE(int(linked));
    ProgramObject* program = createProgramObject(ctx, 1, nullptr);
    ASSERT_NE(program, nullptr);
    // A line is logged first, so that the length of 0 below shows the log being cleared and not
    // just an empty one.
    program->infoLog.appendLine("Linker", "", 0, "an earlier line");
    // The mark is set without a link and without metadata, so making the storage ready has to cope
    // with a program that has neither uniforms nor a uniform store.
    program->linked = linked;
    validateProgram(*program, ctx);
    EXPECT_EQ(program->infoLog.length(), 0u);
    EXPECT_EQ(program->validateRequested, linked);
    EXPECT_EQ(program->uniformStorageReady, linked);
    destroyProgramObject(ctx, program);
  }
}

// The seen set holds a name with the link it registered: a program
// relinked or reloaded elsewhere (a new serial) is registered again by its
// next use here; a name its teardown forgot is not seen.
TEST_F(BareProgramUse, ASeenNameCountsOnlyWithTheLinkItRegistered) {
  ProgramManager& manager = *ctx->programManager;
  link();
  ProgramManager::useProgram(ctx, name);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  // The first serial is kept so that the old pair of name and serial can be asked for again after
  // the relink.
  const uint32_t first = program->linkSerial;
  ASSERT_TRUE(manager.isSeen(name, first));
  EXPECT_EQ(ProgramManager::currentProgramName(ctx), name);

  // A relink in another context of the share group.
  program->linkSerial = takeLinkSerial();
  // The name is still registered, but with the earlier serial, and that pair no longer matches.
  EXPECT_FALSE(manager.isSeen(name, program->linkSerial));
  ProgramManager::useProgram(ctx, name);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(manager.currentSerial, program->linkSerial);
  EXPECT_TRUE(manager.isSeen(name, program->linkSerial));
  // Registering the name again replaces its old serial. The set therefore still counts one name,
  // not one entry for each link.
  EXPECT_FALSE(manager.isSeen(name, first));
  EXPECT_EQ(manager.seenCount(), 1u);

  // Forgetting goes by name alone; whichever serial was registered goes with it.
  manager.forgetSeen(name);
  EXPECT_FALSE(manager.isSeen(name, program->linkSerial));
  EXPECT_EQ(manager.seenCount(), 0u);
  ProgramManager::useProgram(ctx, 0);
  EXPECT_EQ(ProgramManager::currentProgramName(ctx), 0u);
}

// A current pipeline is named by the program of its last stage before
// rasterisation: geometry, then evaluation, then vertex.
TEST_F(BareProgramUse, ACurrentPipelineIsNamedByItsLastStageBeforeRasterisation) {
  // These programs exist only on the stack and are in no table; the pipeline's stage pointers and
  // the names set here are all that the query needs.
  ProgramObject vertexProgram, geometryProgram, fragmentProgram;
  vertexProgram.name = 11;
  geometryProgram.name = 13;
  fragmentProgram.name = 15;
  ProgramPipelineObject pipeline;
  pipeline.stagePrograms[kVertexStage] = &vertexProgram;
  pipeline.stagePrograms[kFragmentStage] = &fragmentProgram;
  ctx->programManager->currentPipeline = &pipeline;
  // The vertex program's 11 is chosen over the fragment program's 15, although both stages are
  // filled.
  EXPECT_EQ(ProgramManager::currentProgramName(ctx), 11u);
  // Adding a geometry program moves the answer from 11 to 13 while the vertex program stays in
  // place.
  pipeline.stagePrograms[kGeometryStage] = &geometryProgram;
  EXPECT_EQ(ProgramManager::currentProgramName(ctx), 13u);
  pipeline.stagePrograms[kVertexStage] = pipeline.stagePrograms[kGeometryStage] = nullptr;
  EXPECT_EQ(ProgramManager::currentProgramName(ctx), 0u) << "a fragment stage alone captures nothing";
  // The pipeline is a local object, so the manager must drop its pointer before the object goes
  // and TearDown destroys the manager.
  ctx->programManager->currentPipeline = nullptr;
}

// Use settles the state that follows the bound program: the polygon-offset
// enables, the primitive-dependent state and the point size (flag-word
// bits 0x814000000).
TEST_F(BareProgramUse, UseSettlesTheStateThatFollowsTheProgram) {
  // The constant has three bits set: 26, 28 and 35. All are raised by hand before the use, so
  // finding them clear afterwards is the use's doing.
  const uint64_t kSettled = 0x814000000ull;
  link();
  ctx->flags |= kSettled;
  ProgramManager::useProgram(ctx, name);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->flags & kSettled, 0u);
  // The program is unbound so that the manager gives back its reference while both it and the
  // table are still intact.
  ProgramManager::useProgram(ctx, 0);
}

// Each kind of resource raises two bits and no two kinds share one: uniform blocks 44 and 54,
// storage blocks 48 and 58, atomic counters 47 and 57, images 46 and 56. The last row can
// therefore expect the plain OR of the four.
TEST(ProgramUseFlags, EachKindOfResourceRaisesItsBits) {
  struct Case {
    const char* what;
    // Each row changes fresh metadata through this function, so no resource carries over from one
    // row to the next.
    std::function<void(ProgramMetadataImpl&)> give;
    uint64_t flags;
  } cases[] = {
      {"nothing", [](ProgramMetadataImpl&) {}, 0},
      {"a uniform block", [](ProgramMetadataImpl& m) { uniformStoreOf(m).mUniformBlockCount = 1; }, 0x40100000000000ull},
      {"a storage block", [](ProgramMetadataImpl& m) { m.mStorageBlocks.blockCount = 1; }, 0x401000000000000ull},
      {"atomic counters", [](ProgramMetadataImpl& m) { uniformStoreOf(m).mHasAtomicCounters = 1; }, 0x200800000000000ull},
      {"an image uniform",
       [](ProgramMetadataImpl& m) {
         // Images have no count or mark of their own here; an entry in the scheme list is what
         // makes the program count as using them.
         uniformStoreOf(m).mImageUniformSchemes.push_back(ProgramUniformsImpl::newImageUniformScheme());
       },
       0x100400000000000ull},
      {"all four",
       [](ProgramMetadataImpl& m) {
         uniformStoreOf(m).mUniformBlockCount = 1;
         m.mStorageBlocks.blockCount = 1;
         uniformStoreOf(m).mHasAtomicCounters = 1;
         uniformStoreOf(m).mImageUniformSchemes.push_back(ProgramUniformsImpl::newImageUniformScheme());
       },
       0x40100000000000ull | 0x401000000000000ull | 0x200800000000000ull | 0x100400000000000ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramObject program;
    program.metadata = ProgramMetadata::create();
    ASSERT_NE(program.metadata, nullptr);
    c.give(*program.metadata);
    // This has to follow the row's changes, because it looks at the block counts as they stand
    // when it is called.
    program.metadata->noteBlockUse();
    EXPECT_EQ(programUseFlags(program), c.flags);
    // The counts set here stand for records the store never made.
    uniformStoreOf(*program.metadata).mUniformBlockCount = 0;
    program.metadata->mStorageBlocks.blockCount = 0;
  }
  ProgramObject withoutMetadata;
  // A program without metadata must be answered with 0 and not have its missing store read.
  EXPECT_EQ(programUseFlags(withoutMetadata), 0u);
}

class StageCombination : public ::testing::Test {
protected:
  ContextVersion apiOf(bool gles) {
    ContextVersion api;
    // Everything but the gles field is zero, so the verdict in a row depends on that one field and
    // not on leftover stack bytes.
    std::memset(&api, 0, sizeof api);
    api.gles = gles ? 1 : 0;
    return api;
  }
};

TEST_F(StageCombination, EachRefusalLeavesItsLine) {
  // The pipeline rows pass this value as the object's kind, the only thing that sets them apart
  // from the program rows.
  constexpr GLenum kPipeline = 0x825A;
  // The rows fix the order of the checks too. An empty mask is refused even for a separable
  // program, and ES compute beside vertex reports the mixture and not the absent fragment stage.
  struct Case {
    const char* what;
    uint32_t mask;
    bool gles;
    GLenum kind;
    uint8_t separable;
    bool accepted;
    // The text is compared whole, line end included. An accepted combination must leave the log
    // empty.
    const char* log;
  } cases[] = {
      {"no stage", 0, false, kGlProgramObjectArb, 0, false, "Link called without any attached shader objects.\n"},
      {"no stage of a separable program", 0, false, kGlProgramObjectArb, 1, false,
       "Link called without any attached shader objects.\n"},
      {"a separable geometry stage alone", kGs, false, kGlProgramObjectArb, 1, true, ""},
      {"ES without vertex", kFs, true, kGlProgramObjectArb, 0, false, "Vertex shader object not attached.\n"},
      {"ES without fragment", kVs, true, kGlProgramObjectArb, 0, false, "Fragment shader object not attached.\n"},
      {"ES vertex and fragment", kVs | kFs, true, kGlProgramObjectArb, 0, true, ""},
      {"ES compute", kCs, true, kGlProgramObjectArb, 0, true, ""},
      {"ES pipeline of a fragment stage", kFs, true, kPipeline, 0, true, ""},
      {"geometry without vertex", kGs | kFs, false, kGlProgramObjectArb, 0, false,
       "Geometry shader object: no attached vertex shader object.\n"},
      {"tessellation control without vertex", kTcs | kFs, false, kGlProgramObjectArb, 0, false,
       "Tessellation shader object: no attached vertex shader object.\n"},
      {"tessellation evaluation without vertex", kTes, false, kGlProgramObjectArb, 0, false,
       "Tessellation shader object: no attached vertex shader object.\n"},
      {"compute beside vertex", kVs | kCs, false, kGlProgramObjectArb, 0, false,
       "Program contains combination of compute and non-compute shaders.\n"},
      {"ES compute beside vertex", kVs | kCs, true, kGlProgramObjectArb, 0, false,
       "Program contains combination of compute and non-compute shaders.\n"},
      {"a pipeline's compute beside vertex", kVs | kCs, false, kPipeline, 0, true, ""},
      {"fragment alone", kFs, false, kGlProgramObjectArb, 0, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row takes a new program, so its log holds only what this one check wrote.
    ProgramObject program;
    program.constructWithKind(1, c.kind);
    program.separable = c.separable;
    EXPECT_EQ(program.checkStageCombination(c.mask, apiOf(c.gles)), c.accepted);
    EXPECT_STREQ(program.infoLog.getText(), c.log);
  }
}

// Each of the four values is judged by itself: in the first row 300 vertices are refused while 2
// invocations are taken. The rows place the upper limits at 256 vertices and 32 invocations, both
// still accepted, and refuse 0 vertices.
TEST(ProgramGeometryValues, OnlyValuesInRangeReplaceWhatTheProgramHeld) {
  struct Case {
    const char* what;
    GeometryLayoutValues layout;
    int32_t verticesOut, invocations;
    uint8_t inputType, outputType;
  } cases[] = {
      {"300 output vertices", {GL_TRIANGLES, GL_TRIANGLE_STRIP, 300, 2}, 12, 2, GL_TRIANGLES, GL_TRIANGLE_STRIP},
      {"256 output vertices", {GL_POINTS, GL_POINTS, 256, 32}, 256, 32, GL_POINTS, GL_POINTS},
      {"no output vertices", {GL_LINES, GL_LINE_STRIP, 0, 1}, 12, 1, GL_LINES, GL_LINE_STRIP},
      {"33 invocations", {GL_LINES_ADJACENCY, GL_POINTS, 3, 33}, 3, 5, GL_LINES_ADJACENCY, GL_POINTS},
      {"undeclared", {}, 12, 5, GL_TRIANGLES_ADJACENCY, GL_LINE_STRIP},
      {"a strip as input, lines as output", {GL_TRIANGLE_STRIP, GL_LINES, 1, 1}, 1, 1, GL_TRIANGLES_ADJACENCY,
       GL_LINE_STRIP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramObject program;
    // The held values are ones a refused layout does not ask for, so a 12 or a 5 after the call
    // shows that the old value was kept.
    program.gsVerticesOut = 12;
    program.gsInvocations = 5;
    program.gsInputType = GL_TRIANGLES_ADJACENCY;
    program.gsOutputType = GL_LINE_STRIP;
    takeGeometryValues(program, c.layout);
    EXPECT_EQ(program.gsVerticesOut, c.verticesOut);
    EXPECT_EQ(program.gsInvocations, c.invocations);
    EXPECT_EQ(program.gsInputType, c.inputType);
    EXPECT_EQ(program.gsOutputType, c.outputType);
    // The mark is expected in every row, even the undeclared one where no value was replaced.
    EXPECT_EQ(program.gsInfoValid, 1);
  }
}

uint32_t wordAt(const NosRecord& record, uint32_t offset) {
  uint32_t value;
  // Copying the bytes reads the word at any offset without relying on alignment, in the byte order
  // of the machine.
  std::memcpy(&value, record.bytes + offset, sizeof value);
  return value;
}

void fillTexture(TextureConversionGroup& group, uint8_t planar, uint8_t conversion) {
  // The arrays are filled whatever the flags say. A part missing from the record is then missing
  // because of its flag and not because the source was zero.
  group.planarFlag = planar;
  group.conversionFlag = conversion;
  for (uint32_t i = 0; i < kConversionUnitCount; ++i) {
    // The three patterns differ so that swapped arrays or shifted indexes show up: unit 5 holds
    // 0x105, 6 and 0x85. The first does not fit in a byte, which shows that whole words are
    // stored.
    group.planarFormats[i] = 0x100 + i;
    group.conversionModes[i] = uint8_t(i + 1);
    group.swizzleModes[i] = uint8_t(0x80 | i);
  }
}

// The record bytes 4-131, 132-163 and 164-195 against the key's group:
// each part present only with its buffer-use bit.
void expectBufferFields(const NosRecord& record, const TextureConversionGroup& group) {
  // Byte 0 carries the two presence bits, 1 for the binding words and 2 for the tables, so a group
  // with both gives 3.
  const bool bindings = group.planarFlag != 0, tables = group.conversionFlag != 0;
  EXPECT_EQ(record.bytes[0], (bindings ? 1 : 0) | (tables ? 2 : 0));
  for (uint32_t i = 0; i < kConversionUnitCount; ++i) {
    // With 32 units the last word starts at 4 + 4 * 31 = 128 and ends at byte 131, right before
    // the first table. A part that is absent must read as zero.
    EXPECT_EQ(wordAt(record, 4 + 4 * i), bindings ? 0x100 + i : 0) << i;
    EXPECT_EQ(record.bytes[132 + i], tables ? i + 1 : 0) << i;
    EXPECT_EQ(record.bytes[164 + i], tables ? (0x80 | i) : 0) << i;
  }
}

// Byte 196 packs three things: bit 0 is set when colour is not clamped, the control-point count
// starts at bit 1, and bit 7 marks clip planes. Clamped with 3 points and clip planes is 3 << 1 |
// 0x80 = 0x86; unclamped with 5 points is 5 << 1 | 1 = 0x0B.
TEST(LinkStageRecords, TessellationEvaluationKeyLandsAndComesBack) {
  struct Case {
    const char* what;
    uint32_t flags;
    uint8_t planar, conversion;
    uint8_t flagByte;
    uint32_t count;
  } cases[] = {
      {"clamped, 3 control points, clip planes, binding words",
       DomainKeyFlag::ColorClamp | 3u << DomainKeyFlag::ControlPointsShift | DomainKeyFlag::UserClipPlanes |
           DomainKeyFlag::TextureGroup,
       1, 0, 0x86, 0x2A},
      {"unclamped, no clip planes, both tables", 5u << DomainKeyFlag::ControlPointsShift | DomainKeyFlag::TextureGroup,
       0, 1, 0x0B, 0},
      {"nothing", 0, 0, 0, 0x01, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DomainVariantKey key;
    key.flags = c.flags;
    // The mask is set in every row, but the word at 200 carries it only when the clip-plane flag
    // is on; otherwise 0 is expected.
    key.userClipPlaneMask = 0x2A;
    fillTexture(key.texture, c.planar, c.conversion);
    NosRecord record;
    buildStageNosRecord(kTessEvaluationStage, &key, record);
    expectBufferFields(record, key.texture);
    EXPECT_EQ(record.bytes[196], c.flagByte);
    EXPECT_EQ(wordAt(record, 200), c.count);

    LinkResult result(nullptr);
    // The way back starts from the record alone, so whatever part of the key matters must have
    // been stored in it.
    result.setStageKeyFromNosRecord(kTessEvaluationStage, record);
    EXPECT_EQ(result.domainKey.flags, c.flags);
    // In rows without clip planes the record holds 0 where the key holds 0x2A. The keys can still
    // be equal because the comparison leaves out what the flags do not select.
    EXPECT_TRUE(fastEqual(result.domainKey, key));
  }
}

// The geometry layout of byte 196 is not that of the evaluation stage: bit 0 again means
// unclamped, but clip planes are bit 1 and not bit 7. Unclamped with clip planes is 0x03, and a
// clamped key without them is 0.
TEST(LinkStageRecords, GeometryKeyLandsAndComesBack) {
  struct Case {
    const char* what;
    uint32_t flags;
    uint8_t planar, conversion;
    uint8_t flagByte;
    uint32_t count;
  } cases[] = {
      {"unclamped with clip planes and tables", GeometryKeyFlag::UserClipPlanes | GeometryKeyFlag::TextureGroup, 0, 1,
       0x03, 0x11},
      {"clamped without clip planes", GeometryKeyFlag::ColorClamp, 0, 0, 0x00, 0},
      {"binding words and tables", GeometryKeyFlag::ColorClamp | GeometryKeyFlag::TextureGroup, 1, 1, 0x00, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GeometryVariantKey key;
    key.flags = c.flags;
    key.userClipPlaneMask = 0x11;
    fillTexture(key.texture, c.planar, c.conversion);
    NosRecord record;
    buildStageNosRecord(kGeometryStage, &key, record);
    expectBufferFields(record, key.texture);
    EXPECT_EQ(record.bytes[196], c.flagByte);
    EXPECT_EQ(wordAt(record, 200), c.count);

    LinkResult result(nullptr);
    result.setStageKeyFromNosRecord(kGeometryStage, record);
    EXPECT_EQ(result.geometryKey.flags, c.flags);
    EXPECT_TRUE(fastEqual(result.geometryKey, key));
  }
}

// Here bit 0 of byte 196 is set when the indirect flag is set, not inverted as the clamp bit is in
// the other two stages. There is no clip-plane mask, so the word at 200 stays 0.
TEST(LinkStageRecords, ComputeKeyLandsAndComesBack) {
  struct Case {
    const char* what;
    uint32_t flags;
    uint8_t planar, conversion;
    uint8_t flagByte;
  } cases[] = {
      {"indirect thread groups", ComputeKeyFlag::IndirectThreadGroups, 0, 0, 0x01},
      {"binding words", ComputeKeyFlag::TextureGroup, 1, 0, 0x00},
      {"both", ComputeKeyFlag::IndirectThreadGroups | ComputeKeyFlag::TextureGroup, 1, 1, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComputeVariantKey key;
    key.flags = c.flags;
    fillTexture(key.texture, c.planar, c.conversion);
    NosRecord record;
    buildStageNosRecord(kComputeStage, &key, record);
    expectBufferFields(record, key.texture);
    EXPECT_EQ(record.bytes[196], c.flagByte);
    EXPECT_EQ(wordAt(record, 200), 0u);

    LinkResult result(nullptr);
    result.setStageKeyFromNosRecord(kComputeStage, record);
    EXPECT_EQ(result.computeKey.flags, c.flags);
    EXPECT_TRUE(fastEqual(result.computeKey, key));
  }
}

// Only the flags and the state pair are given; the rest of the key keeps its defaults, so two keys
// built here differ in nothing else.
FragmentVariantKey fragmentKey(uint64_t flags, uint32_t stateWord, uint8_t stateByte) {
  FragmentVariantKey key;
  key.flags = flags;
  key.stateWord = stateWord;
  key.stateByte = stateByte;
  return key;
}

TEST(FragmentKeyOrder, PackedTailComparesOnlyWhatTheFlagsSelect) {
  // The two keys disagree on purpose: the first has the smaller word and the larger byte.
  // Comparing the byte first would turn the result round.
  const FragmentVariantKey one = fragmentKey(FragmentKeyFlag::StateValue, 1, 9);
  const FragmentVariantKey two = fragmentKey(FragmentKeyFlag::StateValue, 2, 0);
  EXPECT_TRUE(FragmentVariantKey::lessPacked(one, two)) << "the counter word decides, not the byte";
  EXPECT_FALSE(FragmentVariantKey::lessPacked(two, one));
  // The full order has to agree with the packed tail when the keys differ only there.
  EXPECT_TRUE(one < two);

  // With both words equal to 1, the bytes 3 and 9 decide.
  const FragmentVariantKey sameWordLowByte = fragmentKey(FragmentKeyFlag::StateValue, 1, 3);
  EXPECT_TRUE(FragmentVariantKey::lessPacked(sameWordLowByte, one)) << "then the counter byte";

  const FragmentVariantKey unselectedA = fragmentKey(0, 1, 9);
  const FragmentVariantKey unselectedB = fragmentKey(0, 2, 0);
  // The values are those of the first pair, but now neither key is less than the other. An ordered
  // container would treat them as the same key.
  EXPECT_FALSE(FragmentVariantKey::lessPacked(unselectedA, unselectedB)) << "bit 19 clear: the pair is not read";
  EXPECT_FALSE(FragmentVariantKey::lessPacked(unselectedB, unselectedA));

  // Keys whose selecting bits differ order by those bits, both ways alike.
  const FragmentVariantKey options = fragmentKey(FragmentKeyFlag::Options, 7, 7);
  // The word 7 is larger than 1, so a comparison by value would put this key last; it comes first
  // because the selecting bits are compared before any value.
  EXPECT_TRUE(FragmentVariantKey::lessPacked(options, one));
  EXPECT_FALSE(FragmentVariantKey::lessPacked(one, options));

  FragmentVariantKey blocksA = fragmentKey(FragmentKeyFlag::TextureGroup, 0, 0);
  // The second key starts as a copy, so the table entries set below are the only difference
  // between the two.
  FragmentVariantKey blocksB = blocksA;
  blocksA.texture.conversionFlag = blocksB.texture.conversionFlag = 1;
  blocksA.texture.swizzleModes[3] = 1;
  blocksB.texture.swizzleModes[3] = 2;
  EXPECT_TRUE(FragmentVariantKey::lessPacked(blocksA, blocksB)) << "the second 32-byte block";
  // The entries still differ as 1 and 2; clearing the flag alone is what takes them out of the
  // comparison.
  blocksA.texture.conversionFlag = blocksB.texture.conversionFlag = 0;
  EXPECT_FALSE(FragmentVariantKey::lessPacked(blocksA, blocksB)) << "tables absent: not compared";
}

// The hash of a request computed from its bytes as the key lays them out.
uint64_t expectedHash(uint32_t mode, const std::vector<std::string>& names) {
  // The layout is four bytes of mode, then each name with its closing zero, then zeros up to a
  // full word. For the single name "a" that is 4 + 2 = 6 bytes, padded to 8, so two words are
  // hashed.
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &mode, 4);
  for (const std::string& name : names) {
    bytes.insert(bytes.end(), name.begin(), name.end());
    // The closing zero keeps names apart; without it the lists {"ab", "c"} and {"a", "bc"} would
    // give the same bytes.
    bytes.push_back(0);
  }
  while (bytes.size() % 4)
    bytes.push_back(0);
  // The hash takes a count of 32-bit words, not bytes, which is why the buffer had to be brought
  // to a multiple of four.
  return hashWords64(bytes.data(), bytes.size() / 4);
}

TEST(XfbRequestHash, HashesModeAndNamesPaddedToWords) {
  // "a" needs two bytes of padding, while "abc" with its closing zero fills a word exactly and
  // needs none. An empty list hashes the mode word alone.
  struct Case {
    uint32_t mode;
    std::vector<std::string> names;
  } cases[] = {
      {GL_SEPARATE_ATTRIBS, {}},
      {GL_INTERLEAVED_ATTRIBS, {"a"}},
      {GL_INTERLEAVED_ATTRIBS, {"abc", "gl_NextBuffer", "v"}},
      {GL_SEPARATE_ATTRIBS, {"abc"}},
  };
  for (const Case& c : cases) {
    TransformFeedbackVaryingList list;
    list.bufferMode = c.mode;
    list.names = c.names;
    EXPECT_EQ(list.hash(), expectedHash(c.mode, c.names)) << c.names.size();
  }
  TransformFeedbackVaryingList interleaved, separate;
  interleaved.bufferMode = GL_INTERLEAVED_ATTRIBS;
  interleaved.names = {"abc"};
  // The mode of this list is left at its default, so the comparison relies on that default not
  // being GL_INTERLEAVED_ATTRIBS.
  separate.names = {"abc"};
  EXPECT_NE(interleaved.hash(), separate.hash()) << "the mode is part of the key";
}

} // namespace
} // namespace qa::test
