// The draw-time refresh of built-in state uniforms on a bare context: the
// hardware context's built-in storage with the built-ins a test registers,
// a current program listing some of them, and the fixed-function values
// and trigger bits set by hand. Expected values follow from the rules of
// each group: which ids a change writes, which bits it consumes, and what
// stays as it was.
#include "core/context/GlConstants.h"
#include "core/glsl/BuiltInStateUniforms.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "hw/GpuContextState.h"
#include "tests/core/glsl/BareGlslContextFixture.h"
#include "tests/core/glsl/StoreUniformBuilders.h"

#include <cstring>
#include <new>
#include <set>
#include <vector>

namespace qa::test {
namespace {

// These tests check which built-in uniform values a draw-time refresh copies into shared storage,
// and which dirty bits it clears while doing so. The fixture registers a fixed set of built-ins,
// and each test gives a program a list of ids, changes source values and trigger bits by hand, and
// runs the refresh. The order matters: a program that has just become current takes every group,
// so most tests settle first and only then make the one change they examine. Results are read back
// from the value slots, from an entry's set state and from the trigger words. Several groups share
// bit numbers across different words, so a bit means something only together with the word that
// holds it.
constexpr int16_t kFloatCode = 0x1406;
constexpr int16_t kIntCode = 0x1404;

/// Light 3's ids: the light block starts at 155 and each light has 18.
constexpr uint32_t kLight3 = 155 + 3 * 18;

// A vector is described as 4 rows by 1 column and a scalar as 1 by 1. An array takes one id per
// element, so the eight clip planes at id 50 occupy 50 to 57.
struct BuiltInShape {
  const char* name;
  uint32_t id;
  int16_t code;
  uint32_t rows, columns;
  /// Array elements, 0 for a plain value.
  uint32_t elements;
};

/// Every built-in a test may read, with its id and shape.
const BuiltInShape kShapes[] = {
    {"gl_ModelViewMatrix", 0, kFloatCode, 4, 4, 0},
    {"gl_ProjectionMatrix", 1, kFloatCode, 4, 4, 0},
    {"gl_NormalMatrix", 11, kFloatCode, 3, 3, 0},
    {"gl_ModelViewMatrixInverse", 12, kFloatCode, 4, 4, 0},
    {"gl_ModelViewMatrixTranspose", 23, kFloatCode, 4, 4, 0},
    {"gl_ModelViewMatrixInverseTranspose", 34, kFloatCode, 4, 4, 0},
    {"gl_NormalScale", 45, kFloatCode, 1, 1, 0},
    {"gl_DepthRange.near", 46, kFloatCode, 1, 1, 0},
    {"gl_NumSamples", 49, kIntCode, 1, 1, 0},
    {"gl_ClipPlane", 50, kFloatCode, 4, 1, 8},
    {"gl_FrontMaterial.emission", 65, kFloatCode, 4, 1, 0},
    {"gl_FrontMaterial.ambient", 66, kFloatCode, 4, 1, 0},
    {"gl_FrontMaterial.diffuse", 67, kFloatCode, 4, 1, 0},
    {"gl_FrontMaterial.specular", 68, kFloatCode, 4, 1, 0},
    {"gl_FrontMaterial.shininess", 69, kFloatCode, 1, 1, 0},
    {"gl_BackMaterial.emission", 70, kFloatCode, 4, 1, 0},
    {"gl_BackMaterial.diffuse", 72, kFloatCode, 4, 1, 0},
    {"gl_BackMaterial.shininess", 74, kFloatCode, 1, 1, 0},
    {"gl_LightModel.ambient", 75, kFloatCode, 4, 1, 0},
    {"gl_FrontLightModelProduct.sceneColor", 76, kFloatCode, 4, 1, 0},
    {"gl_BackLightModelProduct.sceneColor", 77, kFloatCode, 4, 1, 0},
    {"gl_Fog.color", 150, kFloatCode, 4, 1, 0},
    {"gl_Fog.density", 151, kFloatCode, 1, 1, 0},
    {"gl_LightSource[3].ambient", kLight3, kFloatCode, 4, 1, 0},
    {"gl_LightSource[3].position", kLight3 + 3, kFloatCode, 4, 1, 0},
    {"gl_LightSource[3].halfVector", kLight3 + 4, kFloatCode, 4, 1, 0},
    {"gl_LightSource[3].spotExponent", kLight3 + 6, kFloatCode, 1, 1, 0},
    {"gl_FrontLightProduct[3].ambient", kLight3 + 12, kFloatCode, 4, 1, 0},
    {"gl_BackLightProduct[3].ambient", kLight3 + 15, kFloatCode, 4, 1, 0},
};

// The fixture owns both programs and the hardware state, and the context only points at them. The
// two programs let a test change the current reader while the built-in storage stays the same.
class BuiltInUpdate : public BareGlslContext {
protected:
  void SetUp() override {
    BareGlslContext::SetUp();
    if (HasFatalFailure())
      return;
    // The state is built inside memory that belongs to the context, so it must never be deleted;
    // TearDown runs its destructor by hand instead.
    gpu = new (ctx->hardwareContextRegion) GpuContextState();
    initGpuContextState(*gpu);
    builtIns = builtInUniformStorage(ctx);
    ASSERT_NE(builtIns, nullptr);
    for (const BuiltInShape& shape : kShapes) {
      std::vector<uint32_t> dims;
      if (shape.elements)
        dims.push_back(shape.elements);
      ASSERT_TRUE(registerBuiltInUniform(*builtIns, shape.name, shape.id,
                                         storeVariable(shape.code, shape.rows, shape.columns, dims)))
          << shape.name;
    }
    programA = newProgram();
    programB = newProgram();
  }

