// The program-interface queries over metadata built by hand, for what the
// link through the loaded driver does not produce yet: storage blocks and
// their members (the walk over the blocks, the block-name rule of a member
// index, cut block names, their properties and matrix strides), fragment
// outputs, built-in inputs and outputs, the varyings and patch inputs of
// stages other than the vertex and fragment stage, a program without an
// interface stage, subroutines and subroutine uniforms, uniform blocks and
// atomic-counter buffers, captured doubles and special names, and the
// element suffix of arrays of arrays; the property loop's room, failures
// and lengths.
#include "core/context/GlConstants.h"
#include "core/glsl/ProgramInterface.h"
#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/AttributeBindings.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/ProgramUniforms.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/glsl_fe/program_metadata/VaryingList.h"
#include "core/glsl_fe/program_metadata/XfbVaryingList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace qa {
namespace {

/// One answer of glGetProgramInterfaceiv.
struct InterfaceCount {
  // The interface comes first in each row, then the value asked of it, then the answer expected.
  // The enums are plain uint32_t, so the compiler would not notice the first two columns being
  // swapped.
  uint32_t programInterface;
  uint32_t pname;
  int32_t value;
};

// Each row must be a query that succeeds, since Ok is expected before the value is compared.
// Counts that are refused, such as GL_MAX_NUM_ACTIVE_VARIABLES on GL_BUFFER_VARIABLE, are tested
// by a direct call instead.
void expectCounts(const ProgramMetadataImpl& program, std::initializer_list<InterfaceCount> counts) {
  for (const InterfaceCount& c : counts) {
    // The start value is one that no row expects. A query that returns Ok without writing its
    // answer therefore fails the comparison below instead of passing on a leftover 0 or -1.
    int32_t value = -7;
    EXPECT_EQ(getProgramInterfaceiv(program, c.programInterface, c.pname, value), ProgramQueryResult::Ok);
    EXPECT_EQ(value, c.value) << std::hex << c.programInterface << " " << c.pname;
  }
}

/// A named resource of an interface, with its index and location.
struct NamedResource {
  uint32_t programInterface;
  // The pointer is borrowed. The tables use string literals, which outlive the calls.
  const char* name;
  // Both figures use -1 for "none", and they are independent of each other. "uv[1]" has no index
  // but location 2, while "gl_VertexID" has index 2 but no location.
  int32_t index;
  int32_t location;
};

// Both lookups are expected to return Ok even for a name that is not found: there the answer is -1
// and the call is no error. Names or interfaces that make either call fail cannot go into such a
// table.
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

// The marker must differ from every value a table expects, and the queries do answer 0 and -1 in
// ordinary cases. Changing it to one of those would hide missing or stray writes.
constexpr int32_t kUnwritten = -77;

/// One glGetProgramResourceiv call: its result, the length it reported
/// and the whole value buffer (room for \p bufSize values and four more,
/// which must stay unwritten).
struct PropertyAnswer {
  // The ProgramQueryResult code as a plain integer, so tables can hold it beside the other
  // columns. Ok is 0 here.
  uint32_t result;
  // Three states are told apart: a count of written values, 0 for a storage block or member that
  // does not exist, and kUnwritten when the call failed without touching it.
  int32_t length;
  std::vector<int32_t> values;
};

// Runs one property query into a buffer filled with the marker. The size handed to the query is
// bufSize as given, even when negative, while the buffer itself is sized from at least 0. With
// bufSize -1 the vector has 4 slots; without the std::max the conversion to size_t would ask for a
// huge vector.
PropertyAnswer resourceProperties(const ProgramMetadataImpl& program, uint32_t programInterface, uint32_t index,
                                  const std::vector<uint32_t>& props, int32_t bufSize = 8) {
  PropertyAnswer answer{0, kUnwritten, std::vector<int32_t>(size_t(std::max(bufSize, 0)) + 4, kUnwritten)};
  answer.result = getProgramResourceiv(program, programInterface, index, int32_t(props.size()), props.data(),
                                       bufSize, &answer.length, answer.values.data());
  // Checks the slots the query has no right to touch, on every call, so each test that uses this
  // helper also tests for overruns. For bufSize 8 these are slots 8 to 11, and for bufSize 0 or -1
  // they are slots 0 to 3, the whole buffer.
  for (size_t i = size_t(std::max(bufSize, 0)); i < answer.values.size(); ++i)
    EXPECT_EQ(answer.values[i], kUnwritten) << "value " << i << " past the buffer";
  // The result and length are not judged here, because callers also use this for calls that must
  // fail.
  return answer;
}

/// One property of one resource and the value it answers.
struct PropertyCase {
  // The index is the resource's place within this interface, not a location. Some rows
  // deliberately use an index past the last resource, where the query still succeeds and answers
  // -1 or 0.
  uint32_t programInterface;
  uint32_t index;
  uint32_t prop;
  int32_t value;
};

// Asks for one property per call and requires exactly one value back. Properties that answer a
// list, such as GL_ACTIVE_VARIABLES, and properties that fail need another helper. A value of -1
// here is a successful answer, not an error.
void expectProperties(const ProgramMetadataImpl& program, std::initializer_list<PropertyCase> cases) {
  for (const PropertyCase& c : cases) {
    const PropertyAnswer answer = resourceProperties(program, c.programInterface, c.index, {c.prop});
    EXPECT_EQ(answer.result, ProgramQueryResult::Ok) << std::hex << c.programInterface << " " << c.prop;
    EXPECT_EQ(answer.length, 1) << std::hex << c.programInterface << " " << c.prop;
    // The stream is set back to decimal before the index, since std::hex would otherwise stay in
    // force for it as well.
    EXPECT_EQ(answer.values[0], c.value) << std::hex << c.programInterface << " " << c.prop << std::dec
                                         << " index " << c.index;
  }
}

/// One property that fails, with the result it gives.
struct PropertyFailure {
  // The result must be an error code. A row expecting Ok would fail, because the helper also
  // requires the second value and the length to stay unwritten.
  uint32_t programInterface;
  uint32_t index;
  uint32_t prop;
  uint32_t result;
};

/// Each failing property follows \p first, which the resource answers:
/// that value stays written and the length stays unwritten.
void expectFailures(const ProgramMetadataImpl& program, uint32_t first, std::initializer_list<PropertyFailure> cases) {
  // Two properties go into one call so that the failure happens in the middle of the walk. A query
  // that checked the whole list before writing anything would leave the first slot at the marker
  // and fail here, so this pins both the order of the checks and the fact that earlier values are
  // not taken back.
  for (const PropertyFailure& c : cases) {
    const PropertyAnswer answer = resourceProperties(program, c.programInterface, c.index, {first, c.prop});
    EXPECT_EQ(answer.result, c.result) << std::hex << c.programInterface << " " << c.prop;
    EXPECT_NE(answer.values[0], kUnwritten) << std::hex << c.programInterface << " " << c.prop;
    EXPECT_EQ(answer.values[1], kUnwritten) << std::hex << c.programInterface << " " << c.prop;
    EXPECT_EQ(answer.length, kUnwritten) << std::hex << c.programInterface << " " << c.prop;
  }
}

/// A linked program with two storage blocks: "StorageTen" with members
/// "m0" and "B.x", then "B" with "B.y", "B.z" and "B.w".
class StorageBlockQueries : public ::testing::Test {
protected:
  // The order of the two calls fixes the numbering the tests rely on: "StorageTen" becomes block 0
  // with members 0 and 1, and "B" becomes block 1 with members 2, 3 and 4.
  void SetUp() override {
    // The queries depend on this flag as well as on the lists. CountsOverEveryBlock clears it and
    // gets 0 blocks although both are still stored.
    program.linked = 1;
    addBlock("StorageTen", {"m0", "B.x"});
    addBlock("B", {"B.y", "B.z", "B.w"});
  }

  // Adds a block, then hangs its members on the index the store handed back. It has to return void
  // because the ASSERT macros leave the function with a plain return. A failure here ends this
  // helper but not SetUp, which goes on with the next block.
  void addBlock(const char* name, const std::vector<const char*>& members) {
    int32_t index = -1;
    ASSERT_TRUE(program.mStorageBlocks.addStorageBlock(0, name, uint32_t(std::string(name).size()), &index, 16, -1,
                                                       0));
    // The shape keeps a pointer to this local, so it has to stay alive until the loop has made its
    // last call. One default type serves all members because these tests look at names and
    // indices, not at types.
    const __GLSLvariableType type;
    const BufferVariableShape shape{&type, GL_FLOAT, true};
    // The offset is raised before it is passed, so members get 4, 8 and 12 and none sits at 0. No
    // test of this fixture reads the offsets.
    uint32_t offset = 0;
    for (const char* member : members)
      ASSERT_TRUE(program.mStorageBlocks.addBufferVariable(0, uint32_t(index), member, shape, shape, offset += 4));
  }

