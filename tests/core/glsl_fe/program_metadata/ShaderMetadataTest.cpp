//===- ShaderMetadataTest.cpp - The stage metadata object -----------------===//
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/types/Symbol.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>

namespace qa {
namespace {

// Checks the stage metadata object: its defaults and reference count, how packStageFlags folds
// layout and code generation fields into mStageProperties and mPackedFlags, and how the vertex
// stage resolves its attributes. After the first two tests, each builds a ShaderMetadataImpl on
// the stack, sets the fields that a step reads, runs the step and compares the outcome. The
// constructor's stage number decides which fields apply, with 0 for vertex, 1 for tessellation
// control, 3 for geometry, 4 for fragment and 5 for compute. The last tests compare the varyings
// of two stages, copy symbols into a stage's own pool and look up interface blocks by varying
// name.
TEST(ShaderMetadata, Defaults) {
  ShaderMetadata *created = createShaderMetadata(3);
  ASSERT_NE(created, nullptr);
  const ShaderMetadataImpl &m = created->impl();
  EXPECT_EQ(m.mRefCount, 1);
  EXPECT_EQ(m.mStage, 3);
  EXPECT_NE(m.mPool, nullptr);
  EXPECT_EQ(m.mSamplerMap.base, 2029u);
  EXPECT_EQ(m.mSamplerMap.getCount(), 0u);
  EXPECT_EQ(uint8_t(m.geometryLayout.inputPrimitive), 255);
  EXPECT_EQ(uint8_t(m.geometryLayout.outputPrimitive), 255);
  EXPECT_EQ(m.geometryLayout.verticesOut, -1);
  // The default of -1 is not packed as it stands: packStageFlags writes 1 invocation for it.
  EXPECT_EQ(m.geometryLayout.invocations, -1);
  EXPECT_EQ(m.tessControlPair.inputPatchSize, -1);
  EXPECT_EQ(m.tessControlPair.outputVertexCount, -1);
  EXPECT_EQ(m.tessEvalLayout.primitiveMode, 255);
  EXPECT_EQ(m.tessEvalLayout.pointMode, 0);
  EXPECT_EQ(m.localSize.x, -1);
  EXPECT_EQ(m.mPositionAttribIndex, -1);
  EXPECT_EQ(m.mCarriedByte, 1);
  EXPECT_EQ(m.codeGenOutput.bytes[5], 255);
  EXPECT_EQ(m.codeGenOutput.bytes[6], 255);
  EXPECT_EQ(m.codeGenOutput.bytes[7], 0);
  EXPECT_EQ(m.mPackedFlags, 0);
  EXPECT_EQ(m.mInputDeclInfo.backEndWord, 0xffffffffu);
  EXPECT_EQ(ShaderMetadata::getOutputDeclInfo(created), &created->impl().mOutputDeclInfo);
  // One nibble per component, lowest first, so component 0 selects 0 and component 3 selects 3.
  EXPECT_EQ(identitySwizzle(), 0x3210u);
  ShaderMetadata::release(created);
}

// Counts destructor runs through an outside pointer, so the total can still be read once the
// object is gone.
class CountedMetadata : public ShaderMetadataImpl {
public:
  explicit CountedMetadata(int *destroyed) : ShaderMetadataImpl(0), destroyed(destroyed) {}
  ~CountedMetadata() override { ++*destroyed; }
  int *destroyed;
};

TEST(ShaderMetadata, TheLastReleaseDestroysOnce) {
  int destroyed = 0;
  ShaderMetadata *m = new CountedMetadata(&destroyed);
  // The count goes from 1 to 2 here, so the first release leaves the object alive and the second
  // destroys it.
  ShaderMetadata::addRef(m);
  ShaderMetadata::release(m);
  EXPECT_EQ(destroyed, 0);
  ShaderMetadata::release(m);
  EXPECT_EQ(destroyed, 1);
  // Null is accepted and does nothing, so callers need no check of their own.
  ShaderMetadata::release(nullptr);
}

TEST(PackStageFlags, GeometryLayout) {
  ShaderMetadataImpl m(3);
  m.geometryLayout.inputPrimitive = 4;
  m.geometryLayout.outputPrimitive = 5;
  m.geometryLayout.verticesOut = 12;
  // A leftover value: geometry packing rewrites this byte to 0 instead of merging with what was
  // there.
  m.mStageProperties.bytes[2] = 9;
  m.packStageFlags(3);
  // p refers to the live block, so the check after the second packStageFlags call sees the new
  // values.
  const StageProperties &p = m.mStageProperties;
  EXPECT_EQ(p.bytes[0], 4);
  EXPECT_EQ(p.bytes[1], 5);
  EXPECT_EQ(p.bytes[2], 0);
  EXPECT_EQ(p.bytes[3], 0);
  EXPECT_EQ(p.words[0], 12u);
  EXPECT_EQ(p.words[1], 1u);
  // The vertex count 12 fills the high 32 bits, the output primitive bits 8 to 15 and the input
  // primitive the low byte.
  EXPECT_EQ(m.getGeometryPrimitives(), uint64_t(12) << 32 | 5u << 8 | 4u);
  m.geometryLayout.invocations = 3;
  m.packStageFlags(3);
  EXPECT_EQ(p.words[1], 3u);
}

// Depth layouts 7 to 10 become 1 to 4 starting at bit 3, and coverage layouts 11 and 12 become 1
// and 2 starting at bit 6. For 9 and 12 that is 24 + 128 = 152. Other values, such as 5 and 13,
// add no bits.
TEST(PackStageFlags, FragmentDepthAndCoverageLayouts) {
  struct Case {
    uint8_t depth, coverage;
    uint8_t p1;
  } cases[] = {{0, 0, 0}, {7, 0, 1 << 3}, {8, 0, 2 << 3}, {9, 0, 3 << 3}, {10, 0, 4 << 3},
               {9, 12, 3 << 3 | 2 << 6}, {0, 11, 1 << 6}, {5, 13, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.depth) << "/" << int(c.coverage));
    ShaderMetadataImpl m(4);
    m.fragmentLayout.depthLayout = c.depth;
    m.fragmentLayout.coverageLayout = c.coverage;
    m.packStageFlags(4);
    EXPECT_EQ(m.mStageProperties.bytes[1], c.p1);
  }
}

TEST(PackStageFlags, FragmentKeepsTheBitsTheLinkerSets) {
  ShaderMetadataImpl m(4);
  // These bits are present before packing and must survive it, so here the new bits are added to
  // the old ones, unlike the geometry case. Byte 0 ends as 0xf2 and byte 1 as 0x07.
  m.mStageProperties.bytes[0] = 0x20;
  m.mStageProperties.bytes[1] = 0x05;
  m.codeGenOutput.bytes[1] = 1;
  m.codeGenOutput.bytes[4] = 1;
  m.codeGeneratorByte = 1;
  m.mFragmentByteA = 2;
  m.mFragmentUniformName = "u";
  m.mEligibilityFlag = 1;
  m.packStageFlags(4);
  EXPECT_EQ(m.mStageProperties.bytes[0], 0x02 | 0x10 | 0x20 | 0x40 | 0x80);
  EXPECT_EQ(m.mStageProperties.bytes[1], 0x05 | 0x02);
  EXPECT_TRUE(m.usesFragCoord());
}

TEST(PackStageFlags, VertexAndTessellation) {
  ShaderMetadataImpl vertex(0);
  vertex.attributeLocations.hasSixtyFourBit = 1;
  vertex.mDrawParamAttribNames = {"a"};
  vertex.mDrawParamUniformNames = {"u", "v"};
  vertex.mEligibilityFlag = 1;
  vertex.codeGenOutput.byte17 = 1;
  vertex.packStageFlags(0);
  // The five fields set above yield just the three low bits, the same three that a vertex record
  // keeps.
  EXPECT_EQ(vertex.mStageProperties.bytes[0], 0x07);

  ShaderMetadataImpl control(1);
  // The distinct values show the routes: bytes 5 and 6 arrive as property bytes 2 and 3, and word8
  // and word12 as the two words.
  control.codeGenOutput.bytes[5] = 2;
  control.codeGenOutput.bytes[6] = 3;
  control.codeGenOutput.bytes[7] = 1;
  control.codeGenOutput.word8 = 4;
  control.codeGenOutput.word12 = 6;
  control.tessEvalLayout.primitiveMode = 1;
  control.tessEvalLayout.pointMode = 1;
  control.packStageFlags(1);
  const StageProperties &p = control.mStageProperties;
  EXPECT_EQ(p.bytes[0], 0x03);
  EXPECT_EQ(p.bytes[1], 1);
  EXPECT_EQ(p.bytes[2], 2);
  EXPECT_EQ(p.bytes[3], 3);
  EXPECT_EQ(p.words[0], 4u);
  EXPECT_EQ(p.words[1], 6u);
}

TEST(PackStageFlags, WritesBitSixOnly) {
  ShaderMetadataImpl m(5);
  // The other bits must pass through unchanged. Setting bit 6 adds 0x40, giving 0x0361, and the
  // next call has to clear it again when byte16 is 0.
  m.mPackedFlags = 0x0321;
  m.codeGenOutput.byte16 = 1;
  m.packStageFlags(5);
  EXPECT_EQ(m.mPackedFlags, 0x0361);
  m.codeGenOutput.byte16 = 0;
  m.packStageFlags(5);
  EXPECT_EQ(m.mPackedFlags, 0x0321);
  // This clears bit 0 alone.
  m.setVariantCompiled(0);
  EXPECT_EQ(m.mPackedFlags, 0x0320);
}

TEST(VertexInputs, MaskFromTheAttributeMap) {
  ShaderMetadataImpl m(0);
  AttributeShape shape;
  shape.glType = GL_FLOAT_MAT3;
  shape.slotCount = 3;
  shape.location = 2;
  m.attributeLocations.addEntry("m", shape);
  m.computeVertexInputMask();
  // A mat3 takes one slot per column, so three slots from location 2 set bits 2, 3 and 4: 4 + 8 +
  // 16 = 0x1c.
  EXPECT_EQ(m.mVertexInputMask, 0x1cu);
}

TEST(VertexInputs, TheAttributeMapIsRefreshedOnceOnTheVertexStageOnly) {
  for (uint8_t stage : {uint8_t(0), uint8_t(4)}) {
    SCOPED_TRACE(int(stage));
    ShaderMetadataImpl m(stage);
    AttributeShape shape;
    shape.glType = GL_FLOAT_VEC4;
    m.attributeLocations.addEntry("p", shape);
    m.refreshAttributeMap(); // the input record uses no slot
    // On the vertex stage p is dropped because no slot is used; the fragment stage returns with
    // both map and flag untouched.
    EXPECT_EQ(m.attributeLocations.getEntryCount(), stage == 0 ? 0u : 1u);
    EXPECT_EQ(m.mAttributeMapRefreshed, stage == 0 ? 1 : 0);
    m.attributeLocations.addEntry("q", shape);
    // The flag set by the first call stops a second pass, so q stays although it is just as
    // unused.
    m.refreshAttributeMap();
    EXPECT_EQ(m.attributeLocations.getEntryCount(), stage == 0 ? 1u : 2u);
  }
}

// Positions 0-4 used: vec4 'a' at location 3 in slot 0, the split dvec4
// 'd' at location 5 in slots 1 and 2 (marker 1, 64-bit), a system value
// at position 3 and position 4 past the map's slots; position 5 lies
// beyond the used count.
TEST(VertexInputs, UsedPositionsTakeTheirLocationsAndBitsFromTheAttributeSlots) {
  struct Case {
    uint32_t position;
    uint8_t format;
    uint32_t properties;
  } cases[] = {
      {0, 3, 0x004},   // bits 0-1 cleared, bit 2 (the position usage) kept
      {1, 5, 0x007},   // split marker 1 and 64-bit: bits 0 and 1
      {2, 5, 0x007},
      {3, 255, 0x804}, // no binding: format 255, bits cleared
      {4, 0, 0x004},   // past the map's slots: location 0, no bits
      {5, 9, 0x007},   // not used: untouched
  };
  for (uint8_t stage : {uint8_t(0), uint8_t(4)}) {
    SCOPED_TRACE(int(stage));
    ShaderMetadataImpl m(stage);
    AttributeShape vec4;
    vec4.glType = GL_FLOAT_VEC4;
    vec4.location = 3;
    m.attributeLocations.addEntry("a", vec4);
    AttributeShape dvec4;
    dvec4.glType = GL_DOUBLE_VEC4;
    dvec4.elementCount = 2;
    dvec4.location = 5;
    // The dvec4 covers slots 1 and 2, which is why positions 1 and 2 both resolve to location 5.
    dvec4.firstSlot = 1;
    dvec4.split = 1;
    m.attributeLocations.addEntry("d", dvec4);
    ASSERT_EQ(m.attributeLocations.slotLocations.size(), 3u);

    ShaderDeclInfo inputs;
    inputs.reset();
    inputs.usedCount = 5;
    // All six positions start from the same recognisable values, so position 5, beyond usedCount,
    // can be seen to keep 9 and 0x007.
    for (uint32_t p = 0; p < 6; ++p) {
      inputs.positionFormat[p] = 9;
      inputs.positionProperties[p] = 0x007;
    }
    // Bit 11 sets this position apart. It is past the three slots just like position 4, yet it
    // gets format 255 where position 4 gets 0.
    inputs.positionProperties[3] = 0x807;
    const ShaderDeclInfo before = inputs;
    m.resolveInputDeclLocations(inputs);
    if (stage != 0) {
      EXPECT_EQ(inputs.flags0, before.flags0) << "only the vertex stage has attributes";
      EXPECT_EQ(std::memcmp(inputs.positionFormat, before.positionFormat, sizeof inputs.positionFormat), 0);
      EXPECT_EQ(std::memcmp(inputs.positionProperties, before.positionProperties, sizeof inputs.positionProperties),
                0);
      continue;
    }
    EXPECT_EQ(inputs.flags0, before.flags0 | 0x1u) << "formats filled";
    for (const Case &c : cases) {
      SCOPED_TRACE(c.position);
      EXPECT_EQ(inputs.positionFormat[c.position], c.format);
      EXPECT_EQ(inputs.positionProperties[c.position], c.properties);
    }
  }
}

TEST(StageVaryings, ComparisonOfTwoStages) {
  ShaderMetadataImpl a(4), b(4);
  // Two stages without a varying list match, but a list with an entry on one side alone does not.
  EXPECT_TRUE(ShaderMetadata::matchesProgramVaryings(&a, &b));
  __GLshaderVaryingList theirs, mine;
  __GLSLvariableType type;
  type.baseTypeCode = BaseTypeCode::Float;
  type.rows = 4;
  theirs.addVarying("v", type, 0, 4, 1, 0, false);
  b.varyingList = &theirs;
  EXPECT_FALSE(ShaderMetadata::matchesProgramVaryings(&a, &b));

  a.varyingList = &mine;
  // The fourth argument is 8 here and 4 in the other list, and the stages still match, so that
  // value takes no part in the comparison.
  mine.addVarying("v", type, 0, 8, 1, 0, false);
  EXPECT_TRUE(ShaderMetadata::matchesProgramVaryings(&a, &b));
  mine.varyings[0].type.rows = 3;
  EXPECT_FALSE(ShaderMetadata::matchesProgramVaryings(&a, &b));
  // The row count is put back first, leaving interpolation as the only difference.
  mine.varyings[0].type.rows = 4;
  mine.varyings[0].type.interpolation = 2;
  EXPECT_FALSE(ShaderMetadata::matchesProgramVaryings(&a, &b));
}

TEST(StageSymbols, CopiesLiveInTheStagePoolAndTheCurrentPoolIsRestored) {
  PoolAllocator outer;
  outer.initialize(true, 4096, 8);
  ASSERT_TRUE(outer.push());
  // poolNew allocates from the current pool, so source lives in outer and not in the stage's pool.
  setCurrentPoolAllocator(&outer);
  VariableSymbol *source = poolNew<VariableSymbol>();
  ASSERT_NE(source, nullptr);
  source->uniqueId = 42;

  ShaderMetadataImpl m(0);
  int32_t before = m.mPool->getAllocationCount();
  ASSERT_TRUE(m.setOutputSymbols({source}));
  ASSERT_TRUE(m.appendOutputSymbols({source}));
  ASSERT_TRUE(m.appendInputSymbols({source}));
  // The stage switches to its own pool while copying and must put the caller's back, or later
  // allocations would land in the wrong pool.
  EXPECT_EQ(getCurrentPoolAllocator(), &outer);
  ASSERT_EQ(m.outputSymbols.size(), 2u);
  // The entry is a copy at a new address, and the rising count of mPool shows where it was
  // allocated.
  EXPECT_NE(m.outputSymbols[0], source);
  EXPECT_GT(m.mPool->getAllocationCount(), before);
  EXPECT_EQ(static_cast<const VariableSymbol *>(m.outputSymbols[1])->uniqueId, 42u);
  // Setting replaces the two entries gathered so far, while appending adds to them.
  ASSERT_TRUE(m.setOutputSymbols({source}));
  EXPECT_EQ(m.outputSymbols.size(), 1u);

  // The current pool is reset before outer gives up its pages, so nothing can allocate from it
  // afterwards. m is still alive at that point, so its copies must not depend on those pages.
  setCurrentPoolAllocator(nullptr);
  outer.popAll();
  outer.releasePages();
}

TEST(StageBlocks, TheVaryingsBlockIsFoundByName) {
  ShaderMetadataImpl m(4);
  m.mInputBlocks = {{"A", 0}, {"B", 1}};
  __GLshaderVarying member;
  // The block name is the part between the semicolons, here B. With true the input blocks are
  // searched; with false they are not, so the same name finds nothing.
  member.name = "_I;B;m";
  EXPECT_EQ(m.findInterfaceBlock(member, true), &m.mInputBlocks[1]);
  EXPECT_EQ(m.findInterfaceBlock(member, false), nullptr);
  member.name = "plain";
  EXPECT_EQ(m.findInterfaceBlock(member, true), nullptr);
}

} // namespace
} // namespace qa