  // The order is fixed: the current program is unhooked first because makeCurrent took no
  // reference for it, and the hardware state is destroyed before the base class tears down the
  // context whose memory holds it.
  void TearDown() override {
    ctx->programManager->currentProgram = nullptr;
    destroyHardwareContext(*gpu, nullptr);
    gpu->~GpuContextState();
    BareGlslContext::TearDown();
  }

  ProgramObject* newProgram() {
    ProgramObject* program = objectOf(createShaderProgramObject(ctx->glslTableCell, ctx, kGlProgramObjectArb));
    EXPECT_NE(program, nullptr);
    return program;
  }

  /// Makes \p program current (no reference: the fixture owns it) with
  /// the built-in ids \p listed.
  void makeCurrent(ProgramObject* program, std::set<uint32_t> listed) {
    program->uniformStorage->builtInUniformIds = std::move(listed);
    ctx->programManager->currentProgram = program;
  }

  /// One draw's refresh, then every trigger consumed or not as the update
  /// leaves it.
  void update() { updateBuiltInStateUniforms(*builtIns, ctx, draw()); }

  /// A refresh that lets a newly current program take every group, with
  /// the triggers emptied after it: the start of a test of one change.
  void settle() {
    update();
    // The refresh does not clear every trigger itself; material bit 24, for one, survives it.
    // Emptying all the words here ensures that the next update sees only what the test sets
    // afterwards. Source values and the clip plane enable mask are left alone.
    sources().dirtyWord = 0;
    sources().lightingDirty = 0;
    sources().materialState = 0;
    sources().textureStateByte = 0;
    draw() = DrawDirtyRecord{};
  }

  FixedFunctionUniformSources& sources() { return ctx->builtInSources; }
  DrawDirtyRecord& draw() { return ctx->drawDirty; }

  // Array elements are reached by adding to the id, so element 1 of the clip planes is entry 51.
  const UniformLocationEntry& entry(uint32_t id, uint32_t element = 0) const {
    const UniformLocationEntry* found = builtIns->entryAt(id + element);
    EXPECT_NE(found, nullptr) << id << "+" << element;
    return *found;
  }