  // Returns the index found and expects the lookup itself to succeed, also for unknown names,
  // which give -1. A result of -7 means the query reported Ok without writing.
  int32_t indexOf(uint32_t programInterface, const char* name) {
    int32_t index = -7;
    EXPECT_EQ(getProgramResourceIndex(program, programInterface, name, index), ProgramQueryResult::Ok);
    return index;
  }

  // GoogleTest builds a new fixture for each test, so a test may clear the linked flag or add
  // entries without affecting the others.
  ProgramMetadataImpl program;
};

TEST_F(StorageBlockQueries, CountsOverEveryBlock) {
  // Name lengths include the terminator: "StorageTen" gives 10 + 1 = 11 and the longest member
  // name, such as "B.x", gives 3 + 1 = 4. The five members are the sum over both blocks, 2 + 3,
  // while the largest number of variables is that of the fuller block, 3.
  expectCounts(program, {
      {GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, 2},
      {GL_SHADER_STORAGE_BLOCK, GL_MAX_NAME_LENGTH, 11},
      {GL_SHADER_STORAGE_BLOCK, GL_MAX_NUM_ACTIVE_VARIABLES, 3},
      {GL_BUFFER_VARIABLE, GL_ACTIVE_RESOURCES, 5},
      {GL_BUFFER_VARIABLE, GL_MAX_NAME_LENGTH, 4},
  });
  // The number of variables per block is a figure of blocks, so asking it of their members is
  // refused with an error instead of answering 0.
  int32_t value = -7;
  EXPECT_EQ(getProgramInterfaceiv(program, GL_BUFFER_VARIABLE, GL_MAX_NUM_ACTIVE_VARIABLES, value),
            ProgramQueryResult::InvalidOperation);
  // Clearing the flag leaves the block list filled. The query must still succeed and report 0, so
  // an unlinked program looks empty here instead of giving an error.
  program.linked = 0;
  EXPECT_EQ(getProgramInterfaceiv(program, GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, value),
            ProgramQueryResult::Ok);
  EXPECT_EQ(value, 0);
}

TEST_F(StorageBlockQueries, MembersAreNumberedBlockByBlock) {
  // Member 3 is found by walking the blocks: "StorageTen" takes up numbers 0 and 1, so 3 - 2 = 1
  // is the second member of "B", "B.z". The reported length leaves out the terminator, unlike the
  // 4 that GL_MAX_NAME_LENGTH gives. Index 5 equals the total and index 2 the block count, so each
  // is the first one past the end.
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
  // A name whose part before the dot is the name of a block is looked up in that block alone.
  // "B.x" is stored as member 1 of "StorageTen", yet the answer is -1 because "B" has no such
  // member. "B.z" is found at 2 + 1 = 3 and "B.w" at 2 + 2 = 4. "m0" has no dot and is still
  // found.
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
  // A mere beginning of "StorageTen" must not match. A comparison over the length of the name
  // asked for would wrongly answer 0.
  EXPECT_EQ(indexOf(GL_SHADER_STORAGE_BLOCK, "Storage"), -1);
}

TEST_F(StorageBlockQueries, BlockNamesAreCutToTheBuffer) {
  char name[8] = "unset";
  int32_t length = -1;
  // Of the 4 bytes one goes to the terminator, which leaves "Sto". The length reports the 3
  // characters written, not the 10 of the full name.
  EXPECT_EQ(getProgramResourceName(program, GL_SHADER_STORAGE_BLOCK, 0, 4, &length, name), ProgramQueryResult::Ok);
  EXPECT_STREQ(name, "Sto");
  EXPECT_EQ(length, 3);
  // A negative buffer size is an error, and the length still holds the 3 of the call before.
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
  // The inputs hang on the evaluation stage, the first one present, and the outputs on the
  // geometry stage, the last one. The evaluation stage has two separate lists, and the index of a
  // patch input continues after the ordinary varyings.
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

  // Adds a scalar float varying. A location of -1 stands for none declared, and the queries give
  // that same -1 back.
  static void add(__GLshaderVaryingList& list, const char* name, int32_t location) {
    __GLSLvariableType type;
    type.baseTypeCode = BaseTypeCode::Float;
    type.location = location;
    list.addVarying(name, type, 0, 0, kUserVaryingUsage, 0, false);
  }

  // The stage metadata holds plain pointers to these three lists. They are declared before the
  // program, so they are destroyed after it and the pointers stay valid for its whole life. Moving
  // program above them would reverse that.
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
  // "p" is entry 0 of its own list and gets index 2 + 0 = 2, behind the two varyings. "g" is not
  // found among the inputs nor "p" among the outputs, so each interface looks at its own end of
  // the pipeline.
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
    // Rows for absent names have no resource to read back. Their -1 would turn into 4294967295 in
    // the cast to uint32_t below.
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
  // The inputs end after index 2 and the outputs after index 0, so 3 and 1 are the first indices
  // past the end. The length pointer is null in both calls.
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
  // Builds the two lists of each kind that the input and output interfaces join: declared entries
  // first, built-ins after them. The metadata is handed over to the program, and tests that need
  // it again reach it through mShadersMetadata.
  void SetUp() override {
    program.linked = 1;
    auto* vertex = new ShaderMetadataImpl(kVertexStage);
    AttributeShape pos;
    pos.glType = GL_FLOAT_VEC4;
    pos.location = 0;
    vertex->attributeLocations.addEntry("pos", pos);
    // "uv" takes two slots, one per element, starting at slot 1. The flag and the element count
    // are both set: the array flag matters for the name, which is listed as "uv[0]".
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
    // The first 0 is the location: the same argument is 1 in
    // LongNamesFindTheirLocationAndComponent, and there the location query answers 1.
    program.mActualFragDataOutputs.assignFragOutput("colour", 1, false, 0, 0, -1, 4, GL_FLOAT_VEC4);
    program.setShaderMetadata(kVertexStage, vertex);
    program.setShaderMetadata(kFragmentStage, fragment);
  }

  ProgramMetadataImpl program;
};

TEST_F(EntryListQueries, BuiltInsAreNumberedAfterTheEntries) {
  // The inputs are "pos", "uv" and "gl_VertexID", the outputs "colour" and "gl_FragDepth". The
  // longest names are the built-ins, 11 + 1 = 12 and 12 + 1 = 13, so the built-ins must be part of
  // both the count and the maximum.
  expectCounts(program, {
      {GL_PROGRAM_INPUT, GL_ACTIVE_RESOURCES, 3},
      {GL_PROGRAM_INPUT, GL_MAX_NAME_LENGTH, 12},
      {GL_PROGRAM_OUTPUT, GL_ACTIVE_RESOURCES, 2},
      {GL_PROGRAM_OUTPUT, GL_MAX_NAME_LENGTH, 13},
  });
  // "uv" and "uv[0]" name the same resource. "uv[1]" is no resource of its own and has no index,
  // but it does have a location, the array's first plus one: 1 + 1 = 2.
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
    // Sixteen bytes hold the longest name, the 13 of "gl_FragDepth" with its terminator, so
    // nothing is cut. The null length pointer shows that the length is optional in a call that
    // succeeds.
    char name[16] = {};
    EXPECT_EQ(getProgramResourceName(program, GL_PROGRAM_OUTPUT, i, sizeof name, nullptr, name),
              ProgramQueryResult::Ok);
    EXPECT_STREQ(name, outputs[i]);
  }
}

TEST(NoInterfaceStage, InputsAndOutputsAreRefused) {
  // No stage metadata is set, so there is no list to search. Counting still works and gives 0, but
  // lookups by name or index are errors. In a program that does have a stage, an unknown name is
  // answered with Ok and -1 instead.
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
  // The type lists the functions compatible with it, {0, 2}, and both uniforms point to that one
  // type, so each reports two compatible subroutines. Function index 1 is left out on purpose to
  // leave a gap.
  void SetUp() override {
    program.linked = 1;
    StageSubroutineTable& table = uniformStoreOf(program).mStageSubroutines[kFragmentStage];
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
    // The array covers 2 * 3 = 6 locations from 1, so "many" is the second resource while its last
    // element lies at location 6. The tests use this to tell resource indices from locations.
    many->arraySizes = {2, 3};
    ASSERT_TRUE(table.addUniform(many));
  }

  ProgramMetadataImpl program;
};

