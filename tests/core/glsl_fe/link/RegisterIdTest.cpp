// Register ids over the whole 32-bit space, the lookup of records by id, the
// used flag, and the element count along a record's chain of parents.
#include "core/glsl_fe/program_metadata/RegisterId.h"
#include "core/glsl_fe/program_metadata/RegisterRecord.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

// Pins the id to category and index mapping with the first and last id of nearly every range, so a
// boundary shifted by one shows up on one side or the other. The index is the id minus the first
// id of its range: 144 is in the range that starts at 17, giving index 127, and 145 starts the
// next category at index 0.
TEST(RegisterId, DecodesEveryBoundary) {
  struct Case {
    RegisterId id;
    // 16 stands for an id that belongs to no category, and its index is then 0. That holds for id
    // 0 and for the whole gap from 8639 to 0x0FFFFFFF.
    uint8_t category;
    uint32_t index;
  } cases[] = {
      {0, 16, 0},           {1, 6, 0},           {16, 6, 15},         {17, 2, 0},          {144, 2, 127},
      {145, 3, 0},          {272, 3, 127},       {273, 4, 0},         {336, 4, 63},        {337, 5, 0},
      {400, 5, 63},         {401, 12, 0},        {405, 12, 4},        {406, 8, 0},         {414, 8, 8},
      {415, 15, 0},         {446, 15, 31},       {447, 14, 0},        {8638, 14, 8191},    {8639, 16, 0},
      {0x0FFFFFFF, 16, 0},  {0x10000000, 0, 0},  {0x1FFFFFFF, 0, 0x0FFFFFFF},             {0x20000000, 1, 0},
      {0x2FFFFFFF, 1, 0x0FFFFFFF},               {0x30000000, 7, 0},  {0x3FFFFFFF, 7, 0x0FFFFFFF},
      {0x40000000, 10, 0},  {0x4FFFFFFF, 10, 0x0FFFFFFF},             {0x50000000, 13, 0},
      {0x5FFFFFFF, 13, 0x0FFFFFFF},              {0x60000000, 11, 0}, {0x6FFFFFFF, 11, 0x0FFFFFFF},
      {0x70000000, 9, 0},   {0xFFFFFFFF, 9, 0x8FFFFFFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    DecodedRegisterId decoded = decodeRegisterId(c.id);
    EXPECT_EQ(uint32_t(decoded.category), c.category);
    EXPECT_EQ(decoded.index, c.index);
  }
}

// The small ranges lie back to back, so each base plus its capacity is the next base: 401 + 5 =
// 406, 406 + 9 = 415, 415 + 32 = 447. Changing one capacity therefore moves the bases after it.
// The opaque range ends exactly at 2^32, so its base plus capacity wraps to 0 in 32 bits.
TEST(RegisterId, RangesBoundTheContainers) {
  struct Case {
    RegisterCategory category;
    RegisterId base;
    uint32_t capacity;
  } cases[] = {
      {RegisterCategory::Attribute, 1, 16},          {RegisterCategory::Input, 17, 128},
      {RegisterCategory::Output, 145, 128},          {RegisterCategory::PatchInput, 273, 64},
      {RegisterCategory::PatchOutput, 337, 64},      {RegisterCategory::SystemValueInput, 401, 5},
      {RegisterCategory::FragmentOutput, 406, 9},    {RegisterCategory::FragmentIntermediate, 415, 32},
      {RegisterCategory::SharedVariable, 447, 8192}, {RegisterCategory::Uniform, 0x20000000, 0x10000000},
      {RegisterCategory::Opaque, 0x70000000, 0x90000000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.category));
    EXPECT_EQ(registerIdBase(c.category), c.base);
    EXPECT_EQ(registerIdCapacity(c.category), c.capacity);
  }
}

RegManagerSetup emptySetup() { return RegManagerSetup(); }

// Sets just the fields the element count tests vary; the others, such as rowMajor, keep their
// defaults. A parent of 0 means no parent, as id 0 decodes to no category.
__GLSLvariableType typeOf(int16_t base, uint32_t rows, uint32_t columns, uint32_t elements, RegisterId parent) {
  __GLSLvariableType type;
  type.baseTypeCode = base;
  type.rows = rows;
  type.columns = columns;
  type.arrayElementCount = elements;
  type.parentRegisterId = parent;
  return type;
}

// A manager holding one record in every container, each marked with its
// category so a lookup shows which container it came from.
class OneOfEach : public ::testing::Test {
protected:
  // With a single record per container, the base id of a category finds its record and base + 1
  // must miss. A second record in a container would break the misses expected below.
  OneOfEach() : manager(emptySetup()) {
    __GLSLvariableType type;
    manager.bufferVariables.emplace_back(type, RegisterCategory::BufferVariable);
    manager.uniforms.emplace_back();
    // The uniform is default-constructed, without a category argument, so its mark has to be set
    // by hand.
    manager.uniforms.back().category = uint8_t(RegisterCategory::Uniform);
    manager.inputVariables.emplace_back("in0", type, RegisterCategory::Input, 0);
    manager.outputVariables.emplace_back("out0", type, RegisterCategory::Output, 0);
    manager.patchInputs.emplace_back("pin0", type, RegisterCategory::PatchInput, 0);
    manager.patchOutputs.emplace_back("pout0", type, RegisterCategory::PatchOutput, 0);
    manager.attributes.emplace_back(type, RegisterCategory::Attribute);
    manager.temporaries.emplace_back(type, RegisterCategory::Temporary);
    manager.fragmentOutputs.emplace_back(type, RegisterCategory::FragmentOutput);
    manager.structures.emplace_back(type, RegisterCategory::Structure);
    manager.systemValueInputs.emplace_back(type, RegisterCategory::SystemValueInput);
    manager.blocks.emplace_back(type, RegisterCategory::Block);
    manager.sharedVariables.emplace_back(type, RegisterCategory::SharedVariable);
    manager.fragmentIntermediates.emplace_back(type, RegisterCategory::FragmentIntermediate);
  }

