// The program-interface queries over metadata built by hand, for what the
// link through the loaded driver does not produce yet: storage blocks and
// their members (the walk over the blocks, the block-name rule of a member
// index, cut block names), fragment outputs, built-in inputs and outputs,
// the varyings and patch inputs of stages other than the vertex and
// fragment stage, a program without an interface stage, subroutines and
// subroutine uniforms, and the element suffix of arrays of arrays.
#include "core/context/GlConstants.h"
#include "core/glsl/ProgramInterface.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/AttributeBindings.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/ProgramUniforms.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/glsl_fe/program_metadata/VaryingList.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace qa {
namespace {

/// One answer of glGetProgramInterfaceiv.
struct InterfaceCount {
  uint32_t programInterface;
  uint32_t pname;
  int32_t value;
};

void expectCounts(const ProgramMetadataImpl& program, std::initializer_list<InterfaceCount> counts) {
  for (const InterfaceCount& c : counts) {
    int32_t value = -7;
    EXPECT_EQ(getProgramInterfaceiv(program, c.programInterface, c.pname, value), ProgramQueryResult::Ok);
    EXPECT_EQ(value, c.value) << std::hex << c.programInterface << " " << c.pname;
  }
}

/// A named resource of an interface, with its index and location.
struct NamedResource {
  uint32_t programInterface;
  const char* name;
  int32_t index;
  int32_t location;
};

void expectIndicesAndLocations(const ProgramMetadataImpl& program, const std::vector<NamedResource>& resources) {
  for (const NamedResource& c : resources) {
    SCOPED_TRACE(c.name);
    int32_t index = -7;
    int32_t location = -7;
    EXPECT_EQ(getProgramResourceIndex(program, c.programInterface, c.name, index), ProgramQueryResult::Ok);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(getProgramResourceLocation(program, c.programInterface, c.name, location), ProgramQueryResult::Ok);
    EXPECT_EQ(location, c.location);
  }
}

/// A linked program with two storage blocks: "StorageTen" with members
/// "m0" and "B.x", then "B" with "B.y", "B.z" and "B.w".
class StorageBlockQueries : public ::testing::Test {
protected:
  void SetUp() override {
    program.linked = 1;
    addBlock("StorageTen", {"m0", "B.x"});
    addBlock("B", {"B.y", "B.z", "B.w"});
  }

  void addBlock(const char* name, const std::vector<const char*>& members) {
    int32_t index = -1;
    ASSERT_TRUE(program.mStorageBlocks.addStorageBlock(0, name, uint32_t(std::string(name).size()), &index, 16, -1,
                                                       0));
    const __GLSLvariableType type;
    const BufferVariableShape shape{&type, GL_FLOAT, true};
    uint32_t offset = 0;
    for (const char* member : members)
      ASSERT_TRUE(program.mStorageBlocks.addBufferVariable(0, uint32_t(index), member, shape, shape, offset += 4));
  }

  int32_t indexOf(uint32_t programInterface, const char* name) {
    int32_t index = -7;
    EXPECT_EQ(getProgramResourceIndex(program, programInterface, name, index), ProgramQueryResult::Ok);
    return index;
  }