TEST_F(SubroutineQueries, CountsNamesAndIndices) {
  // The gap at index 1 counts as a resource: the highest index is 2, which makes 3 subroutines.
  // "green" gives the name length 5 + 1 = 6. There is no vertex stage, and its maximum is then 0,
  // not an error.
  expectCounts(program, {
      {GL_FRAGMENT_SUBROUTINE, GL_ACTIVE_RESOURCES, 3},
      {GL_FRAGMENT_SUBROUTINE, GL_MAX_NAME_LENGTH, 6},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, GL_ACTIVE_RESOURCES, 2},
      // "many" is listed as "many[0]".
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, GL_MAX_NAME_LENGTH, 8},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, GL_MAX_NUM_COMPATIBLE_SUBROUTINES, 2},
      {GL_VERTEX_SUBROUTINE_UNIFORM, GL_MAX_NUM_COMPATIBLE_SUBROUTINES, 0},
  });
  // Only subroutine uniforms have compatible subroutines, so the same question put to the
  // subroutines themselves is refused.
  int32_t value = -7;
  EXPECT_EQ(getProgramInterfaceiv(program, GL_FRAGMENT_SUBROUTINE, GL_MAX_NUM_COMPATIBLE_SUBROUTINES, value),
            ProgramQueryResult::InvalidOperation);

  // The unused index 1 lies within the count and answers Ok with an empty name, while index 3 lies
  // past it and fails. Index 5 is a valid location of "many" but no resource index, so it must
  // fail as well.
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
      // The [2][3] array is one resource, named by its first element,
      // though it takes locations 1 to 6.
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, 1, ProgramQueryResult::Ok, "many[0][0]"},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, 2, ProgramQueryResult::InvalidValue, "unset"},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, 5, ProgramQueryResult::InvalidValue, "unset"},
      {GL_VERTEX_SUBROUTINE, 0, ProgramQueryResult::InvalidValue, "unset"},
  };
  for (const auto& n : names) {
    // Filled anew for every row. On an error the text must still read "unset", which shows that a
    // failed call leaves the caller's buffer as it was.
    char name[16] = "unset";
    EXPECT_EQ(getProgramResourceName(program, n.programInterface, n.index, sizeof name, nullptr, name), n.result);
    EXPECT_STREQ(name, n.name) << n.index;
  }

  // Each interface is searched on its own: "red" is a fragment subroutine, so it is found neither
  // in the vertex stage nor among the uniforms. "green" keeps its index 2 in spite of the gap
  // before it.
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
  // Locations belong to subroutine uniforms. For subroutines the interface itself is rejected,
  // hence InvalidEnum although the name "red" exists.
  EXPECT_EQ(getProgramResourceLocation(program, GL_FRAGMENT_SUBROUTINE, "red", location),
            ProgramQueryResult::InvalidEnum);
}

