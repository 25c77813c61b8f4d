// The uniform and storage-block families of the allocation over hand-laid
// register records: the spelled names of structure arrays and blocks, the
// element offsets, the shared-layout set, the block limit, the chain
// errors, built-in state uniforms and atomic counters; the storage-block
// names, offsets and VEI block bytes, refused blocks and buffer variables
// two stages declare differently.
#include "tests/core/glsl_fe/link/RegManagerFixture.h"

#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/BuiltinStateUniforms.h"
#include "core/glsl_fe/program_metadata/StorageBlocks.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

TEST(FormatArraySubscripts, WritesOrZeroesTheSubscriptsByMode) {
  struct Case {
    std::vector<uint32_t> dims;
    uint32_t index;
    uint32_t mode;
    const char *text;
  };
  const Case cases[] = {
      {{2, 3}, 4, 0, "a[1][1]"}, {{2, 3}, 4, 3, "a[1][0]"}, {{2, 3}, 4, 1, "a[0][0]"},
      {{2, 3}, 4, 2, "a[0][1]"}, {{4}, 3, 0, "a[3]"},       {{4}, 3, 1, "a[0]"},
      {{}, 5, 0, "a"},           {{0xFFFFFFFFu, 2}, 1, 0, "a[0][1]"},
  };
  for (const Case &c : cases) {
    DimensionList dims = makeDimensionList(c.dims);
    std::string text = "a";
    formatArraySubscripts(text, dims, c.index, c.mode);
    EXPECT_EQ(text, c.text) << c.index << " mode " << c.mode;
    freeDimensionList(dims);
  }
}

/// A stage's manager over a uniform store and a storage block set, with
/// helpers that append records the way the allocation pass does.
class BlockAllocation : public ::testing::Test {
protected:
  std::unique_ptr<GlslRegManager> managerOf(uint8_t stage) {
    RegManagerSetup setup;
    setup.versionCode = 8;
    setup.uniformStore = &store;
    setup.storageBlockSet = &storageBlocks;
    setup.infoLog = &infoLog;
    setup.internalLog = &internalLog;
    return test::makeRegManager(stage, setup);
  }

  static __GLSLvariableType typeOf(int16_t code, uint32_t rows, std::vector<uint32_t> dims, RegisterId parent) {
    __GLSLvariableType type;
    type.baseTypeCode = code;
    type.rows = rows;
    type.arrayElementCount = 1;
    for (uint32_t d : dims)
      type.arrayElementCount *= d;
    type.ownDimensions = makeDimensionList(dims);
    type.parentRegisterId = parent;
    return type;
  }

  static RegisterId structure(GlslRegManager &m, const char *name, std::vector<uint32_t> dims, RegisterId parent,
                              uint32_t components = 1) {
    m.structures.emplace_back(typeOf(BaseTypeCode::Structure, 1, dims, parent), RegisterCategory::Structure);
    m.structures.back().name = name;
    m.structures.back().variableType.aggregateComponents = components;
    return registerIdBase(RegisterCategory::Structure) + uint32_t(m.structures.size() - 1);
  }

  static RegisterId block(GlslRegManager &m, const char *name, const char *instance, int32_t size,
                          uint8_t sharedLayout) {
    m.blocks.emplace_back(typeOf(BaseTypeCode::Block, 1, {}, 0), RegisterCategory::Block);
    BlockRecord &b = m.blocks.back();
    b.name = name;
    b.instanceName = instance;
    b.blockSize = size;
    b.sharedLayout = sharedLayout;
    return registerIdBase(RegisterCategory::Block) + uint32_t(m.blocks.size() - 1);
  }

  static GlslVariable &uniform(GlslRegManager &m, const char *name, int16_t code, RegisterId parent,
                               std::vector<uint32_t> veis = {kUnplacedUniformVei}) {
    GlslVariable record;
    static_cast<RegisterRecord &>(record) = RegisterRecord(typeOf(code, 4, {}, parent), RegisterCategory::Uniform);
    record.name = name;
    record.glType = GL_FLOAT_VEC4;
    record.elementVeis = veis;
    m.uniforms.push_back(record);
    return m.uniforms.back();
  }