  ProgramMetadataImpl program;
};

TEST_F(StorageBlockQueries, CountsOverEveryBlock) {
  expectCounts(program, {
      {GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, 2},
      {GL_SHADER_STORAGE_BLOCK, GL_MAX_NAME_LENGTH, 11},
      {GL_SHADER_STORAGE_BLOCK, GL_MAX_NUM_ACTIVE_VARIABLES, 3},
      {GL_BUFFER_VARIABLE, GL_ACTIVE_RESOURCES, 5},
      {GL_BUFFER_VARIABLE, GL_MAX_NAME_LENGTH, 4},
  });
  int32_t value = -7;
  EXPECT_EQ(getProgramInterfaceiv(program, GL_BUFFER_VARIABLE, GL_MAX_NUM_ACTIVE_VARIABLES, value),
            ProgramQueryResult::InvalidOperation);
  program.linked = 0;
  EXPECT_EQ(getProgramInterfaceiv(program, GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, value),
            ProgramQueryResult::Ok);
  EXPECT_EQ(value, 0);
}

TEST_F(StorageBlockQueries, MembersAreNumberedBlockByBlock) {
  char name[16] = {};
  int32_t length = -1;
  EXPECT_EQ(getProgramResourceName(program, GL_BUFFER_VARIABLE, 3, sizeof name, &length, name),
            ProgramQueryResult::Ok);
  EXPECT_STREQ(name, "B.z");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(getProgramResourceName(program, GL_BUFFER_VARIABLE, 5, sizeof name, &length, name),
            ProgramQueryResult::InvalidValue);
  EXPECT_EQ(getProgramResourceName(program, GL_SHADER_STORAGE_BLOCK, 2, sizeof name, &length, name),
            ProgramQueryResult::InvalidValue);
}

TEST_F(StorageBlockQueries, MemberIndicesFollowTheBlockNamed) {
  const struct {
    const char* name;
    int32_t index;
  } cases[] = {
      {"m0", 0},
      // Block B is named and lacks B.x: the first block's B.x is not it.
      {"B.x", -1},
      {"B.z", 3},
      {"B.w", 4},
      {"missing", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(indexOf(GL_BUFFER_VARIABLE, c.name), c.index) << c.name;
  EXPECT_EQ(indexOf(GL_SHADER_STORAGE_BLOCK, "B"), 1);
  EXPECT_EQ(indexOf(GL_SHADER_STORAGE_BLOCK, "StorageTen"), 0);
  EXPECT_EQ(indexOf(GL_SHADER_STORAGE_BLOCK, "Storage"), -1);
}

TEST_F(StorageBlockQueries, BlockNamesAreCutToTheBuffer) {
  char name[8] = "unset";
  int32_t length = -1;
  EXPECT_EQ(getProgramResourceName(program, GL_SHADER_STORAGE_BLOCK, 0, 4, &length, name), ProgramQueryResult::Ok);
  EXPECT_STREQ(name, "Sto");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(getProgramResourceName(program, GL_SHADER_STORAGE_BLOCK, 0, -1, &length, name),
            ProgramQueryResult::InvalidValue);
  EXPECT_EQ(length, 3);
}

/// A linked program of a tessellation-evaluation and a geometry stage: the
/// inputs are the evaluation stage's varyings "a" and "b" then its patch
/// input "p" (location 5); the outputs are the geometry stage's "g"
/// (location 3).
class StageVaryingQueries : public ::testing::Test {
protected:
  void SetUp() override {
    program.linked = 1;
    add(inputs, "a", -1);
    add(inputs, "b", -1);
    add(patchInputs, "p", 5);
    add(outputs, "g", 3);
    auto* evaluation = new ShaderMetadataImpl(kTessEvaluationStage);
    evaluation->inputVaryingList = &inputs;
    evaluation->patchInputList = &patchInputs;
    auto* geometry = new ShaderMetadataImpl(kGeometryStage);
    geometry->varyingList = &outputs;
    program.setShaderMetadata(kTessEvaluationStage, evaluation);
    program.setShaderMetadata(kGeometryStage, geometry);
  }

  static void add(__GLshaderVaryingList& list, const char* name, int32_t location) {
    __GLSLvariableType type;
    type.location = location;
    list.addVarying(name, type, 0, 0, kUserVaryingUsage, 0, false);
  }

  __GLshaderVaryingList inputs;
  __GLshaderVaryingList patchInputs;
  __GLshaderVaryingList outputs;
  ProgramMetadataImpl program;
};

TEST_F(StageVaryingQueries, PatchInputsFollowTheVaryings) {
  expectCounts(program, {
      {GL_PROGRAM_INPUT, GL_ACTIVE_RESOURCES, 3},
      {GL_PROGRAM_OUTPUT, GL_ACTIVE_RESOURCES, 1},
      {GL_PROGRAM_OUTPUT, GL_MAX_NAME_LENGTH, 2},
  });
  const std::vector<NamedResource> cases = {
      {GL_PROGRAM_INPUT, "a", 0, -1},
      {GL_PROGRAM_INPUT, "b", 1, -1},
      {GL_PROGRAM_INPUT, "p", 2, 5},
      {GL_PROGRAM_INPUT, "g", -1, -1},
      {GL_PROGRAM_OUTPUT, "g", 0, 3},
      {GL_PROGRAM_OUTPUT, "p", -1, -1},
  };
  expectIndicesAndLocations(program, cases);
  for (const NamedResource& c : cases) {
    if (c.index < 0)
      continue;
    SCOPED_TRACE(c.name);
    char name[8] = {};
    int32_t length = -1;
    EXPECT_EQ(getProgramResourceName(program, c.programInterface, uint32_t(c.index), sizeof name, &length, name),
              ProgramQueryResult::Ok);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(length, 1);
  }
  char name[8] = {};
  EXPECT_EQ(getProgramResourceName(program, GL_PROGRAM_INPUT, 3, sizeof name, nullptr, name),
            ProgramQueryResult::InvalidValue);
  EXPECT_EQ(getProgramResourceName(program, GL_PROGRAM_OUTPUT, 1, sizeof name, nullptr, name),
            ProgramQueryResult::InvalidValue);
}

/// A linked program of a vertex stage with the attributes "pos" (location
/// 0) and "uv" (two elements from location 1) and the built-in input
/// "gl_VertexID", and a fragment stage with the output "colour" (location 0)
/// and the built-in output "gl_FragDepth".
class EntryListQueries : public ::testing::Test {
protected:
  void SetUp() override {
    program.linked = 1;
    auto* vertex = new ShaderMetadataImpl(kVertexStage);
    AttributeShape pos;
    pos.glType = GL_FLOAT_VEC4;
    pos.location = 0;
    vertex->attributeLocations.addEntry("pos", pos);
    AttributeShape uv;
    uv.glType = GL_FLOAT_VEC2;
    uv.location = 1;
    uv.isArray = true;
    uv.elementCount = 2;
    uv.slotCount = 2;
    uv.firstSlot = 1;
    vertex->attributeLocations.addEntry("uv", uv);
    vertex->builtinAttributes.push_back({"gl_VertexID", 12});
    auto* fragment = new ShaderMetadataImpl(kFragmentStage);
    fragment->builtinFragmentOutputs.push_back({"gl_FragDepth", 9, GL_FLOAT, 1});
    AttributeShape colour;
    colour.glType = GL_FLOAT_VEC4;
    colour.location = 0;
    program.mActualFragDataOutputs.addEntry("colour", colour);
    program.setShaderMetadata(kVertexStage, vertex);
    program.setShaderMetadata(kFragmentStage, fragment);
  }

  ProgramMetadataImpl program;
};

TEST_F(EntryListQueries, BuiltInsAreNumberedAfterTheEntries) {
  expectCounts(program, {
      {GL_PROGRAM_INPUT, GL_ACTIVE_RESOURCES, 3},
      {GL_PROGRAM_INPUT, GL_MAX_NAME_LENGTH, 12},
      {GL_PROGRAM_OUTPUT, GL_ACTIVE_RESOURCES, 2},
      {GL_PROGRAM_OUTPUT, GL_MAX_NAME_LENGTH, 13},
  });
  expectIndicesAndLocations(program, {
      {GL_PROGRAM_INPUT, "pos", 0, 0},
      {GL_PROGRAM_INPUT, "uv", 1, 1},
      {GL_PROGRAM_INPUT, "uv[0]", 1, 1},
      {GL_PROGRAM_INPUT, "uv[1]", -1, 2},
      // The index of a built-in is its place after the entries, whatever
      // its location.
      {GL_PROGRAM_INPUT, "gl_VertexID", 2, -1},
      {GL_PROGRAM_OUTPUT, "colour", 0, 0},
      {GL_PROGRAM_OUTPUT, "gl_FragDepth", 1, -1},
  });
  const char* outputs[] = {"colour", "gl_FragDepth"};
  for (uint32_t i = 0; i < 2; ++i) {
    char name[16] = {};
    EXPECT_EQ(getProgramResourceName(program, GL_PROGRAM_OUTPUT, i, sizeof name, nullptr, name),
              ProgramQueryResult::Ok);
    EXPECT_STREQ(name, outputs[i]);
  }
}

TEST(NoInterfaceStage, InputsAndOutputsAreRefused) {
  ProgramMetadataImpl program;
  program.linked = 1;
  for (uint32_t programInterface : {uint32_t(GL_PROGRAM_INPUT), uint32_t(GL_PROGRAM_OUTPUT)}) {
    int32_t value = -7;
    EXPECT_EQ(getProgramInterfaceiv(program, programInterface, GL_ACTIVE_RESOURCES, value), ProgramQueryResult::Ok);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(getProgramResourceIndex(program, programInterface, "a", value), ProgramQueryResult::InvalidValue);
    EXPECT_EQ(getProgramResourceLocation(program, programInterface, "a", value), ProgramQueryResult::InvalidValue);
    char name[8] = {};
    EXPECT_EQ(getProgramResourceName(program, programInterface, 0, sizeof name, nullptr, name),
              ProgramQueryResult::InvalidValue);
  }
}

/// A linked program whose fragment stage has the subroutines "red" (index
/// 0) and "green" (index 2, index 1 unused), both of one type, and the
/// subroutine uniforms "pick" (location 0) and "many", a [2][3] array at
/// locations 1 to 6.
class SubroutineQueries : public ::testing::Test {
protected:
  void SetUp() override {
    program.linked = 1;
    StageSubroutineTable& table = program.uniformStore.mStageSubroutines[kFragmentStage];
    auto* type = new SubroutineTypeEntry{"Shade", 0, {0, 2}};
    table.types.push_back(type);
    table.addFunction("red", 0, new SubroutineFunctionEntry{"red", 0, {0}, {true}});
    table.addFunction("green", 2, new SubroutineFunctionEntry{"green", 0, {0}, {true}});
    auto* pick = new __GLSubroutineUniform;
    pick->name = "pick";
    pick->location = 0;
    pick->type = type;
    ASSERT_TRUE(table.addUniform(pick));
    auto* many = new __GLSubroutineUniform;
    many->name = "many";
    many->location = 1;
    many->type = type;
    many->arraySizes = {2, 3};
    ASSERT_TRUE(table.addUniform(many));
  }

  ProgramMetadataImpl program;
};

TEST_F(SubroutineQueries, CountsNamesAndIndices) {
  expectCounts(program, {
      {GL_FRAGMENT_SUBROUTINE, GL_ACTIVE_RESOURCES, 3},
      {GL_FRAGMENT_SUBROUTINE, GL_MAX_NAME_LENGTH, 6},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, GL_ACTIVE_RESOURCES, 2},
      // "many" is listed as "many[0]".
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, GL_MAX_NAME_LENGTH, 8},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, GL_MAX_NUM_COMPATIBLE_SUBROUTINES, 2},
      {GL_VERTEX_SUBROUTINE_UNIFORM, GL_MAX_NUM_COMPATIBLE_SUBROUTINES, 0},
  });
  int32_t value = -7;
  EXPECT_EQ(getProgramInterfaceiv(program, GL_FRAGMENT_SUBROUTINE, GL_MAX_NUM_COMPATIBLE_SUBROUTINES, value),
            ProgramQueryResult::InvalidOperation);