TEST(ArrayElementSuffix, NamesTheFirstInnermostElement) {
  // The element number is split from the innermost dimension outwards, and the innermost remainder
  // is replaced by 0. For {3, 4} and 7, 7 / 4 = 1 gives "[1][0]" and the remainder 3 is dropped.
  // For {2, 3, 4} and 23, 23 / 4 = 5 and 5 = 1 * 3 + 2, which gives "[1][2][0]".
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

TEST(ResultCodes, GlErrorsOfPartsThatReportThem) {
  // The result codes are written as numbers to pin their values, since a renumbered enum would
  // still agree with itself if names stood on both sides.
  const struct {
    uint32_t glError;
    uint32_t result;
  } cases[] = {
      {0, 0},
      {GL_INVALID_ENUM, 1},
      {GL_INVALID_VALUE, 2},
      {GL_INVALID_OPERATION, 3},
      {GL_INVALID_FRAMEBUFFER_OPERATION, 4},
      {GL_STACK_OVERFLOW, 6},
      {GL_STACK_UNDERFLOW, 7},
      // Errors without a result of their own.
      {GL_OUT_OF_MEMORY, 10},
      {GL_CONTEXT_LOST, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(programQueryResultOf(c.glError), c.result) << std::hex << c.glError;
    // Result 10 stands for several errors, here GL_OUT_OF_MEMORY and GL_CONTEXT_LOST, so it cannot
    // be turned back into one of them. The other rows must survive the way there and back.
    if (c.result != 10) {
      EXPECT_EQ(programQueryError(c.result), c.glError) << c.result;
    }
  }
}

TEST(ResourceNameRules, MalformedNames) {
  // Spaces, tabs and line ends are refused, as are empty and negative subscripts. A leading zero
  // makes "a[01]" malformed, whereas "a[0]" and "a[10]" are fine. In "a[0][01]" the leading zero
  // stands in the second subscript, and that name passes.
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

//===----------------------------------------------------------------------===//
// Resource properties
//===----------------------------------------------------------------------===//

/// A linked program with the storage blocks "Three" (std430: a
/// column-major and a row-major mat3x2 and a float, at offsets 0, 24 and
/// 48) and "Pair" (std140: a mat3x2 and a column-major dmat2x3, at 0 and
/// 32). The vertex stage references every member, the fragment stage
/// "b".
class StorageBlockProperties : public ::testing::Test {
protected:
  // One member as the fixture wants it stored. The offsets are given by hand and are not computed
  // from the members before, so the queries are expected to return them as set.
  struct Member {
    const char* name;
    uint32_t glType;
    uint8_t rowMajor;
    uint32_t offset;
  };

  void SetUp() override {
    // Layout 3 stands for std430 and 2 for std140. The data size 52 ends right after the float at
    // 48, and 96 ends after the two 32-byte columns of the matrix at 32. "Three" must come first,
    // because the tests expect its members at 0 to 2 and those of "Pair" at 3 and 4.
    program.linked = 1;
    addBlock("Three", 3, 52, {{"Three.m", GL_FLOAT_MAT3x2, 0, 0}, {"Three.r", GL_FLOAT_MAT3x2, 1, 24},
                              {"Three.f", GL_FLOAT, 0, 48}});
    addBlock("Pair", 2, 96, {{"a", GL_FLOAT_MAT3x2, 0, 0}, {"b", GL_DOUBLE_MAT2x3, 0, 32}});
    __GLSLvariableType type;
    // Adds "b" to block 1 a second time, now for the fragment stage. The name is already there, so
    // the entry is shared and not doubled: "Pair" still has two members, and "b" reports both
    // stages. The block "Pair" thereby counts as used by the fragment stage too, while "Three"
    // does not.
    ASSERT_TRUE(program.mStorageBlocks.addBufferVariable(kFragmentStage, 1, "b", {&type, GL_DOUBLE_MAT2x3, true},
                                                         {&type, GL_DOUBLE_MAT2x3, true}, 32));
  }

  // Stores a block and its members for the vertex stage. The index comes from the store, so each
  // member lands in the block just added.
  void addBlock(const char* name, uint8_t layout, uint32_t dataSize, const std::vector<Member>& members) {
    int32_t index = -1;
    ASSERT_TRUE(program.mStorageBlocks.addStorageBlock(kVertexStage, name, uint32_t(std::string(name).size()), &index,
                                                       dataSize, -1, 0));
    for (const Member& member : members) {
      // A fresh type for each member, since the row-major flag differs between members of one
      // block and must not carry over from the one before.
      __GLSLvariableType type;
      type.memoryLayout = layout;
      type.rowMajor = member.rowMajor;
      const BufferVariableShape shape{&type, member.glType, true};
      ASSERT_TRUE(program.mStorageBlocks.addBufferVariable(kVertexStage, uint32_t(index), member.name, shape, shape,
                                                           member.offset));
    }
  }

  ProgramMetadataImpl program;
};

TEST_F(StorageBlockProperties, BlocksListTheirMembersByGlobalIndex) {
  // "Pair" gives a name length of 4 + 1 = 5. The references differ between the blocks because the
  // fragment stage was added for "b" alone.
  expectProperties(program, {
      {GL_SHADER_STORAGE_BLOCK, 1, GL_NAME_LENGTH, 5},
      {GL_SHADER_STORAGE_BLOCK, 1, GL_BUFFER_BINDING, 0},
      {GL_SHADER_STORAGE_BLOCK, 1, GL_BUFFER_DATA_SIZE, 96},
      {GL_SHADER_STORAGE_BLOCK, 1, GL_NUM_ACTIVE_VARIABLES, 2},
      {GL_SHADER_STORAGE_BLOCK, 0, GL_NUM_ACTIVE_VARIABLES, 3},
      {GL_SHADER_STORAGE_BLOCK, 1, GL_REFERENCED_BY_VERTEX_SHADER, 1},
      {GL_SHADER_STORAGE_BLOCK, 1, GL_REFERENCED_BY_FRAGMENT_SHADER, 1},
      {GL_SHADER_STORAGE_BLOCK, 0, GL_REFERENCED_BY_FRAGMENT_SHADER, 0},
      {GL_SHADER_STORAGE_BLOCK, 1, GL_REFERENCED_BY_COMPUTE_SHADER, 0},
  });
  // A list property may write several values, so the length counts values and not properties. In
  // the third row 3 properties give 5 values: the count 3, the members 0, 1, 2 and the name length
  // 5 + 1 = 6. With room for 3, the name length takes one slot, the members get two, and the
  // second name length is not reached. No room at all is still Ok, with length 0.
  const struct {
    uint32_t block;
    std::vector<uint32_t> props;
    int32_t bufSize;
    std::vector<int32_t> values;
  } cases[] = {
      // "Pair" follows three members: its members are 3 and 4.
      {1, {GL_ACTIVE_VARIABLES}, 8, {3, 4}},
      {1, {GL_ACTIVE_VARIABLES}, 1, {3}},
      {0, {GL_NUM_ACTIVE_VARIABLES, GL_ACTIVE_VARIABLES, GL_NAME_LENGTH}, 8, {3, 0, 1, 2, 6}},
      // The run is cut at the room left and the walk stops there.
      {0, {GL_NAME_LENGTH, GL_ACTIVE_VARIABLES, GL_NAME_LENGTH}, 3, {6, 0, 1}},
      {0, {GL_NAME_LENGTH}, 0, {}},
  };
  for (const auto& c : cases) {
    const PropertyAnswer answer = resourceProperties(program, GL_SHADER_STORAGE_BLOCK, c.block, c.props, c.bufSize);
    EXPECT_EQ(answer.result, ProgramQueryResult::Ok);
    EXPECT_EQ(answer.length, int32_t(c.values.size()));
    // Compares just the part the query should have filled. Slots past bufSize were already checked
    // by resourceProperties.
    EXPECT_EQ(std::vector<int32_t>(answer.values.begin(), answer.values.begin() + int32_t(c.values.size())),
              c.values);
  }
}

TEST_F(StorageBlockProperties, MatrixStridesFollowTheLayout) {
  // A vec2 of floats has 8 bytes, kept as 8 in std430 and rounded up to 16 in std140. The
  // row-major matrix has rows of three floats, 12 bytes, which are aligned to 16 even in std430. A
  // column of three doubles has 24 bytes and is rounded up to 32. The plain float has no stride
  // and answers 0.
  expectProperties(program, {
      // A column of a mat3x2 is a vec2: packed in std430, padded in std140.
      {GL_BUFFER_VARIABLE, 0, GL_MATRIX_STRIDE, 8},
      // Row-major, the stride vector is a row of three.
      {GL_BUFFER_VARIABLE, 1, GL_MATRIX_STRIDE, 16},
      {GL_BUFFER_VARIABLE, 2, GL_MATRIX_STRIDE, 0},
      {GL_BUFFER_VARIABLE, 3, GL_MATRIX_STRIDE, 16},
      // A dvec3 column takes 32 bytes.
      {GL_BUFFER_VARIABLE, 4, GL_MATRIX_STRIDE, 32},
  });
}

TEST_F(StorageBlockProperties, MembersAnswerTheirFigures) {
  // The index runs over both blocks, so member 2 is the float of block 0 and member 3 is "a", the
  // first of block 1. Name lengths count the full stored name and the terminator: "Three.r" gives
  // 7 + 1 = 8 and "a" gives 2. Members that are no arrays have size 1 and stride 0.
  expectProperties(program, {
      {GL_BUFFER_VARIABLE, 3, GL_NAME_LENGTH, 2},
      {GL_BUFFER_VARIABLE, 1, GL_NAME_LENGTH, 8},
      {GL_BUFFER_VARIABLE, 3, GL_TYPE, GL_FLOAT_MAT3x2},
      {GL_BUFFER_VARIABLE, 4, GL_TYPE, GL_DOUBLE_MAT2x3},
      {GL_BUFFER_VARIABLE, 3, GL_BLOCK_INDEX, 1},
      {GL_BUFFER_VARIABLE, 2, GL_BLOCK_INDEX, 0},
      {GL_BUFFER_VARIABLE, 2, GL_OFFSET, 48},
      {GL_BUFFER_VARIABLE, 4, GL_OFFSET, 32},
      {GL_BUFFER_VARIABLE, 1, GL_IS_ROW_MAJOR, 1},
      {GL_BUFFER_VARIABLE, 0, GL_IS_ROW_MAJOR, 0},
      {GL_BUFFER_VARIABLE, 0, GL_ARRAY_SIZE, 1},
      {GL_BUFFER_VARIABLE, 0, GL_ARRAY_STRIDE, 0},
      {GL_BUFFER_VARIABLE, 0, GL_TOP_LEVEL_ARRAY_SIZE, 1},
      {GL_BUFFER_VARIABLE, 0, GL_TOP_LEVEL_ARRAY_STRIDE, 0},
      {GL_BUFFER_VARIABLE, 4, GL_REFERENCED_BY_FRAGMENT_SHADER, 1},
      {GL_BUFFER_VARIABLE, 3, GL_REFERENCED_BY_FRAGMENT_SHADER, 0},
      {GL_BUFFER_VARIABLE, 3, GL_REFERENCED_BY_VERTEX_SHADER, 1},
  });
}

TEST_F(StorageBlockProperties, AbsentResourcesAndLackedProperties) {
  for (uint32_t programInterface : {uint32_t(GL_SHADER_STORAGE_BLOCK), uint32_t(GL_BUFFER_VARIABLE)}) {
    // The first index past the end: there are 2 blocks and 3 + 2 = 5 members.
    const uint32_t past = programInterface == GL_SHADER_STORAGE_BLOCK ? 2 : 5;
    const PropertyAnswer answer = resourceProperties(program, programInterface, past, {GL_NAME_LENGTH});
    EXPECT_EQ(answer.result, ProgramQueryResult::InvalidValue);
    // An absent block or member sets the length to 0. This differs from a property that fails on
    // an existing resource, where expectFailures requires the length to stay unwritten.
    EXPECT_EQ(answer.length, 0);
    EXPECT_EQ(answer.values[0], kUnwritten);
  }
  // Two kinds of refusal are kept apart. A property that exists but does not belong to this
  // interface gives InvalidOperation, while GL_LOCATION_COMPONENT gives InvalidEnum on both of
  // these interfaces.
  expectFailures(program, GL_NAME_LENGTH, {
      {GL_SHADER_STORAGE_BLOCK, 0, GL_TYPE, ProgramQueryResult::InvalidOperation},
      {GL_SHADER_STORAGE_BLOCK, 0, GL_LOCATION, ProgramQueryResult::InvalidOperation},
      {GL_SHADER_STORAGE_BLOCK, 0, GL_IS_PER_PATCH, ProgramQueryResult::InvalidOperation},
      {GL_SHADER_STORAGE_BLOCK, 0, GL_LOCATION_COMPONENT, ProgramQueryResult::InvalidEnum},
      {GL_BUFFER_VARIABLE, 0, GL_BUFFER_BINDING, ProgramQueryResult::InvalidOperation},
      {GL_BUFFER_VARIABLE, 0, GL_ACTIVE_VARIABLES, ProgramQueryResult::InvalidOperation},
      {GL_BUFFER_VARIABLE, 0, GL_LOCATION_INDEX, ProgramQueryResult::InvalidOperation},
      {GL_BUFFER_VARIABLE, 0, GL_LOCATION_COMPONENT, ProgramQueryResult::InvalidEnum},
  });
}

TEST_F(EntryListQueries, AttributeAndFragmentOutputProperties) {
  // Input 3 and output 2 lie past the end and still answer Ok, with -1 or 0 depending on the
  // property. Storage blocks fail with InvalidValue in the same place. An array is measured with
  // its suffix, so "uv" has the length of "uv[0]", 5 + 1 = 6, while "pos" has 3 + 1 = 4. Built-ins
  // have a type and a size but location -1.
  expectProperties(program, {
      {GL_PROGRAM_INPUT, 0, GL_NAME_LENGTH, 4},
      {GL_PROGRAM_INPUT, 0, GL_TYPE, GL_FLOAT_VEC4},
      {GL_PROGRAM_INPUT, 0, GL_ARRAY_SIZE, 1},
      {GL_PROGRAM_INPUT, 0, GL_LOCATION, 0},
      {GL_PROGRAM_INPUT, 0, GL_LOCATION_COMPONENT, 0},
      {GL_PROGRAM_INPUT, 0, GL_REFERENCED_BY_VERTEX_SHADER, 1},
      {GL_PROGRAM_INPUT, 0, GL_REFERENCED_BY_FRAGMENT_SHADER, 0},
      {GL_PROGRAM_INPUT, 0, GL_IS_PER_PATCH, 0},
      {GL_PROGRAM_INPUT, 1, GL_NAME_LENGTH, 6},
      {GL_PROGRAM_INPUT, 1, GL_TYPE, GL_FLOAT_VEC2},
      {GL_PROGRAM_INPUT, 1, GL_ARRAY_SIZE, 2},
      {GL_PROGRAM_INPUT, 1, GL_LOCATION, 1},
      {GL_PROGRAM_INPUT, 2, GL_NAME_LENGTH, 12},
      {GL_PROGRAM_INPUT, 2, GL_TYPE, GL_INT},
      {GL_PROGRAM_INPUT, 2, GL_ARRAY_SIZE, 1},
      {GL_PROGRAM_INPUT, 2, GL_LOCATION, -1},
      {GL_PROGRAM_INPUT, 2, GL_REFERENCED_BY_VERTEX_SHADER, 1},
      {GL_PROGRAM_INPUT, 3, GL_TYPE, -1},
      {GL_PROGRAM_INPUT, 3, GL_ARRAY_SIZE, -1},
      {GL_PROGRAM_INPUT, 3, GL_LOCATION, -1},
      {GL_PROGRAM_INPUT, 3, GL_REFERENCED_BY_VERTEX_SHADER, 0},
      {GL_PROGRAM_OUTPUT, 0, GL_NAME_LENGTH, 7},
      {GL_PROGRAM_OUTPUT, 0, GL_TYPE, GL_FLOAT_VEC4},
      {GL_PROGRAM_OUTPUT, 0, GL_ARRAY_SIZE, 1},
      {GL_PROGRAM_OUTPUT, 0, GL_LOCATION, 0},
      {GL_PROGRAM_OUTPUT, 0, GL_LOCATION_INDEX, 0},
      {GL_PROGRAM_OUTPUT, 0, GL_REFERENCED_BY_FRAGMENT_SHADER, 1},
      {GL_PROGRAM_OUTPUT, 0, GL_REFERENCED_BY_VERTEX_SHADER, 0},
      {GL_PROGRAM_OUTPUT, 1, GL_NAME_LENGTH, 13},
      {GL_PROGRAM_OUTPUT, 1, GL_TYPE, GL_FLOAT},
      {GL_PROGRAM_OUTPUT, 1, GL_ARRAY_SIZE, 1},
      {GL_PROGRAM_OUTPUT, 1, GL_LOCATION, -1},
      {GL_PROGRAM_OUTPUT, 1, GL_LOCATION_INDEX, -1},
      {GL_PROGRAM_OUTPUT, 1, GL_REFERENCED_BY_FRAGMENT_SHADER, 1},
      {GL_PROGRAM_OUTPUT, 2, GL_NAME_LENGTH, -1},
      {GL_PROGRAM_OUTPUT, 2, GL_TYPE, -1},
      {GL_PROGRAM_OUTPUT, 2, GL_ARRAY_SIZE, 0},
      {GL_PROGRAM_OUTPUT, 2, GL_REFERENCED_BY_FRAGMENT_SHADER, 0},
  });
}

TEST_F(EntryListQueries, ThePropertyLoopsRoomFailuresAndLength) {
  expectFailures(program, GL_TYPE, {
      {GL_PROGRAM_INPUT, 0, GL_OFFSET, ProgramQueryResult::InvalidOperation},
      {GL_PROGRAM_INPUT, 0, GL_ACTIVE_VARIABLES, ProgramQueryResult::InvalidOperation},
      {GL_PROGRAM_INPUT, 0, GL_LOCATION_INDEX, ProgramQueryResult::InvalidOperation},
      {GL_PROGRAM_INPUT, 0, GL_TRANSFORM_FEEDBACK_BUFFER_INDEX, ProgramQueryResult::InvalidEnum},
      {GL_PROGRAM_INPUT, 0, GL_TEXTURE_2D, ProgramQueryResult::InvalidEnum},
      {GL_PROGRAM_OUTPUT, 0, GL_TOP_LEVEL_ARRAY_SIZE, ProgramQueryResult::InvalidOperation},
      {GL_PROGRAM_OUTPUT, 0, GL_COMPATIBLE_SUBROUTINES, ProgramQueryResult::InvalidOperation},
  });
  // An empty property list is treated differently by the two interfaces: an error for inputs, Ok
  // with length 0 for outputs. With room for one of two properties the call succeeds and reports
  // the one value written. The errors in this table leave the length unwritten.
  const struct {
    const char* what;
    uint32_t programInterface;
    std::vector<uint32_t> props;
    int32_t bufSize;
    uint32_t result;
    int32_t length;
    std::vector<int32_t> values;
  } cases[] = {
      {"bufSize 1 of two", GL_PROGRAM_INPUT, {GL_TYPE, GL_ARRAY_SIZE}, 1, 0, 1, {GL_FLOAT_VEC4}},
      {"both", GL_PROGRAM_INPUT, {GL_TYPE, GL_ARRAY_SIZE}, 8, 0, 2, {GL_FLOAT_VEC4, 1}},
      {"no room", GL_PROGRAM_INPUT, {GL_TYPE}, 0, 0, 0, {}},
      {"no input properties", GL_PROGRAM_INPUT, {}, 8, ProgramQueryResult::InvalidValue, kUnwritten, {}},
      {"no output properties", GL_PROGRAM_OUTPUT, {}, 8, 0, 0, {}},
      {"a negative buffer size", GL_PROGRAM_OUTPUT, {GL_TYPE}, -1, ProgramQueryResult::InvalidValue, kUnwritten,
       {}},
      {"no interface", GL_TEXTURE_2D, {GL_TYPE}, 8, ProgramQueryResult::InvalidEnum, kUnwritten, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PropertyAnswer answer = resourceProperties(program, c.programInterface, 0, c.props, c.bufSize);
    EXPECT_EQ(answer.result, c.result);
    EXPECT_EQ(answer.length, c.length);
    const size_t written = c.values.size();
    EXPECT_EQ(std::vector<int32_t>(answer.values.begin(), answer.values.begin() + int32_t(written)), c.values);
    // Looks at the slot right behind the last expected value, which lies inside the buffer and is
    // not covered by resourceProperties. With a size of 0 or less that helper has already checked
    // every slot.
    if (c.bufSize > 0) {
      EXPECT_EQ(answer.values[written], kUnwritten);
    }
  }
  // Done last because it changes the program for the rest of the test. Output 0 still exists in
  // the list, but an unlinked program answers as if it were absent.
  program.linked = 0;
  EXPECT_EQ(resourceProperties(program, GL_PROGRAM_OUTPUT, 0, {GL_TYPE}).result, ProgramQueryResult::InvalidValue);
}

TEST_F(EntryListQueries, LongNamesFindTheirLocationAndComponent) {
  // The location, the component and the first slot are three different numbers, so an answer taken
  // from the wrong field would show. The location query must give 5, not the slot 3.
  AttributeShape shape;
  shape.glType = GL_FLOAT;
  shape.location = 5;
  shape.component = 2;
  shape.firstSlot = 3;
  // The name must be kept whole: 200 + 1 = 201 for the input and 150 + 1 = 151 for the output. A
  // name cut to a fixed buffer on the way would fail on its length or not be found again when its
  // location is looked up.
  const std::string input(200, 'i');
  // The new attribute takes index 2, behind "pos" and "uv", and moves "gl_VertexID" from 2 to 3.
  // In the same way the new fragment output takes index 1 from "gl_FragDepth".
  program.mShadersMetadata[kVertexStage]->attributeLocations.addEntry(input, shape);
  const std::string output(150, 'o');
  program.mActualFragDataOutputs.assignFragOutput(output, 1, false, 1, 0, -1, 1, GL_FLOAT);
  expectProperties(program, {
      {GL_PROGRAM_INPUT, 2, GL_NAME_LENGTH, 201},
      {GL_PROGRAM_INPUT, 2, GL_LOCATION, 5},
      {GL_PROGRAM_INPUT, 2, GL_LOCATION_COMPONENT, 2},
      {GL_PROGRAM_OUTPUT, 1, GL_NAME_LENGTH, 151},
      {GL_PROGRAM_OUTPUT, 1, GL_LOCATION, 1},
      {GL_PROGRAM_OUTPUT, 1, GL_LOCATION_INDEX, 0},
  });
}

TEST_F(StageVaryingQueries, PatchInputsAndTheLastStagesOutputs) {
  // Changes the list after SetUp has attached it. The query sees the change because the stage
  // metadata points at the fixture's own list.
  inputs.varyings[1].type.component = 2;
  expectProperties(program, {
      {GL_PROGRAM_INPUT, 0, GL_NAME_LENGTH, 2},
      {GL_PROGRAM_INPUT, 0, GL_TYPE, GL_FLOAT},
      {GL_PROGRAM_INPUT, 0, GL_ARRAY_SIZE, 1},
      {GL_PROGRAM_INPUT, 3, GL_NAME_LENGTH, -1},
      {GL_PROGRAM_INPUT, 3, GL_TYPE, -1},
      {GL_PROGRAM_INPUT, 0, GL_IS_PER_PATCH, 0},
      {GL_PROGRAM_INPUT, 2, GL_IS_PER_PATCH, 1},
      {GL_PROGRAM_INPUT, 3, GL_IS_PER_PATCH, 0},
      {GL_PROGRAM_INPUT, 0, GL_REFERENCED_BY_TESS_EVALUATION_SHADER, 1},
      {GL_PROGRAM_INPUT, 2, GL_REFERENCED_BY_TESS_EVALUATION_SHADER, 1},
      {GL_PROGRAM_INPUT, 3, GL_REFERENCED_BY_TESS_EVALUATION_SHADER, 0},
      {GL_PROGRAM_INPUT, 0, GL_REFERENCED_BY_GEOMETRY_SHADER, 0},
      {GL_PROGRAM_INPUT, 2, GL_LOCATION, 5},
      {GL_PROGRAM_INPUT, 1, GL_LOCATION_COMPONENT, 2},
      // Declared without a component.
      {GL_PROGRAM_INPUT, 0, GL_LOCATION_COMPONENT, 0},
      {GL_PROGRAM_OUTPUT, 0, GL_REFERENCED_BY_GEOMETRY_SHADER, 1},
      {GL_PROGRAM_OUTPUT, 0, GL_REFERENCED_BY_TESS_EVALUATION_SHADER, 0},
      {GL_PROGRAM_OUTPUT, 0, GL_LOCATION, 3},
      {GL_PROGRAM_OUTPUT, 0, GL_LOCATION_INDEX, -1},
      {GL_PROGRAM_OUTPUT, 0, GL_IS_PER_PATCH, 0},
      {GL_PROGRAM_OUTPUT, 1, GL_ARRAY_SIZE, -1},
  });
  // The location index is written as -1 in every row, on success as on failure. "g" is a valid
  // output, but the last stage is a geometry stage, so it has none. An input interface is rejected
  // as an enum, and a malformed name as a value.
  const struct {
    uint32_t programInterface;
    const char* name;
    uint32_t result;
  } cases[] = {
      {GL_PROGRAM_OUTPUT, "g", ProgramQueryResult::Ok},
      {GL_PROGRAM_OUTPUT, "missing", ProgramQueryResult::Ok},
      {GL_PROGRAM_INPUT, "a", ProgramQueryResult::InvalidEnum},
      {GL_PROGRAM_OUTPUT, "g b", ProgramQueryResult::InvalidValue},
      {GL_PROGRAM_OUTPUT, "g[01]", ProgramQueryResult::InvalidValue},
  };
  for (const auto& c : cases) {
    int32_t index = -7;
    EXPECT_EQ(getProgramResourceLocationIndex(program, c.programInterface, c.name, index), c.result) << c.name;
    EXPECT_EQ(index, -1) << c.name;
  }
}

TEST(TessellationProperties, PerVertexInputsAndPatchOutputs) {
  // The lists are declared before the program, whose metadata points to them. Locals are destroyed
  // in reverse order, so the lists outlive it.
  __GLshaderVaryingList inputs;
  __GLshaderVaryingList outputs;
  __GLshaderVaryingList patchOutputs;
  // Marked as per-vertex, with no element count of its own. The same type is used for an input and
  // an output, and the two answers differ: 32 for the input "v" and 1 for the output "o".
  __GLSLvariableType implicitArray;
  implicitArray.baseTypeCode = BaseTypeCode::Float;
  implicitArray.perVertexArray = 1;
  inputs.addVarying("v", implicitArray, 0, 0, kUserVaryingUsage, 0, false);
  // A size written in the type wins over the patch size, so "w" reports its 4. The same type is
  // used for the patch output, which also reports 4.
  __GLSLvariableType sized;
  sized.baseTypeCode = BaseTypeCode::Float;
  sized.arrayElementCount = 4;
  inputs.addVarying("w", sized, 0, 0, kUserVaryingUsage, 0, false);
  outputs.addVarying("o", implicitArray, 0, 0, kUserVaryingUsage, 0, false);
  patchOutputs.addVarying("p", sized, 0, 0, kUserVaryingUsage, 0, false);
  ProgramMetadataImpl program;
  program.linked = 1;
  // The control stage is the sole stage and so serves both ends. Its patch output "p" follows the
  // one ordinary output and gets index 1.
  auto* control = new ShaderMetadataImpl(kTessControlStage);
  control->inputVaryingList = &inputs;
  control->varyingList = &outputs;
  control->patchOutputList = &patchOutputs;
  program.setShaderMetadata(kTessControlStage, control);
  expectProperties(program, {
      // An implicitly sized per-vertex input reports the largest patch.
      {GL_PROGRAM_INPUT, 0, GL_ARRAY_SIZE, 32},
      {GL_PROGRAM_INPUT, 1, GL_ARRAY_SIZE, 4},
      {GL_PROGRAM_OUTPUT, 0, GL_ARRAY_SIZE, 1},
      {GL_PROGRAM_OUTPUT, 1, GL_ARRAY_SIZE, 4},
      {GL_PROGRAM_OUTPUT, 0, GL_IS_PER_PATCH, 0},
      {GL_PROGRAM_OUTPUT, 1, GL_IS_PER_PATCH, 1},
      {GL_PROGRAM_OUTPUT, 1, GL_REFERENCED_BY_TESS_CONTROL_SHADER, 1},
      {GL_PROGRAM_INPUT, 1, GL_REFERENCED_BY_TESS_CONTROL_SHADER, 1},
  });
  // The driver's own control stage has no patch outputs of the program.
  program.hasDefaultTessControl = 1;
  // The same index answered 1 before the flag was set. The list is still attached, so the flag
  // alone makes the query ignore it.
  expectProperties(program, {{GL_PROGRAM_OUTPUT, 1, GL_IS_PER_PATCH, 0}});
}

TEST(NoInterfaceStage, PropertiesWithoutAStage) {
  ProgramMetadataImpl program;
  program.linked = 1;
  // These properties succeed without any stage: -1 for the type and the array size, 0 for the
  // yes-or-no properties. The table below holds those that fail, and which error they give depends
  // on both the interface and the property.
  expectProperties(program, {
      {GL_PROGRAM_INPUT, 0, GL_TYPE, -1},
      {GL_PROGRAM_INPUT, 0, GL_ARRAY_SIZE, -1},
      {GL_PROGRAM_INPUT, 0, GL_REFERENCED_BY_VERTEX_SHADER, 0},
      {GL_PROGRAM_OUTPUT, 0, GL_TYPE, -1},
      {GL_PROGRAM_OUTPUT, 0, GL_IS_PER_PATCH, 0},
  });
  const struct {
    uint32_t programInterface;
    uint32_t prop;
    uint32_t result;
  } cases[] = {
      {GL_PROGRAM_INPUT, GL_NAME_LENGTH, ProgramQueryResult::InvalidOperation},
      {GL_PROGRAM_INPUT, GL_LOCATION, ProgramQueryResult::InvalidValue},
      {GL_PROGRAM_OUTPUT, GL_LOCATION_COMPONENT, ProgramQueryResult::InvalidValue},
      {GL_PROGRAM_OUTPUT, GL_LOCATION_INDEX, ProgramQueryResult::InvalidOperation},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resourceProperties(program, c.programInterface, 0, {c.prop}).result, c.result) << std::hex << c.prop;
  int32_t index = -7;
  EXPECT_EQ(getProgramResourceLocationIndex(program, GL_PROGRAM_OUTPUT, "a", index),
            ProgramQueryResult::InvalidOperation);
  // The answer is set to -1 even though the call fails, so a caller never reads back its own start
  // value.
  EXPECT_EQ(index, -1);
}

TEST_F(SubroutineQueries, SubroutineAndSubroutineUniformProperties) {
  // Leaves location 7 empty and sets no type. The uniform becomes resource 2 although its location
  // is 8, and without a type it has no compatible subroutines.
  auto* late = new __GLSubroutineUniform;
  late->name = "late";
  late->location = 8;
  ASSERT_TRUE(uniformStoreOf(program).mStageSubroutines[kFragmentStage].addUniform(late));
  // Subroutine 1 is the gap and 9 lies past the end, and both answer a name length of 0 with Ok.
  // "many[0][0]" has 10 + 1 = 11 characters with the terminator. The array size of the [2][3]
  // uniform is its innermost dimension, 3, not the 6 elements in total.
  expectProperties(program, {
      {GL_FRAGMENT_SUBROUTINE, 0, GL_NAME_LENGTH, 4},
      {GL_FRAGMENT_SUBROUTINE, 1, GL_NAME_LENGTH, 0},
      {GL_FRAGMENT_SUBROUTINE, 2, GL_NAME_LENGTH, 6},
      {GL_FRAGMENT_SUBROUTINE, 9, GL_NAME_LENGTH, 0},
      // Resources pick (location 0), many[0][0] (1 to 6) and late (8).
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, 0, GL_NAME_LENGTH, 5},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, 1, GL_NAME_LENGTH, 11},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, 0, GL_ARRAY_SIZE, 1},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, 1, GL_ARRAY_SIZE, 3},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, 0, GL_LOCATION, 0},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, 1, GL_LOCATION, 1},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, 2, GL_LOCATION, 8},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, 0, GL_NUM_COMPATIBLE_SUBROUTINES, 2},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, 2, GL_NUM_COMPATIBLE_SUBROUTINES, 0},
  });
  expectCounts(program, {{GL_FRAGMENT_SUBROUTINE_UNIFORM, GL_ACTIVE_RESOURCES, 3}});
  // The compatible subroutines 0 and 2 come first and the location 1 follows directly behind them,
  // which makes 3 values from 2 properties. With room for a single value, just the 0 is written
  // and the location is not reached.
  const PropertyAnswer all = resourceProperties(program, GL_FRAGMENT_SUBROUTINE_UNIFORM, 1,
                                                {GL_COMPATIBLE_SUBROUTINES, GL_LOCATION});
  EXPECT_EQ(all.length, 3);
  EXPECT_EQ(std::vector<int32_t>(all.values.begin(), all.values.begin() + 3), (std::vector<int32_t>{0, 2, 1}));
  const PropertyAnswer cut = resourceProperties(program, GL_FRAGMENT_SUBROUTINE_UNIFORM, 1,
                                                {GL_COMPATIBLE_SUBROUTINES, GL_LOCATION}, 1);
  EXPECT_EQ(cut.length, 1);
  EXPECT_EQ(cut.values[0], 0);

  const struct {
    uint32_t index;
    uint32_t prop;
    uint32_t result;
  } absent[] = {
      // Past the three uniforms, though locations 3 and 8 are taken.
      {3, GL_LOCATION, ProgramQueryResult::InvalidValue},
      {3, GL_NAME_LENGTH, ProgramQueryResult::InvalidValue},
      {3, GL_ARRAY_SIZE, ProgramQueryResult::InvalidValue},
      {3, GL_NUM_COMPATIBLE_SUBROUTINES, ProgramQueryResult::InvalidValue},
      {8, GL_LOCATION, ProgramQueryResult::InvalidValue},
  };
  for (const auto& a : absent)
    EXPECT_EQ(resourceProperties(program, GL_FRAGMENT_SUBROUTINE_UNIFORM, a.index, {a.prop}).result, a.result)
        << a.index << " " << std::hex << a.prop;
  expectFailures(program, GL_NAME_LENGTH, {
      {GL_FRAGMENT_SUBROUTINE, 0, GL_TYPE, ProgramQueryResult::InvalidOperation},
      {GL_FRAGMENT_SUBROUTINE, 0, GL_COMPATIBLE_SUBROUTINES, ProgramQueryResult::InvalidOperation},
      {GL_FRAGMENT_SUBROUTINE, 0, GL_LOCATION_COMPONENT, ProgramQueryResult::InvalidEnum},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, 0, GL_TYPE, ProgramQueryResult::InvalidOperation},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, 0, GL_REFERENCED_BY_FRAGMENT_SHADER, ProgramQueryResult::InvalidOperation},
      {GL_FRAGMENT_SUBROUTINE_UNIFORM, 0, GL_LOCATION_COMPONENT, ProgramQueryResult::InvalidEnum},
  });
}