  /// Word \p word of value slot \p slot of the built-in, as a float.
  float valueOf(uint32_t id, uint32_t element = 0, uint32_t slot = 0, uint32_t word = 0) const {
    // An entry names its first value slot and a matrix continues in the slots after it, so column
    // 2 of a matrix is its first slot plus 2.
    const uint32_t index = entry(id, element).valueSlotIndex + slot;
    float value;
    // The slot stores raw words, so the bits are copied into a float rather than converted as a
    // number.
    std::memcpy(&value, &builtIns->valueSlots.at(index).value[word], sizeof value);
    return value;
  }

  // The refresh marks an entry it writes in the same way as an application's own set. The mark
  // stays, so tests that look for a single write first put the entries back to NeverSet.
  bool written(uint32_t id, uint32_t element = 0) const {
    return entry(id, element).setState == UniformSetState::SetByApplication;
  }

  // Consecutive values make each element identifiable: starting at 100, element 5 holds 105, so a
  // wrong source index shows up as a wrong number.
  static void fill(float* values, uint32_t count, float first) {
    for (uint32_t i = 0; i < count; ++i)
      values[i] = first + float(i);
  }

  GpuContextState* gpu = nullptr;
  ProgramUniformStorage* builtIns = nullptr;
  ProgramObject* programA = nullptr;
  ProgramObject* programB = nullptr;
};

TEST_F(BuiltInUpdate, AModelviewChangeWritesOnlyTheListedNormalMatrix) {
  builtIns->builtInStateMask = 0x800;
  makeCurrent(programA, {11});
  settle();
  // The modelview matrix holds 100 to 115 and its inverse transpose 1 to 16. The ranges do not
  // overlap, so a normal matrix taken from the wrong source cannot match.
  fill(sources().modelview.matrix, 16, 100.0f);
  fill(sources().modelview.inverseTranspose, 16, 1.0f);
  sources().dirtyWord = 0x800;
  draw().flags = 0x40000;
  update();
  // The upper-left 3x3 of the inverse transpose (element k = k + 1), slot
  // c taking its elements c, 4 + c and 8 + c.
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t r = 0; r < 3; ++r)
      EXPECT_EQ(valueOf(11, 0, c, r), float(4 * r + c + 1)) << "column " << c << " row " << r;
  for (uint32_t id : {0u, 12u, 23u, 34u})
    EXPECT_FALSE(written(id)) << id << " is not listed";
  EXPECT_EQ(sources().dirtyWord & 0x800, 0u);
  EXPECT_NE(draw().flags & 0x400000, 0u) << "the depth range follows a matrix change";
  EXPECT_EQ(draw().flags & 0x40000, 0u) << "the draw's matrix bit is consumed";
}

// The source is transposed on its way into storage. Element k holds k here, so slot 1 receives 1,
// 5, 9 and 13, and its word 2 is 4 * 2 + 1 = 9.
TEST_F(BuiltInUpdate, AMatrixLandsColumnAfterColumn) {
  builtIns->builtInStateMask = 0x800;
  makeCurrent(programA, {0});
  settle();
  fill(sources().modelview.matrix, 16, 0.0f);
  sources().dirtyWord = 0x800;
  draw().flags = 0x40000;
  update();
  for (uint32_t c = 0; c < 4; ++c)
    for (uint32_t r = 0; r < 4; ++r)
      EXPECT_EQ(valueOf(0, 0, c, r), float(4 * r + c)) << "slot " << c << " word " << r;
}

// A light's ambient value follows the light source group alone, while its position, half vector,
// spot and product values also need the light's own bit in the matching draw word.
TEST_F(BuiltInUpdate, LightGroupsFollowTheirPerLightBits) {
  struct Case {
    const char* what;
    uint8_t lighting;
    uint32_t positions, spots, frontProducts, backProducts;
    std::vector<uint32_t> writtenIds;
    std::vector<uint32_t> untouchedIds;
  };
  // This is light 3's bit in the per-light draw words. Its value, 8, equals the light source bit
  // 0x08 of lightingDirty, but the two belong to different words.
  const uint32_t bit = 1u << 3;
  const Case cases[] = {
      {"light source without its position bit", 0x08, 0, 0, 0, 0, {kLight3}, {kLight3 + 3, kLight3 + 4, kLight3 + 6}},
      {"light source with its position bit", 0x08, bit, 0, 0, 0, {kLight3, kLight3 + 3, kLight3 + 4}, {kLight3 + 6}},
      {"another light's position bit", 0x08, 1u << 2, 0, 0, 0, {kLight3}, {kLight3 + 3, kLight3 + 4}},
      {"spot bit", 0x08, 0, bit, 0, 0, {kLight3 + 6}, {kLight3 + 3}},
      {"front product bit", 0x20, 0, 0, bit, 0, {kLight3 + 12}, {kLight3 + 15, kLight3}},
      {"back product bit", 0x20, 0, 0, 0, bit, {kLight3 + 15}, {kLight3 + 12, kLight3}},
      {"product bits without the products group", 0x08, 0, 0, bit, bit, {kLight3}, {kLight3 + 12, kLight3 + 15}},
  };
  // The mask joins the light source group, 0x08, and the light products group, 0x20.
  builtIns->builtInStateMask = 0x28;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const BuiltInShape& shape : kShapes)
      builtIns->entryAt(shape.id)->setState = UniformSetState::NeverSet;
    makeCurrent(programA, {kLight3, kLight3 + 3, kLight3 + 4, kLight3 + 6, kLight3 + 12, kLight3 + 15});
    settle();
    // Settling may itself write listed entries, so the marks are cleared again; otherwise the
    // untouched ids could look written.
    for (const BuiltInShape& shape : kShapes)
      builtIns->entryAt(shape.id)->setState = UniformSetState::NeverSet;
    sources().lightingDirty = c.lighting;
    // The record takes flags, front products, back products, spots and positions in that order,
    // which differs from the order of the fields in Case.
    draw() = DrawDirtyRecord{0x40000, c.frontProducts, c.backProducts, c.spots, c.positions};
    update();
    for (uint32_t id : c.writtenIds)
      EXPECT_TRUE(written(id)) << id;
    for (uint32_t id : c.untouchedIds)
      EXPECT_FALSE(written(id)) << id;
    EXPECT_EQ(draw().lightPositions & bit, 0u);
    EXPECT_EQ(sources().lightingDirty & 0x28, 0) << "the light groups are consumed";
  }
}