  // A vertex manager also holds the fragment and patch records here, and the tests expect them to
  // be found by id regardless of stage.
  VertexRegManager manager;
};

TEST_F(OneOfEach, FindRegisterByCategoryAndIndex) {
  struct Case {
    RegisterId id;
    int category; // -1: no record
  } cases[] = {
      {0x10000000, 0}, {0x10000001, -1}, {0x20000000, 1}, {0x20000001, -1}, {17, 2},  {18, -1},
      {145, 3},        {146, -1},        {273, 4},        {274, -1},        {337, 5}, {338, -1},
      {1, 6},          {2, -1},          {0x30000000, 7}, {0x30000001, -1}, {406, 8}, {407, -1},
      {0x40000000, 10}, {0x40000001, -1}, {401, 12},       {402, -1},        {0x50000000, 13},
      {0x50000001, -1}, {447, 14},       {448, -1},        {415, 15},       {416, -1},
      // Categories without records, and ids of no category.
      {0x60000000, -1}, {0x70000000, -1}, {0xFFFFFFFF, -1}, {0, -1},        {8639, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    const RegisterRecord *record = manager.findRegister(c.id);
    if (c.category < 0) {
      EXPECT_EQ(record, nullptr);
      continue;
    }
    // Must be an ASSERT, since the next line dereferences the record; a failure ends the test and
    // skips the remaining cases.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->category, c.category);
  }
}

TEST_F(OneOfEach, SetRegisterUsedMarksOnlyRecords) {
  manager.setRegisterUsed(17, 1);
  manager.setRegisterUsed(0x20000000, 1);
  // No record behind these: nothing to mark, nothing breaks.
  for (RegisterId id : {0x60000005u, 0x70000000u, 0u, 18u, 0x20000001u})
    manager.setRegisterUsed(id, 1);
  // Ids 17 and 0x20000000 are the first ids of their ranges, hence index 0 in both containers. The
  // output's flag checks that marking one record leaves another alone.
  EXPECT_EQ(manager.inputVariables[0].used, 1);
  EXPECT_EQ(manager.uniforms[0].used, 1);
  EXPECT_EQ(manager.outputVariables[0].used, 0);
  // The value passed is stored as the flag, so 0 clears an earlier mark.
  manager.setRegisterUsed(17, 0);
  EXPECT_EQ(manager.inputVariables[0].used, 0);
}

// The count multiplies the record's own elements and columns by the array size of each parent up
// the chain. A float with 2 columns inside structure 0 gives 2 * 2 * 5 = 20, and structure 1's
// flag makes the result indirect.
TEST(RegisterId, CountRegisterElementsAlongTheParentChain) {
  VertexRegManager manager(emptySetup());
  // Structure 0: an array of 2 inside structure 1, an array of 5 that is
  // indexed indirectly; structure 2: an array of 2 with no parent.
  manager.structures.emplace_back(typeOf(BaseTypeCode::Structure, 1, 1, 2, 0x40000001), RegisterCategory::Structure);
  // The order of insertion fixes the ids: this second structure becomes 0x40000001, the parent
  // that structure 0 already names.
  manager.structures.emplace_back(typeOf(BaseTypeCode::Structure, 1, 1, 5, 0), RegisterCategory::Structure);
  manager.structures.back().indirectlyIndexed = 1;
  manager.structures.emplace_back(typeOf(BaseTypeCode::Structure, 1, 1, 2, 0), RegisterCategory::Structure);

  // Row major swaps the factor: 2 rows * 3 elements = 6, where counting the 4 columns would give
  // 12.
  __GLSLvariableType rowMajor = typeOf(BaseTypeCode::Float, 2, 4, 3, 0);
  rowMajor.rowMajor = 1;
  struct Case {
    const char *what;
    __GLSLvariableType type;
    uint8_t indirectlyIndexed;
    uint32_t count;
    uint8_t indirect;
  } cases[] = {
      {"three columns-one elements inside an array of 2", typeOf(BaseTypeCode::Float, 4, 1, 3, 0x40000002), 0, 6, 0},
      {"a double with two columns, no parent", typeOf(BaseTypeCode::Double, 2, 2, 1, 0), 0, 4, 0},
      {"double halves are always indirect", typeOf(BaseTypeCode::DoubleHalves, 2, 1, 2, 0), 0, 2, 1},
      {"row major counts rows", rowMajor, 0, 6, 0},
      {"a chain of two parents, the outer one indirect", typeOf(BaseTypeCode::Float, 4, 2, 1, 0x40000000), 0, 20, 1},
      {"the record's own flag", typeOf(BaseTypeCode::Int, 1, 1, 4, 0), 1, 4, 1},
      {"a parent id with no record ends the walk", typeOf(BaseTypeCode::Float, 4, 1, 3, 0x40000009), 0, 3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The record is never added to the manager; only its parents are looked up there.
    TemporaryRecord record(c.type, RegisterCategory::Temporary);
    record.indirectlyIndexed = c.indirectlyIndexed;
    // Starts at 7, neither 0 nor 1, so a count that fails to write the flag is caught in direct
    // cases too.
    uint8_t indirect = 7;
    EXPECT_EQ(countRegisterElements(manager, record, indirect), c.count);
    EXPECT_EQ(indirect, c.indirect);
  }
}

} // namespace
} // namespace qa