  static BufferVariableRecord &bufferVariable(GlslRegManager &m, const char *name, std::vector<uint32_t> dims,
                                              RegisterId parent, std::vector<uint32_t> veis) {
    m.bufferVariables.emplace_back(typeOf(BaseTypeCode::Float, 1, dims, parent), RegisterCategory::BufferVariable);
    BufferVariableRecord &v = m.bufferVariables.back();
    v.name = name;
    v.glType = GL_FLOAT;
    v.veis = veis;
    return v;
  }

  static int32_t allocateUniforms(GlslRegManager &m) {
    for (uint32_t i = 0; i < m.uniforms.size(); ++i)
      if (int32_t result = m.allocateUniform(i, m.uniforms[i].variableType.parentRegisterId))
        return result;
    return 0;
  }

  /// The store's record of a uniform registered under \p key.
  const __GLSLuniform *recordOf(const std::string &key) const {
    int32_t value = -1;
    if (!store.mUniformNames.find(key, value) || uint32_t(value) < store.uniformIndexBase)
      return nullptr;
    uint32_t index = uint32_t(value) - store.uniformIndexBase;
    return index < store.mLocations.size() ? store.mLocations[index] : nullptr;
  }

  const __GLbufferVariable *memberOf(uint32_t blockIndex, const std::string &name) const {
    const __GLstorageBlock *b = storageBlocks.getBlock(blockIndex);
    if (b)
      for (const __GLbufferVariable &member : b->members)
        if (member.name == name)
          return &member;
    return nullptr;
  }

  ProgramUniformsImpl store;
  __GLssboManager storageBlocks;
  ObjectInfoLog infoLog{false, false};
  ObjectInfoLog internalLog{false, false};
};

TEST_F(BlockAllocation, AStructureArrayMemberIsSpelledOncePerElement) {
  auto m = managerOf(4);
  RegisterId s = structure(*m, "s", {3}, 0);
  uniform(*m, "f", BaseTypeCode::Float, s);
  ASSERT_EQ(allocateUniforms(*m), 0);
  const GlslVariable &f = m->uniforms[0];
  ASSERT_EQ(f.locations.size(), 3u);
  for (uint32_t e = 0; e < 3; ++e) {
    std::string name = "s[" + std::to_string(e) + "].f";
    SCOPED_TRACE(name);
    int32_t value = -1;
    ASSERT_TRUE(store.mUniformNames.find(name, value));
    EXPECT_EQ(f.locations[e], uint32_t(value)) << "element offset " << e;
    EXPECT_EQ(recordOf(name)->blockIndex, -1);
    EXPECT_EQ(recordOf(name)->blockOffset, -1);
  }
}