// The ids are written as plain numbers, so the layout is checked without kLight3: 155 + 3 * 18 + 3
// = 212 for the position, and 213 for the half vector.
TEST_F(BuiltInUpdate, LightThreesPositionReachesIds212And213) {
  builtIns->builtInStateMask = 0x08;
  makeCurrent(programA, {212, 213});
  settle();
  fill(sources().lights[3].position, 4, 10.0f);
  fill(sources().lights[3].halfVector, 4, 20.0f);
  sources().lightingDirty = 0x08;
  draw() = DrawDirtyRecord{0x40000, 0, 0, 0, 1u << 3};
  update();
  for (uint32_t w = 0; w < 4; ++w) {
    EXPECT_EQ(valueOf(212, 0, 0, w), 10.0f + float(w));
    EXPECT_EQ(valueOf(213, 0, 0, w), 20.0f + float(w));
  }
  EXPECT_EQ(draw().lightPositions, 0u);
}

TEST_F(BuiltInUpdate, OnlyEnabledClipPlanesAreWritten) {
  builtIns->builtInStateMask = 0x80000;
  // Listing the array's base id is enough for its elements: plane 1 is stored at entry 51, yet
  // only 50 is listed.
  makeCurrent(programA, {50});
  fill(sources().clipPlanes[1], 4, 7.0f);
  sources().clipPlaneEnableMask = 0x2;
  // Plane 1 is the enabled one during this refresh, which stores its 7. The later check that it
  // keeps 7 relies on this.
  settle();
  fill(sources().clipPlanes[0], 4, 1.0f);
  // The source of the disabled plane changes too. Were the enable mask ignored, the stored 7 would
  // become 5.
  fill(sources().clipPlanes[1], 4, 5.0f);
  sources().clipPlaneEnableMask = 0x1;
  sources().dirtyWord = 0x80000;
  update();
  EXPECT_EQ(valueOf(50, 0, 0, 0), 1.0f);
  EXPECT_EQ(valueOf(50, 1, 0, 0), 7.0f) << "plane 1 is disabled and keeps its value";
  EXPECT_EQ(sources().dirtyWord & 0x80000, 0u);
}