  const struct {
    uint32_t programInterface;
    uint32_t index;
    uint32_t result;
    const char* name;
  } names[] = {
      {GL_FRAGMENT_SUBROUTINE, 0, ProgramQueryResult::Ok, "red"},
      {GL_FRAGMENT_SUBROUTINE, 1, ProgramQueryResult::Ok, ""},
      {GL_FRAGMENT_SUBROUTINE, 2, ProgramQueryResult::Ok, "green"},
      {GL_FRAGMENT_SUBROUTINE, 3, ProgramQueryResult::InvalidValue, "unset"},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, 0, ProgramQueryResult::Ok, "pick"},
      // Location 5 is element 4 of the [2][3] array: [1][1], listed by its
      // first innermost element.
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, 5, ProgramQueryResult::Ok, "many[1][0]"},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, 7, ProgramQueryResult::InvalidValue, "unset"},
      {GL_VERTEX_SUBROUTINE, 0, ProgramQueryResult::InvalidValue, "unset"},
  };
  for (const auto& n : names) {
    char name[16] = "unset";
    EXPECT_EQ(getProgramResourceName(program, n.programInterface, n.index, sizeof name, nullptr, name), n.result);
    EXPECT_STREQ(name, n.name) << n.index;
  }

  const struct {
    uint32_t programInterface;
    const char* name;
    int32_t index;
  } indices[] = {
      {GL_FRAGMENT_SUBROUTINE, "green", 2},       {GL_FRAGMENT_SUBROUTINE, "blue", -1},
      {GL_VERTEX_SUBROUTINE, "red", -1},          {GL_FRAGMENT_SUBROUTINE_UNIFORM, "pick", 0},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, "many", 1}, {GL_FRAGMENT_SUBROUTINE_UNIFORM, "red", -1},
  };
  for (const auto& i : indices) {
    int32_t index = -7;
    EXPECT_EQ(getProgramResourceIndex(program, i.programInterface, i.name, index), ProgramQueryResult::Ok);
    EXPECT_EQ(index, i.index) << i.name;
  }
  // "many[1]" is many[1][0]: three locations past the array's first.
  int32_t location = -7;
  EXPECT_EQ(getProgramResourceLocation(program, GL_FRAGMENT_SUBROUTINE_UNIFORM, "many[1]", location),
            ProgramQueryResult::Ok);
  EXPECT_EQ(location, 4);
  EXPECT_EQ(getProgramResourceLocation(program, GL_FRAGMENT_SUBROUTINE, "red", location),
            ProgramQueryResult::InvalidEnum);
}

TEST(ArrayElementSuffix, NamesTheFirstInnermostElement) {
  const struct {
    std::vector<int32_t> dims;
    int64_t element;
    const char* suffix;
  } cases[] = {
      {{3, 4}, 7, "[1][0]"},
      {{3, 4}, 11, "[2][0]"},
      {{5}, 3, "[0]"},
      {{2, 3, 4}, 23, "[1][2][0]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(appendArrayElementSuffix(c.dims, c.element), c.suffix) << c.element;
}

TEST(ResourceNameRules, MalformedNames) {
  const struct {
    const char* name;
    bool wellFormed;
  } cases[] = {
      {"a", true},       {"a[0]", true},  {"a[10]", true}, {"a[0][01]", true}, {"a b", false},
      {"a\tb", false},   {"a\n", false},  {"a[01]", false}, {"a[]", false},    {"a[-1]", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isNameWellFormedForQuery(c.name), c.wellFormed) << c.name;
}

} // namespace
} // namespace qa