TEST_F(BlockAllocation, BlockMembersTakeTheInstanceAndBlockNamesAndTheLayoutSet) {
  struct Case {
    const char *what;
    const char *instance;
    uint8_t sharedLayout;
    const char *key;
    const char *name;
  };
  const Case cases[] = {
      {"std140 with instance", "b", 1, "B.v", "b.v"},
      {"std430 with instance", "b", 0, "B.v", "b.v"},
      {"anonymous shared", "", 1, "v", "v"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProgramUniformsImpl fresh;
    RegManagerSetup setup;
    setup.uniformStore = &fresh;
    setup.infoLog = &infoLog;
    setup.internalLog = &internalLog;
    auto m = test::makeRegManager(0, setup);
    RegisterId b = block(*m, "B", c.instance, 32, c.sharedLayout);
    // v at byte 16 (4 words) of the block; the stage does not read it.
    uniform(*m, "v", BaseTypeCode::Float, b, {4});
    ASSERT_EQ(allocateUniforms(*m), 0);
    EXPECT_EQ(m->blocks[0].blockIndex, 0);
    EXPECT_EQ(m->sharedLayoutBlocks.count(0), c.sharedLayout ? 1u : 0u);
    int32_t value = -1;
    ASSERT_TRUE(fresh.mUniformNames.find(c.key, value));
    uint32_t index = uint32_t(value) - fresh.uniformIndexBase;
    ASSERT_LT(index, fresh.mLocations.size());
    const __GLSLuniform &record = *fresh.mLocations[index];
    EXPECT_EQ(record.name, c.name);
    EXPECT_EQ(record.blockIndex, 0);
    EXPECT_EQ(record.blockOffset, 16);
    EXPECT_EQ(record.active, c.sharedLayout) << "members of shared and std140 blocks are active";
    EXPECT_EQ(m->uniforms[0].elementVeis[0], 4u) << "block byte 0 over the offset";
  }
}

TEST_F(BlockAllocation, TheBlockLimitAndChainErrorsFailWithTheirMessages) {
  auto fits = managerOf(0);
  uniform(*fits, "a", BaseTypeCode::Float, block(*fits, "Fits", "", 65536, 1), {0});
  EXPECT_EQ(allocateUniforms(*fits), 0);

  auto large = managerOf(0);
  uniform(*large, "a", BaseTypeCode::Float, block(*large, "Large", "", 65537, 1), {0});
  EXPECT_EQ(allocateUniforms(*large), 9);
  EXPECT_STREQ(internalLog.getText(), "Uniform block exceeds maximum size: Large\n");

  ObjectInfoLog orphanLog{false, false};
  auto orphan = managerOf(0);
  orphan->internalLog = &orphanLog;
  orphan->temporaries.emplace_back(typeOf(BaseTypeCode::Float, 1, {}, 0), RegisterCategory::Temporary);
  uniform(*orphan, "x", BaseTypeCode::Float, registerIdBase(RegisterCategory::Temporary));
  EXPECT_EQ(allocateUniforms(*orphan), 10);
  EXPECT_STREQ(orphanLog.getText(), "Uniform has a parent which is not a struct.\n");
}

TEST_F(BlockAllocation, StateUniformsHoldTheirIdAndAtomicCountersOffsetZero) {
  auto m = managerOf(0);
  uniform(*m, "gl_ModelViewMatrix", BaseTypeCode::Float, 0);
  GlslVariable &counter = uniform(*m, "c", BaseTypeCode::AtomicCounter, 0);
  counter.glType = GL_UNSIGNED_INT_ATOMIC_COUNTER;
  ASSERT_EQ(allocateUniforms(*m), 0);
  int32_t id = -1;
  ASSERT_TRUE(lookupStateUniformId("gl_ModelViewMatrix", id));
  ASSERT_EQ(m->uniforms[0].locations.size(), 1u);
  EXPECT_EQ(m->uniforms[0].locations[0], uint32_t(id));
  EXPECT_EQ(store.getUniformLocation("gl_ModelViewMatrix"), -1) << "not an ordinary uniform";
  EXPECT_EQ(store.builtInUniformCount(), 1u);
  ASSERT_NE(recordOf("c"), nullptr);
  EXPECT_EQ(recordOf("c")->blockOffset, 0);
}

TEST_F(BlockAllocation, StorageBlockMembersAreSpelledWithTheirOffsets) {
  struct Case {
    const char *what;
    const char *instance;
    const char *name;
  };
  for (const Case &c : {Case{"with instance", "b", "B.v[0]"}, Case{"anonymous", "", "v[0]"}}) {
    SCOPED_TRACE(c.what);
    __GLssboManager set;
    RegManagerSetup setup;
    setup.storageBlockSet = &set;
    auto m = test::makeRegManager(5, setup);
    RegisterId b = block(*m, "B", c.instance, 48, 0);
    // float v[4] at words 8 to 11 of the block.
    bufferVariable(*m, "v", {4}, b, {8, 9, 10, 11});
    ASSERT_EQ(m->allocateBufferBlocks(), 0);
    ASSERT_EQ(set.getBlockCount(), 1u);
    ASSERT_EQ(set.getBlock(0)->members.size(), 1u);
    EXPECT_EQ(set.getBlock(0)->members[0].name, c.name);
    EXPECT_EQ(set.getBlock(0)->members[0].offset, 32u);
    for (uint32_t vei : m->bufferVariables[0].veis)
      EXPECT_EQ(vei >> 24, 0u);
  }

  auto m = managerOf(5);
  RegisterId padding = block(*m, "P", "", 16, 0);
  bufferVariable(*m, "p", {}, padding, {0});
  RegisterId anonymous = block(*m, "A", "", 64, 0);
  bufferVariable(*m, "x", {}, structure(*m, "s", {2}, anonymous, 2), {1});
  RegisterId t = structure(*m, "t", {}, anonymous, 4);
  bufferVariable(*m, "x", {}, structure(*m, "s", {2}, t, 2), {5});
  ASSERT_EQ(m->allocateBufferBlocks(), 0);
  EXPECT_EQ(m->blocks[1].blockIndex, 1);
  ASSERT_NE(memberOf(1, "s[0].x"), nullptr);
  EXPECT_EQ(memberOf(1, "s[0].x")->offset, 4u) << "the first element's spelling stands for both";
  EXPECT_EQ(memberOf(1, "s[1].x"), nullptr);
  ASSERT_NE(memberOf(1, "t.s[0].x"), nullptr);
  ASSERT_NE(memberOf(1, "t.s[1].x"), nullptr);
  EXPECT_EQ(memberOf(1, "t.s[0].x")->offset, 20u);
  EXPECT_EQ(memberOf(1, "t.s[1].x")->offset, 28u) << "the structure's 2 components further";
  EXPECT_EQ(m->bufferVariables[1].veis[0] >> 24, 1u);
  EXPECT_EQ(m->bufferVariables[1].veis[0] & 0xFFFFFFu, 1u);
}

TEST_F(BlockAllocation, RefusedBlocksAndDifferingVariablesFailTheStage) {
  storageBlocks.stageLimits[5] = 0;
  auto refused = managerOf(5);
  bufferVariable(*refused, "v", {}, block(*refused, "Full", "", 16, 0), {0});
  EXPECT_EQ(refused->allocateBufferBlocks(), 9);
  EXPECT_STREQ(internalLog.getText(), "Too many or inconsistent across shaders for buffer block: Full\n");

  auto vertex = managerOf(0);
  bufferVariable(*vertex, "v", {}, block(*vertex, "D", "", 16, 0), {0});
  ASSERT_EQ(vertex->allocateBufferBlocks(), 0);
  auto fragment = managerOf(4);
  bufferVariable(*fragment, "v", {}, block(*fragment, "D", "", 16, 0), {2});
  EXPECT_EQ(fragment->allocateBufferBlocks(), 9);
  EXPECT_STREQ(infoLog.getText(), "Type of buffer variable: v not consistent between shaders.\n");

  auto resized = managerOf(3);
  bufferVariable(*resized, "v", {}, block(*resized, "D", "", 32, 0), {0});
  EXPECT_EQ(resized->allocateBufferBlocks(), 9) << "the block another stage entered with 16 bytes";
}

// A chain that does not end in a block cannot come from the allocation
// pass: the stage fails with 10 and the set is not touched.
TEST_F(BlockAllocation, ABufferVariableWhoseChainEndsOutsideABlockFailsTheStage) {
  struct Case {
    const char *what;
    RegisterId parent;
  };
  const Case cases[] = {
      {"no parent", 0},
      {"a parent id past its container", registerIdBase(RegisterCategory::Block) + 5},
      {"a structure without a parent", registerIdBase(RegisterCategory::Structure)},
      {"a subroutine uniform, which has no record", registerIdBase(RegisterCategory::SubroutineUniform)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    __GLssboManager set;
    RegManagerSetup setup;
    setup.storageBlockSet = &set;
    auto m = test::makeRegManager(4, setup);
    structure(*m, "s", {}, 0);
    bufferVariable(*m, "v", {}, c.parent, {0});
    EXPECT_EQ(m->allocateBufferBlocks(), 10);
    EXPECT_EQ(set.getBlockCount(), 0u);
  }
}

} // namespace
} // namespace qa