TEST_F(BuiltInUpdate, TheNormalScaleIsOneWithoutRescaling) {
  struct Case {
    uint8_t rescale;
    float expected;
  };
  makeCurrent(programA, {45});
  // Both cases use a scale of 0.25, so the 1.0 expected in the first can come only from rescaling
  // being off.
  for (const Case& c : {Case{0, 1.0f}, Case{1, 0.25f}}) {
    settle();
    sources().normalScale = 0.25f;
    sources().rescaleNormal = c.rescale;
    // In the draw flags 0x80000 triggers the normal scale, whereas the same number in dirtyWord
    // belongs to the clip planes.
    draw().flags = 0x80000;
    update();
    EXPECT_EQ(valueOf(45), c.expected) << "rescaling " << int(c.rescale);
  }
}

TEST_F(BuiltInUpdate, AnUnlistedFogColourKeepsItsStoredValue) {
  builtIns->builtInStateMask = 0x80;
  makeCurrent(programA, {151});
  settle();
  fill(sources().fogColor, 4, 3.0f);
  sources().fogDensity = 0.5f;
  // One flag triggers the whole fog group, and the program's list then decides id by id: density
  // is copied, while the colour 3 to 6 stays in the source.
  draw().flags = 0x200000;
  update();
  EXPECT_FALSE(written(150));
  EXPECT_EQ(valueOf(150), 0.0f);
  EXPECT_EQ(valueOf(151), 0.5f);
  EXPECT_EQ(draw().flags & 0x200000, 0u);
}

TEST_F(BuiltInUpdate, LightModelAndMaterialBits) {
  struct Case {
    const char* what;
    uint8_t lighting;
    uint32_t materialState;
    uint32_t frontProducts, backProducts;
    std::vector<uint32_t> writtenIds;
    std::vector<uint32_t> untouchedIds;
    // These two fields hold the whole words expected after the refresh, which shows the bits it
    // leaves as well as those it consumes.
    uint32_t materialStateAfter;
    uint32_t frontAfter;
  };
  // Bit 24 of the material state writes emission and ambient on both faces and stays set, while
  // bit 25 writes shininess and is cleared. Bit 16 of a product word belongs to the light model
  // group, so the material group turns 0x10001 into 0x10000. Without 0x04 in the lighting word the
  // material bits wait.
  const Case cases[] = {
      {"light model without scene bits", 0x10, 0, 0, 0, {75}, {76, 77}, 0, 0},
      {"front scene colour", 0x10, 0, 1u << 16, 0, {75, 76}, {77}, 0, 0},
      {"back scene colour", 0x10, 0, 0, 1u << 16, {75, 77}, {76}, 0, 0},
      {"emission and ambient", 0x04, 1u << 24, 0, 0, {65, 66, 70}, {67, 69, 72}, 1u << 24, 0},
      {"front diffuse and specular", 0x04, 0, 0x1, 0, {67, 68}, {65, 72}, 0, 0},
      {"front bits keep bit 16", 0x04, 0, 0x10001, 0, {67, 68}, {65}, 0, 1u << 16},
      {"back diffuse and specular", 0x04, 0, 0, 0x80, {72}, {67}, 0, 0},
      {"shininess", 0x04, 1u << 25, 0, 0, {69, 74}, {65, 67}, 0, 0},
      {"materials without the group bit", 0x10, 1u << 25, 0, 0, {75}, {69, 74}, 1u << 25, 0},
  };
  // The mask joins the light model group, 0x10, and the material group, 0x04.
  builtIns->builtInStateMask = 0x14;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeCurrent(programA, {65, 66, 67, 68, 69, 70, 72, 74, 75, 76, 77});
    settle();
    for (const BuiltInShape& shape : kShapes)
      builtIns->entryAt(shape.id)->setState = UniformSetState::NeverSet;
    sources().lightingDirty = c.lighting;
    sources().materialState = c.materialState;
    draw() = DrawDirtyRecord{0x40000, c.frontProducts, c.backProducts, 0, 0};
    update();
    for (uint32_t id : c.writtenIds)
      EXPECT_TRUE(written(id)) << id;
    for (uint32_t id : c.untouchedIds)
      EXPECT_FALSE(written(id)) << id;
    EXPECT_EQ(sources().materialState, c.materialStateAfter);
    EXPECT_EQ(draw().frontProducts, c.frontAfter);
    EXPECT_EQ(sources().lightingDirty & c.lighting, 0) << "the group is consumed";
  }
}