/// A linked program whose uniform store has the block "Lights" (binding 3,
/// 80 bytes, five active uniforms 0 to 4, used by the fragment stage) and
/// one atomic-counter buffer (binding 2, 8 bytes, counters 4 and 5, used
/// by the fragment stage).
class BlockAndCounterBufferProperties : public ::testing::Test {
protected:
  // Fills the uniform store directly, in place of a link. The counts beside the lists have to
  // agree with them by hand: one block in slot 0 goes with a block count of 1, and two counter
  // indices go with an active count of 2.
  void SetUp() override {
    program.linked = 1;
    ProgramUniformsImpl& store = uniformStoreOf(program);
    auto* block = new __GLuniformBlock;
    block->name = "Lights";
    // Counted without the terminator. The name-length query adds it and answers 7.
    block->nameLength = 6;
    block->binding = 3;
    block->dataSize = 80;
    block->activeUniformIndices = {0, 1, 2, 3, 4};
    // Blocks and counter buffers record their stages differently. A block has one bit per stage in
    // its own mask, while a counter buffer is marked in a table of the store, by stage and then by
    // buffer.
    block->stageMask = 1u << kFragmentStage;
    store.mUniformBlocks[0] = block;
    store.mUniformBlockCount = 1;
    AtomicCounterBuffer buffer;
    buffer.binding = 2;
    buffer.dataSize = 8;
    buffer.activeCounterCount = 2;
    buffer.activeUniformIndices = {4, 5};
    store.mAtomicCounterBuffers.push_back(buffer);
    store.mStageAtomicBufferSets[kFragmentStage][0] = 1;
  }