TEST_F(BuiltInUpdate, NothingIsWrittenWithoutATrigger) {
  // With every mask bit set, the empty trigger words are what holds the writes back. The source
  // values changed below must not be noticed by themselves.
  builtIns->builtInStateMask = 0xFFFFFFFF;
  makeCurrent(programA, {0, 45, 150, 151, 50, 46, 49});
  settle();
  for (const BuiltInShape& shape : kShapes)
    builtIns->entryAt(shape.id)->setState = UniformSetState::NeverSet;
  fill(sources().modelview.matrix, 16, 9.0f);
  sources().fogColor[0] = 9.0f;
  sources().clipPlaneEnableMask = 0xFF;
  update();
  for (uint32_t id : {0u, 45u, 150u, 151u, 50u, 46u, 49u})
    EXPECT_FALSE(written(id)) << id;
}

// Dirty bits are consumed even when the current program does not list the changed built-in. A
// later reader must therefore get the value without any trigger, because it is new or because it
// was linked again.
TEST_F(BuiltInUpdate, AChangeMadeWhileAnotherProgramIsCurrentReachesTheNextReader) {
  struct Case {
    const char* what;
    bool relinkInstead;
  };
  const Case cases[] = {{"another program", false}, {"the same program relinked", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The storage is shared by both cases, so each uses its own range; otherwise the second could
    // pass on the 50 to 65 left by the first.
    const float first = c.relinkInstead ? 150.0f : 50.0f;
    builtIns->builtInStateMask = 0x800;
    makeCurrent(programA, {45});
    settle();
    fill(sources().modelview.matrix, 16, first);
    sources().dirtyWord = 0x800;
    draw().flags = 0x40000;
    update();
    EXPECT_EQ(sources().dirtyWord & 0x800, 0u) << "the current program consumed the change";
    if (c.relinkInstead) {
      programA->uniformStorage->builtInUniformIds = {0};
      // The program pointer is unchanged in this case, so the new link serial is what marks the
      // program as a new reader.
      ++programA->linkSerial;
    } else {
      makeCurrent(programB, {0});
    }
    // The matrix triggers were consumed by the previous update and are not set again, so this
    // refresh has to write id 0 because of the change of reader.
    update();
    EXPECT_EQ(valueOf(0, 0, 0, 0), first);
    EXPECT_EQ(valueOf(0, 0, 3, 3), first + 15.0f);
  }
}

TEST_F(BuiltInUpdate, WithoutACurrentProgramNothingIsWritten) {
  builtIns->builtInStateMask = 0x800;
  ctx->programManager->currentProgram = nullptr;
  programA->uniformStorage->builtInUniformIds = {0};
  fill(sources().modelview.matrix, 16, 1.0f);
  sources().dirtyWord = 0x800;
  draw().flags = 0x40000;
  // This goes through the entry point that takes only the context, not the update call used by the
  // other tests. With no reader the dirty bit has to stay, or the change would be lost to the next
  // program.
  refreshBuiltInStateUniforms(ctx);
  EXPECT_FALSE(written(0));
  EXPECT_EQ(sources().dirtyWord, 0x800u) << "the change waits for a reader";
}

} // namespace
} // namespace qa::test