  ProgramMetadataImpl program;
};

TEST_F(BlockAndCounterBufferProperties, ValuesMembersAndAbsentIndices) {
  expectProperties(program, {
      {GL_UNIFORM_BLOCK, 0, GL_NAME_LENGTH, 7},
      {GL_UNIFORM_BLOCK, 0, GL_BUFFER_BINDING, 3},
      {GL_UNIFORM_BLOCK, 0, GL_BUFFER_DATA_SIZE, 80},
      {GL_UNIFORM_BLOCK, 0, GL_NUM_ACTIVE_VARIABLES, 5},
      {GL_UNIFORM_BLOCK, 0, GL_REFERENCED_BY_FRAGMENT_SHADER, 1},
      {GL_UNIFORM_BLOCK, 0, GL_REFERENCED_BY_VERTEX_SHADER, 0},
      {GL_ATOMIC_COUNTER_BUFFER, 0, GL_BUFFER_BINDING, 2},
      {GL_ATOMIC_COUNTER_BUFFER, 0, GL_BUFFER_DATA_SIZE, 8},
      {GL_ATOMIC_COUNTER_BUFFER, 0, GL_NUM_ACTIVE_VARIABLES, 2},
      {GL_ATOMIC_COUNTER_BUFFER, 0, GL_REFERENCED_BY_FRAGMENT_SHADER, 1},
      {GL_ATOMIC_COUNTER_BUFFER, 0, GL_REFERENCED_BY_COMPUTE_SHADER, 0},
  });
  // Lists longer than the room are cut, not refused: five members with room for 3 give 0, 1, 2 and
  // a length of 3. The counter buffer answers its uniform indices 4 and 5, not positions counted
  // from 0.
  const struct {
    uint32_t programInterface;
    int32_t bufSize;
    std::vector<int32_t> values;
  } members[] = {
      {GL_UNIFORM_BLOCK, 3, {0, 1, 2}},
      {GL_UNIFORM_BLOCK, 8, {0, 1, 2, 3, 4}},
      {GL_ATOMIC_COUNTER_BUFFER, 8, {4, 5}},
  };
  for (const auto& m : members) {
    const PropertyAnswer answer = resourceProperties(program, m.programInterface, 0, {GL_ACTIVE_VARIABLES}, m.bufSize);
    EXPECT_EQ(answer.result, ProgramQueryResult::Ok);
    EXPECT_EQ(answer.length, int32_t(m.values.size()));
    EXPECT_EQ(std::vector<int32_t>(answer.values.begin(), answer.values.begin() + int32_t(m.values.size())),
              m.values);
  }
  // Index 1 is the first past the end for both interfaces. A single value and a list are both
  // tried, since neither may write anything for an absent resource.
  for (uint32_t prop : {uint32_t(GL_BUFFER_BINDING), uint32_t(GL_ACTIVE_VARIABLES)}) {
    for (uint32_t programInterface : {uint32_t(GL_UNIFORM_BLOCK), uint32_t(GL_ATOMIC_COUNTER_BUFFER)}) {
      const PropertyAnswer answer = resourceProperties(program, programInterface, 1, {prop});
      EXPECT_EQ(answer.result, ProgramQueryResult::InvalidValue) << std::hex << programInterface << " " << prop;
      EXPECT_EQ(answer.values[0], kUnwritten);
    }
  }
  // The leading property is the binding, not the name length as in other tests, because counter
  // buffers have no name and refuse GL_NAME_LENGTH.
  expectFailures(program, GL_BUFFER_BINDING, {
      {GL_UNIFORM_BLOCK, 0, GL_TYPE, ProgramQueryResult::InvalidOperation},
      {GL_UNIFORM_BLOCK, 0, GL_LOCATION_INDEX, ProgramQueryResult::InvalidOperation},
      {GL_UNIFORM_BLOCK, 0, GL_LOCATION_COMPONENT, ProgramQueryResult::InvalidEnum},
      {GL_ATOMIC_COUNTER_BUFFER, 0, GL_NAME_LENGTH, ProgramQueryResult::InvalidOperation},
      {GL_ATOMIC_COUNTER_BUFFER, 0, GL_IS_PER_PATCH, ProgramQueryResult::InvalidOperation},
  });
}

/// Captures "d" (a dvec2[3]: six halves), three skipped components, the
/// next buffer and "f" (a float), resolved against the last stage's
/// outputs.
TEST(CapturedVaryingProperties, DoublesSkipsAndTheNextBuffer) {
  __GLshaderVaryingList outputs;
  __GLSLvariableType doubles;
  // Doubles are stored as halves, so the dvec2[3] has 3 * 2 = 6 elements here. The query must turn
  // this back into an array of 3 of type GL_DOUBLE_VEC2, not 6 of something smaller.
  doubles.baseTypeCode = BaseTypeCode::DoubleHalves;
  doubles.rows = 2;
  doubles.arrayElementCount = 6;
  doubles.ownDimensions = makeDimensionList({3});
  outputs.addVarying("d", doubles, 0, 0, kUserVaryingUsage, 0, false);
  __GLSLvariableType single;
  single.baseTypeCode = BaseTypeCode::Float;
  outputs.addVarying("f", single, 0, 0, kUserVaryingUsage, 0, false);
  ProgramMetadataImpl program;
  program.linked = 1;
  program.xfbVaryings = new XfbVaryingList;
  // The special names are captures with an index of their own, so "f" is number 3. The count
  // passed below must equal the length of this array.
  const char* names[] = {"d", "gl_SkipComponents3", "gl_NextBuffer", "f"};
  ASSERT_EQ(program.xfbVaryings->setVaryings(true, 4, names, kXfbInterleavedAttribs), 0u);
  // Has to come after both outputs were added and after the names were set, because it looks the
  // captured names up in that list.
  ASSERT_TRUE(program.xfbVaryings->resolve(outputs));
  // A skip reports the number of components skipped as its size, 3, with type 0 and no offset or
  // buffer. "gl_SkipComponents3" has 18 + 1 = 19 characters. The next-buffer mark has size 0, and
  // it makes "f" start again at offset 0 in buffer 1.
  expectProperties(program, {
      {GL_TRANSFORM_FEEDBACK_VARYING, 0, GL_ARRAY_SIZE, 3},
      {GL_TRANSFORM_FEEDBACK_VARYING, 0, GL_TYPE, GL_DOUBLE_VEC2},
      {GL_TRANSFORM_FEEDBACK_VARYING, 0, GL_NAME_LENGTH, 2},
      {GL_TRANSFORM_FEEDBACK_VARYING, 0, GL_OFFSET, 0},
      {GL_TRANSFORM_FEEDBACK_VARYING, 0, GL_TRANSFORM_FEEDBACK_BUFFER_INDEX, 0},
      {GL_TRANSFORM_FEEDBACK_VARYING, 1, GL_ARRAY_SIZE, 3},
      {GL_TRANSFORM_FEEDBACK_VARYING, 1, GL_TYPE, 0},
      {GL_TRANSFORM_FEEDBACK_VARYING, 1, GL_NAME_LENGTH, 19},
      {GL_TRANSFORM_FEEDBACK_VARYING, 1, GL_OFFSET, -1},
      {GL_TRANSFORM_FEEDBACK_VARYING, 1, GL_TRANSFORM_FEEDBACK_BUFFER_INDEX, -1},
      {GL_TRANSFORM_FEEDBACK_VARYING, 2, GL_ARRAY_SIZE, 0},
      {GL_TRANSFORM_FEEDBACK_VARYING, 2, GL_TYPE, 0},
      {GL_TRANSFORM_FEEDBACK_VARYING, 3, GL_ARRAY_SIZE, 1},
      {GL_TRANSFORM_FEEDBACK_VARYING, 3, GL_TYPE, GL_FLOAT},
      {GL_TRANSFORM_FEEDBACK_VARYING, 3, GL_OFFSET, 0},
      {GL_TRANSFORM_FEEDBACK_VARYING, 3, GL_TRANSFORM_FEEDBACK_BUFFER_INDEX, 1},
      {GL_TRANSFORM_FEEDBACK_BUFFER, 1, GL_BUFFER_BINDING, 1},
  });
  // Past the four captures there is no name to measure.
  for (uint32_t prop : {uint32_t(GL_NAME_LENGTH), uint32_t(GL_TYPE), uint32_t(GL_OFFSET)}) {
    EXPECT_EQ(resourceProperties(program, GL_TRANSFORM_FEEDBACK_VARYING, 4, {prop}).result,
              ProgramQueryResult::InvalidValue)
        << std::hex << prop;
  }
  // Buffers 0 and 1 are in use, so 2 is the first absent one. For buffers that is
  // InvalidOperation, while an absent varying gives InvalidValue.
  EXPECT_EQ(resourceProperties(program, GL_TRANSFORM_FEEDBACK_BUFFER, 2, {GL_BUFFER_BINDING}).result,
            ProgramQueryResult::InvalidOperation);
  expectFailures(program, GL_NAME_LENGTH, {
      {GL_TRANSFORM_FEEDBACK_VARYING, 0, GL_BLOCK_INDEX, ProgramQueryResult::InvalidOperation},
      {GL_TRANSFORM_FEEDBACK_VARYING, 0, GL_LOCATION, ProgramQueryResult::InvalidOperation},
      {GL_TRANSFORM_FEEDBACK_VARYING, 0, GL_BUFFER_BINDING, ProgramQueryResult::InvalidOperation},
      {GL_TRANSFORM_FEEDBACK_VARYING, 0, GL_LOCATION_COMPONENT, ProgramQueryResult::InvalidEnum},
  });
}

TEST(CapturedVaryingProperties, WithoutAList) {
  ProgramMetadataImpl program;
  program.linked = 1;
  // With no capture list set, index 0 still answers Ok: a name length of 1, type 0 and -1 for the
  // rest. This differs from a program that has a list, where an index past its end fails. The
  // buffer query does fail without a list.
  expectProperties(program, {
      {GL_TRANSFORM_FEEDBACK_VARYING, 0, GL_NAME_LENGTH, 1},
      {GL_TRANSFORM_FEEDBACK_VARYING, 0, GL_TYPE, 0},
      {GL_TRANSFORM_FEEDBACK_VARYING, 0, GL_ARRAY_SIZE, -1},
      {GL_TRANSFORM_FEEDBACK_VARYING, 0, GL_OFFSET, -1},
      {GL_TRANSFORM_FEEDBACK_VARYING, 0, GL_TRANSFORM_FEEDBACK_BUFFER_INDEX, -1},
  });
  EXPECT_EQ(resourceProperties(program, GL_TRANSFORM_FEEDBACK_BUFFER, 0, {GL_BUFFER_BINDING}).result,
            ProgramQueryResult::InvalidOperation);
}

} // namespace
} // namespace qa
