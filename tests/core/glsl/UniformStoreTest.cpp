// The link-time uniform store without the linker: variables built by hand
// and registered, merged, placed and finalised in link order, then asked
// what the GL queries ask.
#include "core/glsl/UniformStore.h"

#include "UniformStoreRecordCheck.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/base/PoolContainers.h"
#include "core/glsl_fe/types/GlslType.h"
#include "core/glsl_fe/types/Symbol.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Nothrow allocations fail from the armed count on, so each record
// allocation of registration and assembly can be made to fail in turn.
namespace {
// A negative count means no limit, zero refuses every nothrow allocation until the count is set
// again, and a positive count falls by one for each that succeeds. Armed with 2, two allocations
// pass and the third is refused.
int64_t gNothrowAllocationsLeft = -1;
// Stays set once a refusal has happened. A test clears it when it arms the count and reads it
// afterwards, which tells a run that really hit a refusal from one that finished before the count
// ran out.
bool gNothrowAllocationRefused = false;
} // namespace

// Replaces the nothrow form for the whole test program. The plain form is untouched, so strings,
// vectors and maps keep allocating while the count is at zero and just the `new (std::nothrow)`
// calls fail.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  if (gNothrowAllocationsLeft == 0) {
    gNothrowAllocationRefused = true;
    return nullptr;
  }
  if (gNothrowAllocationsLeft > 0)
    --gNothrowAllocationsLeft;
  return ::operator new(size);
}
// Memory from the nothrow form above comes from the ordinary operator new, so it goes back through
// the ordinary delete. An ordinary delete expression on such an object matches for the same
// reason.
void operator delete(void *memory, const std::nothrow_t &) noexcept { ::operator delete(memory); }

namespace qa {
namespace {

constexpr int16_t kFloat = 0x1406;
constexpr int16_t kInt = 0x1404;
// makeVar counts each array element twice for this code, and the stride test pairs it with a
// separate doubleBaseType.
constexpr int16_t kDoubleHalves = 0x140B;
constexpr int16_t kSampler = 0x1410;
constexpr int16_t kAtomic = 0x1461;
// The locations addUniform hands out start here, while mLocations, firstLocation and
// getUniformLocation count from 0. The first uniform of a fresh store therefore gets 2029 and sits
// at mLocations[0].
constexpr uint32_t kBase = 2029;

/// A variable as the register manager would hand it over.
struct Var {
  __GLSLvariableType type;
  uint32_t glType = GL_FLOAT;
  uint8_t referenced = 1;
  uint8_t markedActive = 0;

  // The result points at this Var's type, so the Var must live until the store call that takes it
  // returns. A temporary made in the call's own argument list lives long enough.
  UniformLinkVariable link() const { return UniformLinkVariable{&type, glType, referenced, markedActive}; }
};

// Dimensions run outermost first, and an empty list makes a non-array with an element count of 1.
// Vectors are given as rows with one column, so a vec4 is 4 by 1, and GL_FLOAT_MAT2x3 is 3 rows by
// 2 columns.
Var makeVar(int16_t code, uint32_t glType, uint32_t rows = 1, uint32_t columns = 1,
            std::vector<uint32_t> dims = {}) {
  Var var;
  var.type.baseTypeCode = code;
  var.type.rows = rows;
  var.type.columns = columns;
  var.type.ownDimensions = makeDimensionList(dims);
  uint32_t count = 1;
  for (uint32_t d : dims)
    count *= d;
  // The count for kDoubleHalves is in halves: a dvec3[2] gets 4 here although its dimension list
  // still says 2.
  var.type.arrayElementCount = code == kDoubleHalves ? 2 * count : count;
  var.glType = glType;
  return var;
}

class UniformStoreTest : public ::testing::Test {
protected:
  // A test that leaves early through a failed assertion must not leave the count armed, or nothrow
  // allocations in the tests after it would fail too.
  ~UniformStoreTest() override { gNothrowAllocationsLeft = -1; }

  /// addUniform in the default block of \p stage; the location it gives.
  int32_t add(const std::string &name, const Var &var, uint32_t stage = 0, int32_t block = -1,
              const std::string *queryName = nullptr, int32_t languageCode = 0) {
    int32_t location = -1;
    // EXPECT rather than ASSERT, because the fatal form returns without a value and can't be used
    // in a function with a result. After a failure the caller goes on with whatever location was
    // left, -1 if the store wrote none.
    EXPECT_EQ(store.addUniform(stage, block, false, location, name, queryName, var.link(), 0, languageCode), 0)
        << name;
    return location;
  }
  // For calls that may be refused: hands back the store's result code for the test to compare and
  // drops the location.
  int32_t addResult(const std::string &name, const Var &var, uint32_t stage, int32_t block = -1,
                    const std::string *queryName = nullptr, int32_t languageCode = 0) {
    int32_t location = -1;
    return store.addUniform(stage, block, false, location, name, queryName, var.link(), 0, languageCode);
  }
  int32_t block(const std::string &name, int32_t arrayIndex = -1, uint32_t stage = 0, uint32_t binding = 255,
                uint32_t size = 16) {
    int32_t index = -1;
    // The default binding of 255 passes registration, although BlockRegistration shows 84 being
    // refused as out of range.
    EXPECT_EQ(store.registerUniformBlock(stage, name, uint32_t(name.size()), index, size, arrayIndex, binding), 0);
    return index;
  }
  // Takes a value as add returned it, with 2029 still included, and checks no range. It holds only
  // until assignUniformLocations, which moves records to other places in mLocations.
  const __GLSLuniform &at(int32_t value) { return *store.mLocations[size_t(value) - kBase]; }

  ProgramUniformsImpl store;
};

//===----------------------------------------------------------------------===//
// Records
//===----------------------------------------------------------------------===//

TEST_F(UniformStoreTest, ANonArrayHasOneRecordWithoutStride) {
  const __GLSLuniform &record = at(add("x", makeVar(kFloat, GL_FLOAT_VEC4, 4)));
  EXPECT_EQ(record.arrayDims, kEmptyDimensionList);
  EXPECT_EQ(record.arraySize, 1u);
  EXPECT_EQ(record.innermostArraySize, 1u);
  EXPECT_EQ(record.arrayStride, 0u);
  EXPECT_EQ(record.isBaseElement, 1);
  EXPECT_EQ(record.componentCount, 4u);
  EXPECT_EQ(record.baseType, uint32_t(GL_FLOAT));
  // Active indices are handed out by finalizeActiveUniforms, which has not run here, so the record
  // still has none.
  EXPECT_EQ(record.activeIndex, -1);
}

// Dimensions {3, 4} give 12 records in a row. Each knows the whole count of 12, the innermost
// length of 4, its own flat position and the index of element 0, so any element leads back to the
// head of its array.
TEST_F(UniformStoreTest, AnArrayOfArraysHasOneRecordPerElement) {
  int32_t value = add("a", makeVar(kFloat, GL_FLOAT, 1, 1, {3, 4}));
  ASSERT_EQ(store.mLocations.size(), 12u);
  for (uint32_t i = 0; i < 12; ++i) {
    const __GLSLuniform &record = *store.mLocations[i];
    EXPECT_EQ(record.firstLocation, uint32_t(value) - kBase);
    EXPECT_EQ(record.arraySize, 12u);
    EXPECT_EQ(record.innermostArraySize, 4u);
    EXPECT_EQ(record.arrayElement, i);
    EXPECT_EQ(record.isBaseElement, i == 0 ? 1 : 0);
  }
}

// Two ways to outgrow the inline form: too many dimensions, with five of them, and a single
// dimension too large, with 40000. Both must read back the same through getDimensionCount and
// getDimension.
TEST_F(UniformStoreTest, DimensionsBeyondTheInlineWordUseAnOwnedVector) {
  struct Case {
    const char *name;
    std::vector<uint32_t> dims;
  } cases[] = {{"five", {2, 2, 2, 2, 2}}, {"large", {40000}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Var var = makeVar(kFloat, GL_FLOAT, 1, 1, c.dims);
    const __GLSLuniform &record = at(add(c.name, var));
    EXPECT_FALSE(isInlineDimensionList(record.arrayDims));
    // The record owns a copy: not the variable's vector.
    EXPECT_NE(record.arrayDims, var.type.ownDimensions);
    ASSERT_EQ(getDimensionCount(record.arrayDims), c.dims.size());
    for (uint32_t d = 0; d < c.dims.size(); ++d)
      EXPECT_EQ(getDimension(record.arrayDims, d), int32_t(c.dims[d]));
  }
}

// Layout 2 is std140, which rounds an element up to a multiple of 16 bytes: a float takes 16 and a
// dvec3 of 24 takes 32. Layout 3 is std430, which keeps a float at 4 and a vec2 at 8 but still
// aligns a vec3 to 16.
TEST_F(UniformStoreTest, ArrayStridesFollowTheLayout) {
  struct Case {
    const char *name;
    int16_t code;
    int16_t doubleBase;
    uint32_t rows;
    uint8_t layout;
    uint32_t stride;
  } cases[] = {
      {"std140 float", kFloat, 0, 1, 2, 16},       {"std140 vec3", kFloat, 0, 3, 2, 16},
      {"std140 dvec3", kDoubleHalves, 0x140A, 3, 2, 32}, {"std430 float", kFloat, 0, 1, 3, 4},
      {"std430 vec2", kFloat, 0, 2, 3, 8},         {"std430 vec3", kFloat, 0, 3, 3, 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Var var = makeVar(c.code, GL_FLOAT, c.rows, 1, {2});
    var.type.doubleBaseType = c.doubleBase;
    var.type.memoryLayout = c.layout;
    // Every case goes into the same store, so the names must differ. A repeated name would be
    // merged with the earlier record or conflict with it.
    EXPECT_EQ(at(add(c.name, var)).arrayStride, c.stride);
  }
}

//===----------------------------------------------------------------------===//
// Lookups
//===----------------------------------------------------------------------===//

class UniformLookupTest : public UniformStoreTest {
protected:
  // The order of registration fixes the active indices the tests below rely on: the three inner
  // arrays of a take 0 to 2, b 3, counter 4 and Blk.member 5. The built-in comes after them with
  // 6, once a test lists it. The element map has to be attached before finalizeActiveUniforms.
  void SetUp() override {
    store.attachActiveElementMap(&active);
    // The base is taken off because getUniformLocation answers with plain indices into the
    // location table.
    first = add("a", makeVar(kFloat, GL_FLOAT, 1, 1, {3, 4})) - int32_t(kBase);
    add("b", makeVar(kFloat, GL_FLOAT));
    Var counter = makeVar(kAtomic, GL_UNSIGNED_INT_ATOMIC_COUNTER);
    counter.type.binding = 0;
    counter.type.offset = 0;
    add("counter", counter);
    int32_t blockIndex = block("Blk");
    add("Blk.member", makeVar(kFloat, GL_FLOAT), 0, blockIndex);
    __GLSLvariableType builtIn;
    builtIn.rows = builtIn.columns = 4;
    store.registerUniform("gl_ModelViewMatrix", 5, builtIn, GL_FLOAT_MAT4);
    store.finalizeActiveUniforms();
  }

  // One byte for each flat element of a, 3 times 4, with all twelve marked active.
  ActiveElementMap active{{"a", std::vector<uint8_t>(12, 1)}};
  int32_t first = 0;
};

// A full index resolves to its flat position: a[1][2] is 1*4+2 = 6 and a[2][3] is 11. a[1] means
// its first element, 4, and hexadecimal indices are read too. a[1][4] must fail rather than run on
// into a[2][0]. The bare name of an array of arrays has no location, nor do block members, atomic
// counters and built-ins.
TEST_F(UniformLookupTest, LocationsOfNamesAndElements) {
  struct Case {
    const char *name;
    int32_t offset; // from a's first location; -1 for no location
  } cases[] = {
      {"a[1]", 4},     {"a[1][0]", 4},  {"a[1][2]", 6},   {"a[0x1]", 4},   {"a[2][3]", 11},
      {"a", -1},       {"a[3]", -1},    {"a[1][4]", -1},  {"a[1] ", -1},   {"a[]", -1},
      {"a[-1]", -1},   {"a[1", -1},     {"b ", -1},       {"", -1},        {"gl_ModelViewMatrix", -1},
      {"Blk.member", -1}, {"counter", -1}, {"nothing", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store.getUniformLocation(c.name), c.offset < 0 ? -1 : first + c.offset);
  }
  EXPECT_GE(store.getUniformLocation("b"), 0);
}

// Unlike the location query, the index query accepts the bare name a and finds block members. An
// element inside an inner array, such as a[1][2], has no index because only the first record of
// each inner array carries one.
TEST_F(UniformLookupTest, IndicesOfActiveRecords) {
  // a's records 0, 4 and 8 stand for its inner arrays: active uniforms 0-2.
  struct Case {
    const char *name;
    int32_t index;
  } cases[] = {{"a", 0}, {"a[0]", 0}, {"a[1]", 1}, {"a[1][0]", 1}, {"a[2]", 2}, {"a[1][2]", -1},
               {"a[3]", -1}, {"b", 3}, {"Blk.member", 5}, {"Blk", -1}, {"nothing", -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store.getUniformIndex(c.name), c.index);
  }
  const char *names[] = {"a[1]", "nothing"};
  uint32_t indices[2] = {};
  EXPECT_EQ(store.getUniformIndices(2, names, indices), 0);
  EXPECT_EQ(indices[0], 1u);
  // An unknown name does not fail the call. Its own entry becomes GL_INVALID_INDEX and the other
  // entries are still filled in.
  EXPECT_EQ(indices[1], 0xFFFFFFFFu);
  // A negative count and a null name array are both answered with 2, the code this store also
  // gives for an index out of range.
  EXPECT_EQ(store.getUniformIndices(-1, names, indices), 2);
  EXPECT_EQ(store.getUniformIndices(1, nullptr, indices), 2);
}

// For an array of arrays, each active entry reports the innermost length, 4, as its size, and its
// name ends in [0] for the first element of that inner array.
TEST_F(UniformLookupTest, ActiveUniformNamesCarryTheirElementSuffix) {
  struct Case {
    uint32_t index;
    const char *name;
    int32_t size;
  } cases[] = {{0, "a[0][0]", 4}, {1, "a[1][0]", 4}, {2, "a[2][0]", 4}, {3, "b", 1}, {4, "counter", 1},
               {5, "Blk.member", 1}, {6, "gl_ModelViewMatrix", 1}};
  EXPECT_EQ(store.mActiveUniformCount, 6u) << "the built-in is not active until listed";
  // The argument is the built-in's id from registration. The active index it receives is 6, the
  // next one after the six ordinary uniforms.
  store.addActiveBuiltInUniform(5);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char name[32] = {};
    int32_t length = -1;
    int32_t size = -1;
    uint32_t type = 0;
    EXPECT_EQ(store.getActiveUniform(c.index, sizeof name, &length, &size, &type, name), 0);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(length, int32_t(std::string(c.name).size()));
    EXPECT_EQ(size, c.size);
  }
  // Index 7 is one past the seven active uniforms, which run from 0 to 6 now that the built-in is
  // listed.
  EXPECT_EQ(store.getActiveUniform(7, 32, nullptr, nullptr, nullptr, nullptr), 2);
  char name[8] = {'x', 'x', 'x'};
  int32_t length = -1;
  // The buffer size includes the terminator and the reported length does not: a size of 8 holds
  // the seven characters of gl_Mode. Below, a size of 4 leaves room for three characters and a
  // size of 1 for the terminator alone.
  EXPECT_EQ(store.getActiveUniformName(6, 8, &length, name), 0) << "a built-in index has a name too";
  EXPECT_STREQ(name, "gl_Mode");
  EXPECT_EQ(length, 7);
  EXPECT_EQ(store.getActiveUniformName(7, 8, nullptr, name), 2);
  EXPECT_EQ(store.getActiveUniformName(0, 1, &length, name), 0);
  EXPECT_EQ(name[0], '\0');
  EXPECT_EQ(length, 0);
  EXPECT_EQ(store.getActiveUniformName(0, 4, &length, name), 0);
  EXPECT_STREQ(name, "a[0");
  EXPECT_EQ(length, 3);
  // The maximum counts the terminator: gl_ModelViewMatrix has 18 characters, hence 19.
  EXPECT_EQ(store.getActiveUniformMaxLength(), 19u) << "gl_ModelViewMatrix is the longest active name";
}

// Index 0 is good and 99 is not, yet the entry for 0 keeps its -7. The indices must be checked in
// full before the first answer is written.
TEST_F(UniformLookupTest, OneBadIndexWritesNothing) {
  uint32_t indices[] = {0, 99};
  int32_t params[] = {-7, -7};
  EXPECT_EQ(store.getActiveUniformsParam(2, indices, GL_UNIFORM_TYPE, params), 2);
  EXPECT_EQ(params[0], -7);
  EXPECT_EQ(params[1], -7);
  // A block pname is not accepted for a uniform and gives 1, not the 2 of a bad index. With a
  // count of zero the same pname goes through with 0, as the last check shows.
  EXPECT_EQ(store.getActiveUniformsParam(1, indices, GL_UNIFORM_BLOCK_DATA_SIZE, params), 1);
  EXPECT_EQ(params[0], -7);
  EXPECT_EQ(store.getActiveUniformsParam(0, indices, GL_UNIFORM_BLOCK_DATA_SIZE, params), 0);
}

// Eleven inner arrays make the last one's index two digits long. Active uniform 10 is a[10][0],
// with eight characters, so GL_UNIFORM_NAME_LENGTH answers 9 with the terminator. A length that
// allowed one digit per index would come out as 8.
TEST_F(UniformStoreTest, NameLengthOfAnInnerArrayRecord) {
  ActiveElementMap active{{"a", std::vector<uint8_t>(22, 1)}};
  store.attachActiveElementMap(&active);
  add("a", makeVar(kFloat, GL_FLOAT, 1, 1, {11, 2}));
  store.finalizeActiveUniforms();
  uint32_t index = 10;
  int32_t length = 0;
  char name[16] = {};
  ASSERT_EQ(store.getActiveUniformName(index, sizeof name, nullptr, name), 0);
  EXPECT_STREQ(name, "a[10][0]");
  EXPECT_EQ(store.getActiveUniformsParam(1, &index, GL_UNIFORM_NAME_LENGTH, &length), 0);
  EXPECT_EQ(length, 9);
}

// For a block array the bare name finds element 0, while empty brackets find nothing. A block that
// is not an array accepts both [0] and empty brackets. Malformed names, such as a lone bracket or
// an index without a name, must give -1.
TEST_F(UniformStoreTest, BlockArrayElementsAreFoundByTheirNames) {
  EXPECT_EQ(block("B", 0), 0);
  EXPECT_EQ(block("B", 1), 1);
  EXPECT_EQ(block("Single"), 2);
  struct Case {
    const char *name;
    int32_t index;
  } cases[] = {{"B", 0}, {"B[0]", 0}, {"B[1]", 1}, {"B[]", -1}, {"B[2]", -1}, {"Single", 2},
               {"Single[0]", 2}, {"Single[]", 2}, {"", -1}, {"]", -1}, {"[0]", -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store.getUniformBlockIndex(c.name), c.index);
  }
  char name[8] = {'x'};
  int32_t length = -1;
  // A buffer size of zero is refused here and leaves the length at -1. The subroutine name query
  // further down accepts a zero size.
  EXPECT_EQ(store.getUniformBlockName(1, 0, &length, name), 2);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(store.getUniformBlockName(1, 3, &length, name), 0);
  EXPECT_STREQ(name, "B[");
  EXPECT_EQ(store.getUniformBlockName(1, 100, &length, name), 0);
  EXPECT_STREQ(name, "B[1]");
  EXPECT_EQ(length, 4);
  EXPECT_EQ(store.getUniformBlockName(3, 8, &length, name), 2);
  // Single needs six characters and a terminator, more than the five of B[1].
  EXPECT_EQ(store.getUniformBlockMaxNameLength(), 7u);
}

// The pname rows of one record each: matrix strides by layout and type,
// row-major only inside blocks, atomic counters outside blocks.
TEST_F(UniformStoreTest, ActiveUniformPnames) {
  // All members share this one block except defaultMat4, which goes to the default block and shows
  // the -1 answers given there for strides and block index.
  int32_t blockIndex = block("Blk");
  struct Member {
    const char *name;
    uint32_t glType;
    int16_t code;
    uint32_t rows, columns;
    uint8_t layout, rowMajor;
    int32_t blockIndex;
    // Each matrix stride is that of one stored vector. std430mat2 has columns of two floats, 8
    // bytes. dmat3 has columns of three doubles, 24 bytes aligned to 32. rowMat2x3 is row-major,
    // so its vectors are rows of two floats and give 8, where its columns of three would give 16.
    // defaultMat4 is flagged row-major but answers 0, since it is outside a block.
    int32_t matrixStride, arrayStride, rowMajorAnswer;
  } members[] = {
      {"std140mat3", GL_FLOAT_MAT3, kFloat, 3, 3, 2, 0, 0, 16, -1, 0},
      {"std430mat2", GL_FLOAT_MAT2, kFloat, 2, 2, 3, 0, 0, 8, -1, 0},
      {"std430mat3", GL_FLOAT_MAT3, kFloat, 3, 3, 3, 0, 0, 16, -1, 0},
      {"rowMat2x3", GL_FLOAT_MAT2x3, kFloat, 3, 2, 3, 1, 0, 8, -1, 1},
      {"dmat3", GL_DOUBLE_MAT3, kDoubleHalves, 3, 3, 3, 0, 0, 32, -1, 0},
      {"vec4", GL_FLOAT_VEC4, kFloat, 4, 1, 2, 0, 0, 0, -1, 0},
      {"defaultMat4", GL_FLOAT_MAT4, kFloat, 4, 4, 0, 1, -1, -1, -1, 0},
  };
  std::vector<uint32_t> indices;
  for (const Member &m : members) {
    Var var = makeVar(m.code, m.glType, m.rows, m.columns);
    var.type.memoryLayout = m.layout;
    var.type.rowMajor = m.rowMajor;
    // The table's 0 stands for the block registered above and is replaced by its real index; -1
    // stays the default block.
    add(m.name, var, 0, m.blockIndex == 0 ? blockIndex : -1);
  }
  Var counters = makeVar(kAtomic, GL_UNSIGNED_INT_ATOMIC_COUNTER, 1, 1, {2});
  counters.type.binding = 1;
  counters.type.offset = 8;
  add("counters", counters);
  store.finalizeActiveUniforms();
  // The loop counter doubles as the active index: the members are single uniforms registered in
  // table order, so member i is active uniform i.
  for (uint32_t i = 0; i < std::size(members); ++i) {
    SCOPED_TRACE(members[i].name);
    int32_t matrixStride = 0, arrayStride = 0, rowMajor = 0, blockAnswer = 0, type = 0;
    EXPECT_EQ(store.getActiveUniformsParam(1, &i, GL_UNIFORM_MATRIX_STRIDE, &matrixStride), 0);
    EXPECT_EQ(store.getActiveUniformsParam(1, &i, GL_UNIFORM_ARRAY_STRIDE, &arrayStride), 0);
    EXPECT_EQ(store.getActiveUniformsParam(1, &i, GL_UNIFORM_IS_ROW_MAJOR, &rowMajor), 0);
    EXPECT_EQ(store.getActiveUniformsParam(1, &i, GL_UNIFORM_BLOCK_INDEX, &blockAnswer), 0);
    EXPECT_EQ(store.getActiveUniformsParam(1, &i, GL_UNIFORM_TYPE, &type), 0);
    EXPECT_EQ(matrixStride, members[i].matrixStride);
    // Inside a block a non-array answers 0, outside it -1.
    EXPECT_EQ(arrayStride, members[i].blockIndex == 0 ? 0 : -1);
    EXPECT_EQ(rowMajor, members[i].rowMajorAnswer);
    EXPECT_EQ(blockAnswer, members[i].blockIndex);
    EXPECT_EQ(uint32_t(type), members[i].glType);
  }
  // The counter array was added after the seven members, so it has the next index, 7.
  uint32_t counterIndex = uint32_t(std::size(members));
  int32_t answers[4] = {};
  uint32_t pnames[] = {GL_UNIFORM_MATRIX_STRIDE, GL_UNIFORM_ARRAY_STRIDE, GL_UNIFORM_OFFSET,
                       GL_UNIFORM_ATOMIC_COUNTER_BUFFER_INDEX};
  for (uint32_t p = 0; p < 4; ++p)
    EXPECT_EQ(store.getActiveUniformsParam(1, &counterIndex, pnames[p], &answers[p]), 0);
  EXPECT_EQ(answers[0], 0);
  EXPECT_EQ(answers[1], 4);
  EXPECT_EQ(answers[2], 8);
  // The answer is the position in the list of active counter buffers, not the binding point, which
  // is 1 here. The only buffer has position 0.
  EXPECT_EQ(answers[3], 0);
  int32_t none = 0;
  uint32_t first = 0;
  EXPECT_EQ(store.getActiveUniformsParam(1, &first, GL_UNIFORM_ATOMIC_COUNTER_BUFFER_INDEX, &none), 0);
  // A uniform that is not an atomic counter belongs to no buffer and answers -1 rather than an
  // error.
  EXPECT_EQ(none, -1);
}

// x arrives from stages 0 and 4 but counts as one active uniform, and the block is reported as
// referenced by both the vertex and the fragment shader. The unreferenced member is registered but
// does not count.
TEST_F(UniformStoreTest, UniformBlockPnames) {
  int32_t index = block("Blk", -1, 0, 7, 64);
  add("x", makeVar(kFloat, GL_FLOAT), 0, index);
  add("x", makeVar(kFloat, GL_FLOAT), 4, index);
  add("unused", [] {
    Var v = makeVar(kFloat, GL_FLOAT);
    v.referenced = 0;
    return v;
  }(), 0, index);
  store.finalizeActiveUniforms();
  struct Case {
    uint32_t pname;
    int32_t value;
  } cases[] = {{GL_UNIFORM_BLOCK_BINDING, 7},
               {GL_UNIFORM_BLOCK_DATA_SIZE, 64},
               {GL_UNIFORM_BLOCK_NAME_LENGTH, 4},
               {GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, 1},
               {GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER, 1},
               {GL_UNIFORM_BLOCK_REFERENCED_BY_TESS_CONTROL_SHADER, 0},
               {GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER, 1},
               {GL_UNIFORM_BLOCK_REFERENCED_BY_COMPUTE_SHADER, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pname);
    int32_t value = -9;
    EXPECT_EQ(store.getUniformBlockParam(uint32_t(index), c.pname, &value, nullptr), 0);
    EXPECT_EQ(value, c.value);
  }
  int32_t indices[2] = {-9, -9};
  int32_t count = 0;
  EXPECT_EQ(store.getUniformBlockParam(uint32_t(index), GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, indices, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(indices[0], 0);
  EXPECT_EQ(store.getUniformBlockParam(uint32_t(index), GL_UNIFORM_TYPE, indices, nullptr), 1);
  // Index 70 is past the 70 blocks a store can hold, while index 1 is within that range but has no
  // block. Both must be answered with 2.
  EXPECT_EQ(store.getUniformBlockParam(70, GL_UNIFORM_BLOCK_BINDING, indices, nullptr), 2);
  EXPECT_EQ(store.getUniformBlockParam(1, GL_UNIFORM_BLOCK_BINDING, indices, nullptr), 2);
  EXPECT_EQ(store.getMaxActiveBlockMembers(), 1u);
}

// With nothing registered, counts and maximum lengths are 0, name lookups give -1 and queries by
// index fail with 2. No query may depend on a link having happened first.
TEST(UniformStoreEmpty, ANeverLinkedStoreAnswersNothing) {
  ProgramUniformsImpl store;
  EXPECT_EQ(store.mActiveUniformCount, 0u);
  EXPECT_EQ(store.getActiveUniformMaxLength(), 0u);
  EXPECT_EQ(store.mUniformBlockCount, 0u);
  EXPECT_EQ(store.getUniformBlockMaxNameLength(), 0u);
  EXPECT_EQ(store.getMaxActiveBlockMembers(), 0u);
  EXPECT_EQ(store.getActiveAtomicCounterBufferCount(), 0u);
  EXPECT_EQ(store.getMaxActiveCountersPerBuffer(), 0u);
  EXPECT_EQ(store.getUniformLocation("x"), -1);
  EXPECT_EQ(store.getUniformIndex("x"), -1);
  EXPECT_EQ(store.getUniformBlockIndex("x"), -1);
  EXPECT_EQ(store.getActiveUniform(0, 8, nullptr, nullptr, nullptr, nullptr), 2);
  int32_t value = 0;
  EXPECT_EQ(store.getAtomicCounterBufferParam(0, GL_ATOMIC_COUNTER_BUFFER_BINDING, &value, nullptr), 2);
}

//===----------------------------------------------------------------------===//
// Registration and merging across stages
//===----------------------------------------------------------------------===//

TEST_F(UniformStoreTest, OneUniformOfTwoStagesHasOneHead) {
  Var var = makeVar(kFloat, GL_FLOAT_VEC4, 4, 1, {3});
  int32_t vertex = add("u", var, 0);
  add("v", makeVar(kFloat, GL_FLOAT), 4);
  // The second u finds the three records of the first and adds its stage to them. The table ends
  // with four entries, three for u and one for v, instead of seven, and u keeps the location it
  // had from stage 0.
  int32_t fragment = add("u", var, 4);
  EXPECT_EQ(vertex, fragment);
  EXPECT_EQ(vertex, int32_t(kBase));
  ASSERT_EQ(store.mLocations.size(), 4u);
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(store.mLocations[i]->stageMask, 0x11) << i;
  // The default block sits in slot 0 of each stage that put a uniform in it; a stage that did not,
  // such as 3, keeps -1.
  EXPECT_EQ(store.mLegacyUniformBlock.stageSlots[0], 0);
  EXPECT_EQ(store.mLegacyUniformBlock.stageSlots[4], 0);
  EXPECT_EQ(store.mLegacyUniformBlock.stageSlots[3], -1);
}

// A second stage may repeat a uniform only if its declaration agrees; otherwise registration
// answers 9. Precision matters under language code 13 but not under 0. Bindings conflict only when
// both stages give one and they differ.
TEST_F(UniformStoreTest, DeclarationsThatDisagreeAcrossStagesConflict) {
  struct Case {
    const char *what;
    Var first, second;
    int32_t languageCode;
    int32_t result;
  };
  Var plain = makeVar(kFloat, GL_FLOAT);
  // Takes its Var by value, so the shared plain variable stays unchanged from one case to the
  // next.
  auto with = [](Var var, void (*change)(Var &)) {
    change(var);
    return var;
  };
  Case cases[] = {
      {"GL type", plain, makeVar(kInt, GL_INT), 0, 9},
      {"element count", makeVar(kFloat, GL_FLOAT, 1, 1, {2}), makeVar(kFloat, GL_FLOAT, 1, 1, {3}), 0, 9},
      {"sampler class", makeVar(kSampler, GL_SAMPLER_2D), makeVar(kSampler, GL_SAMPLER_CUBE), 0, 9},
      {"row-major", makeVar(kFloat, GL_FLOAT_MAT2, 2, 2),
       with(makeVar(kFloat, GL_FLOAT_MAT2, 2, 2), [](Var &v) { v.type.rowMajor = 1; }), 0, 9},
      {"ES precision", with(plain, [](Var &v) { v.type.precision = 3; }),
       with(plain, [](Var &v) { v.type.precision = 2; }), 13, 9},
      {"desktop precision", with(plain, [](Var &v) { v.type.precision = 3; }),
       with(plain, [](Var &v) { v.type.precision = 2; }), 0, 0},
      {"bindings 3 and 5", with(plain, [](Var &v) { v.type.binding = 3; }),
       with(plain, [](Var &v) { v.type.binding = 5; }), 0, 9},
      {"binding 3 and none", with(plain, [](Var &v) { v.type.binding = 3; }), plain, 0, 0},
      {"none and binding 3", plain, with(plain, [](Var &v) { v.type.binding = 3; }), 0, 0},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new store for each case, because every case uses the name u and would otherwise meet the
    // records of the one before.
    ProgramUniformsImpl fresh;
    int32_t location = -1;
    ASSERT_EQ(fresh.addUniform(0, -1, false, location, "u", nullptr, c.first.link(), 0, c.languageCode), 0);
    EXPECT_EQ(fresh.addUniform(4, -1, false, location, "u", nullptr, c.second.link(), 0, c.languageCode), c.result);
    // Whichever of the two stages gave the binding, the merged record must end up with it.
    if (c.result == 0 && (c.first.type.binding == 3 || c.second.type.binding == 3)) {
      EXPECT_EQ(fresh.mLocations[0]->binding, 3);
    }
  }
}

// A bare member name identifies a member across blocks, so x in both A and B conflicts. With a
// query name the two are kept apart. Precision may differ between stages for block members under
// language code 13, although the default block refuses that, but not under 11.
TEST_F(UniformStoreTest, BlockMembersAcrossStages) {
  Var low = makeVar(kFloat, GL_FLOAT);
  low.type.precision = 1;
  Var high = makeVar(kFloat, GL_FLOAT);
  high.type.precision = 3;
  // These blocks go into the fixture's store merely to get indices. Every fresh store below
  // registers A and B in the same order, so the indices 0 and 1 hold there as well.
  int32_t first = block("A");
  int32_t second = block("B");
  std::string qualified = "A.x";
  struct Case {
    const char *what;
    int32_t languageCode;
    int32_t secondBlock;
    const std::string *queryName;
    const Var *secondVar;
    int32_t result;
  } cases[] = {
      {"one member name in two anonymous blocks", 0, 1, nullptr, &low, 9},
      {"a query name in two blocks", 0, 1, &qualified, &low, 0},
      {"block precision under ES 3.0", 13, 0, nullptr, &high, 0},
      {"block precision under ES 1.0", 11, 0, nullptr, &high, 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProgramUniformsImpl fresh;
    int32_t index = -1;
    fresh.registerUniformBlock(0, "A", 1, index, 16, -1, 255);
    fresh.registerUniformBlock(0, "B", 1, index, 16, -1, 255);
    int32_t location = -1;
    ASSERT_EQ(fresh.addUniform(0, first, false, location, "x", c.queryName, low.link(), 0, c.languageCode), 0);
    EXPECT_EQ(fresh.addUniform(4, c.secondBlock == 1 ? second : first, false, location, "x", c.queryName,
                               c.secondVar->link(), 0, c.languageCode),
              c.result);
  }
}

// Sealing closes the member list but not the block: stage 4 may repeat x, and its use of the block
// is still recorded, while the new member y is refused with 9.
TEST_F(UniformStoreTest, ALaterStageCannotAddBlockMembers) {
  int32_t index = block("Blk");
  add("x", makeVar(kFloat, GL_FLOAT), 0, index);
  store.sealUniformBlocks();
  add("x", makeVar(kFloat, GL_FLOAT), 4, index);
  EXPECT_EQ(addResult("y", makeVar(kFloat, GL_FLOAT), 4, index), 9);
  EXPECT_EQ(store.mUniformBlocks[index]->stageSlots[0], 1);
  EXPECT_EQ(store.mUniformBlocks[index]->stageSlots[4], 1);
  // The count includes slot 0 of the default block, so one named block in the stage makes it 2.
  EXPECT_EQ(store.mStageBlockSlotCounts[0], 2u);
}

TEST_F(UniformStoreTest, BlockRegistration) {
  EXPECT_EQ(block("B", 0), 0);
  EXPECT_EQ(block("B", 1), 1);
  EXPECT_EQ(store.mUniformBlocks[1]->name, "B[1]");
  EXPECT_EQ(store.mUniformBlocks[1]->arrayIndex, 1);

  // The same block from a second stage: one record, its size and binding
  // taken again.
  EXPECT_EQ(block("S", -1, 0, 4, 16), 2);
  EXPECT_EQ(block("S", -1, 4, 6, 32), 2);
  EXPECT_EQ(store.mUniformBlocks[2]->dataSize, 32u);
  EXPECT_EQ(store.mUniformBlocks[2]->binding, 6u);
  EXPECT_EQ(store.mUniformBlockCount, 3u);

  ProgramUniformsImpl sealed;
  int32_t index = -1;
  ASSERT_EQ(sealed.registerUniformBlock(0, "B", 1, index, 16, 0, 255), 0);
  sealed.sealUniformBlocks();
  // Sealing also applies to block arrays: element 1 would need a new block record and is refused,
  // even though B[0] exists.
  EXPECT_EQ(sealed.registerUniformBlock(4, "B", 1, index, 16, 1, 255), 9);

  // All 70 go into stage 0 although a stage has far fewer slots. Registration takes a place in the
  // block table; a stage slot is taken when a member is added, as the next part shows. The 71st
  // block is refused and the count stays at 70.
  ProgramUniformsImpl full;
  for (uint32_t b = 0; b < 70; ++b)
    ASSERT_EQ(full.registerUniformBlock(0, "B" + std::to_string(b), 3, index, 16, -1, 255), 0);
  EXPECT_EQ(full.registerUniformBlock(0, "B70", 3, index, 16, -1, 255), 9);
  EXPECT_EQ(full.mUniformBlockCount, 70u);

  // Slot 0 is the default block's: a stage's fifteen slots hold fourteen
  // named blocks.
  ProgramUniformsImpl slots;
  Var member = makeVar(kFloat, GL_FLOAT);
  int32_t location = -1;
  for (uint32_t b = 0; b < 14; ++b) {
    ASSERT_EQ(slots.registerUniformBlock(2, "S" + std::to_string(b), 3, index, 16, -1, 255), 0);
    // The member is what makes the block occupy a slot in stage 2. Without it the fourteen blocks
    // would use none, and the refusal of S14 below would not happen.
    ASSERT_EQ(slots.addUniform(2, index, false, location, "m" + std::to_string(b), nullptr, member.link(), 0, 0), 0);
    EXPECT_EQ(slots.getBlockStageSlot(2, index), int32_t(b + 1));
  }
  EXPECT_EQ(slots.registerUniformBlock(2, "S14", 3, index, 16, -1, 255), 9);
  EXPECT_EQ(slots.registerUniformBlock(3, "S14", 3, index, 16, -1, 255), 0) << "another stage has its own slots";

  ProgramUniformsImpl bound;
  index = -1;
  // The highest binding accepted is 83. For 84 the call answers 2 but still makes the block
  // record, with its size set and binding 0, and returns its index. Registering the same block
  // again with 83 then sets the binding on that record.
  EXPECT_EQ(bound.registerUniformBlock(0, "B", 1, index, 48, -1, 84), 2);
  EXPECT_EQ(index, 0);
  ASSERT_NE(bound.mUniformBlocks[0], nullptr);
  EXPECT_EQ(bound.mUniformBlocks[0]->dataSize, 48u);
  EXPECT_EQ(bound.mUniformBlocks[0]->binding, 0u);
  EXPECT_EQ(bound.registerUniformBlock(0, "B", 1, index, 48, -1, 83), 0);
  EXPECT_EQ(bound.mUniformBlocks[0]->binding, 83u);
}

// A vec4[4] has 16 components, so a run starting at component 12 belongs to element 12/4 = 3. Only
// that record is marked, and it keeps the start as an offset into the whole array, 12, rather than
// into the element.
TEST_F(UniformStoreTest, AnInitializerRunLandsOnItsElement) {
  int32_t value = add("v", makeVar(kFloat, GL_FLOAT_VEC4, 4, 1, {4}));
  uint8_t components[32] = {1, 2, 3, 4};
  store.addUniformInitialValue(uint32_t(value), kFloat, components, 4, 12);
  EXPECT_EQ(store.mLocations[0]->hasInitialValues, 0);
  const __GLSLuniform &third = *store.mLocations[3];
  EXPECT_EQ(third.hasInitialValues, 1);
  ASSERT_EQ(third.initialValues.size(), 1u);
  EXPECT_EQ(third.initialValues[0].firstComponent, 12u);
  EXPECT_EQ(third.initialValues[0].components[3], 4);
  // A run past the last element has nowhere to go.
  store.addUniformInitialValue(uint32_t(value), kFloat, components, 4, 16);
  EXPECT_EQ(third.initialValues.size(), 1u);
}

// Built-in records sit at their id, one per element, so id 40 with two elements needs a table of
// 42. Registering again must keep the same record pointers, because earlier holders may still
// refer to them.
TEST_F(UniformStoreTest, ABuiltInRegisteredTwiceKeepsItsRecords) {
  __GLSLvariableType type;
  type.baseTypeCode = kFloat;
  type.rows = 4;
  type.arrayElementCount = 2;
  store.registerUniform("gl_ClipPlane", 40, type, GL_FLOAT_VEC4);
  ASSERT_EQ(store.mBuiltInUniforms.size(), 42u);
  const __GLSLuniform *head = store.mBuiltInUniforms[40];
  const __GLSLuniform *second = store.mBuiltInUniforms[41];
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->arrayElement, 1u);
  EXPECT_EQ(second->firstLocation, 40u);
  // Cleared by hand to show that the second registration restores the default block's slot even
  // though it makes no new records.
  store.mLegacyUniformBlock.stageSlots[2] = -1;
  store.registerUniform("gl_ClipPlane", 40, type, GL_FLOAT_VEC4);
  EXPECT_EQ(store.mBuiltInUniforms[40], head);
  EXPECT_EQ(store.mBuiltInUniforms[41], second);
  EXPECT_EQ(store.mLegacyUniformBlock.stageSlots[2], 0);
  EXPECT_EQ(store.mUniformNames.index.at("gl_ClipPlane"), 40);
  store.addActiveBuiltInUniform(40);
  // Listing the same built-in twice must not count it twice.
  store.addActiveBuiltInUniform(40);
  EXPECT_EQ(store.mActiveBuiltIns.size(), 1u);
  EXPECT_EQ(store.mActiveUniformCount, 1u);
}

// Image numbers run separately in each stage, in the order of registration there. Stage 0 numbers
// the two elements of img 0 and 1. In stage 4 other comes first and takes 0, so the same elements
// of img are 1 and 2.
TEST_F(UniformStoreTest, ImagesAreNumberedPerStage) {
  Var image = makeVar(0x1441, GL_IMAGE_2D, 1, 1, {2});
  Var other = makeVar(0x1441, GL_IMAGE_2D);
  add("img", image, 0);
  add("other", other, 4);
  add("img", image, 4);
  ASSERT_EQ(store.mImageUniformSchemes.size(), 3u);
  EXPECT_EQ(store.mImageUniformSchemes[0].stageIndices[0], 0);
  EXPECT_EQ(store.mImageUniformSchemes[1].stageIndices[0], 1);
  EXPECT_EQ(store.mImageUniformSchemes[2].stageIndices[4], 0);
  EXPECT_EQ(store.mImageUniformSchemes[0].stageIndices[4], 1);
  EXPECT_EQ(store.mImageUniformSchemes[1].stageIndices[4], 2);
}

//===----------------------------------------------------------------------===//
// Explicit locations
//===----------------------------------------------------------------------===//

/// A uniform with an explicit location.
Var placed(Var var, int32_t location) {
  // A location of -1 means none was given; the placement tests pass it for uniforms the store may
  // place itself. The parameter is a copy, so the caller's Var is unaffected.
  var.type.location = location;
  return var;
}

// An array takes one location per element whatever its vector size, so v covers 0 and 1 and
// collides with f. Registration lets this through; the later check finds it, names the uniform at
// fault and empties the explicit table.
TEST_F(UniformStoreTest, ExplicitRangesMayNotOverlapOrPassTheLimit) {
  add("v", placed(makeVar(kFloat, GL_FLOAT_VEC4, 4, 1, {2}), 0));
  add("f", placed(makeVar(kFloat, GL_FLOAT), 1));
  std::string name;
  EXPECT_FALSE(store.checkExplicitLocationOverlaps(name));
  EXPECT_EQ(name, "f");
  EXPECT_TRUE(store.mExplicitLocations.empty());

  struct Case {
    int32_t location;
    bool fits;
  } cases[] = {{4095, false}, {4094, true}};
  // The last usable location is 4095. Two elements from 4094 end exactly there, while from 4095
  // the second would need 4096.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.location);
    ProgramUniformsImpl fresh;
    int32_t location = -1;
    Var pair = placed(makeVar(kFloat, GL_FLOAT, 1, 1, {2}), c.location);
    ASSERT_EQ(fresh.addUniform(0, -1, false, location, "pair", nullptr, pair.link(), 0, 0), 0);
    name.clear();
    EXPECT_EQ(fresh.checkExplicitLocationOverlaps(name), c.fits);
    EXPECT_EQ(name, c.fits ? "" : "pair");
  }
}

// Repeating u at 3 is fine. A different location for u, or another uniform starting at the same
// location 3, is refused during registration, without waiting for the overlap check.
TEST_F(UniformStoreTest, TheSameExplicitLocationFromTwoStages) {
  Var var = placed(makeVar(kFloat, GL_FLOAT), 3);
  add("u", var, 0);
  add("u", var, 4);
  EXPECT_EQ(addResult("u", placed(makeVar(kFloat, GL_FLOAT), 4), 3), 9);
  EXPECT_EQ(addResult("w", placed(makeVar(kFloat, GL_FLOAT), 3), 3), 9);
}

// Each gap is filled with the largest uniform that fits. With D fixed at 4 the gap 0 to 3 takes B,
// three long, then C at 3; A needs two and goes behind D at 5. Among equal sizes the one
// registered last goes first, so Y gets 0 before Z, and X gets 2.
TEST_F(UniformStoreTest, BestFitPlacesTheOtherUniformsAroundExplicitOnes) {
  struct Uniform {
    const char *name;
    uint32_t size;
    int32_t explicitLocation;
    int32_t expected;
  };
  struct Case {
    const char *what;
    std::vector<Uniform> uniforms;
  } cases[] = {
      {"largest fitting first", {{"A", 2, -1, 5}, {"B", 3, -1, 0}, {"C", 1, -1, 3}, {"D", 1, 4, 4}}},
      {"last of equal sizes", {{"X", 1, -1, 2}, {"Y", 1, -1, 0}, {"Z", 1, 1, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProgramUniformsImpl fresh;
    for (const Uniform &u : c.uniforms) {
      Var var = u.size > 1 ? makeVar(kFloat, GL_FLOAT, 1, 1, {u.size}) : makeVar(kFloat, GL_FLOAT);
      int32_t location = -1;
      ASSERT_EQ(fresh.addUniform(0, -1, false, location, u.name, nullptr, placed(var, u.explicitLocation).link(), 0,
                                 0),
                0);
    }
    std::string name;
    // The explicit ranges have to be checked before the other uniforms are placed, since the gaps
    // are what those ranges leave free.
    ASSERT_TRUE(fresh.checkExplicitLocationOverlaps(name));
    ASSERT_EQ(fresh.assignUniformLocations(), UniformStoreResult::Ok);
    for (const Uniform &u : c.uniforms) {
      SCOPED_TRACE(u.name);
      EXPECT_EQ(fresh.getUniformLocation(u.name), u.expected);
      const __GLSLuniform *head = fresh.mLocations[size_t(u.expected)];
      ASSERT_NE(head, nullptr);
      EXPECT_EQ(head->name, u.name);
      // Placement moves whole arrays, so the first location stored in every element has to follow
      // the head to its new place.
      for (uint32_t k = 0; k < u.size; ++k)
        EXPECT_EQ(fresh.mLocations[size_t(u.expected) + k]->firstLocation, uint32_t(u.expected));
    }
  }
}

// The limit of 4096 applies to the sum: 4095 elements plus the explicit one just fit, while 4096
// plus one are a conflict. The built-in is not part of the sum and is not moved.
TEST_F(UniformStoreTest, ActiveLocationsAreLimitedWithExplicitLocations) {
  struct Case {
    uint32_t arrayElements;
    bool fits;
  } cases[] = {{4095, true}, {4096, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arrayElements);
    ProgramUniformsImpl fresh;
    int32_t location = -1;
    Var big = makeVar(kFloat, GL_FLOAT, 1, 1, {c.arrayElements});
    Var one = placed(makeVar(kFloat, GL_FLOAT), 0);
    ASSERT_EQ(fresh.addUniform(0, -1, false, location, "big", nullptr, big.link(), 0, 0), 0);
    ASSERT_EQ(fresh.addUniform(0, -1, false, location, "one", nullptr, one.link(), 0, 0), 0);
    __GLSLvariableType builtIn;
    fresh.registerUniform("gl_DepthRange", 7, builtIn, GL_FLOAT);
    std::string name;
    ASSERT_TRUE(fresh.checkExplicitLocationOverlaps(name));
    EXPECT_EQ(fresh.assignUniformLocations(), c.fits ? UniformStoreResult::Ok : UniformStoreResult::Conflict);
    if (c.fits) {
      EXPECT_EQ(fresh.getUniformLocation("one"), 0);
      EXPECT_EQ(fresh.getUniformLocation("big"), 1);
      EXPECT_EQ(fresh.mUniformNames.index.at("gl_DepthRange"), 7) << "a built-in keeps its id";
    }
  }
}

// Builds symbols by hand for registerExplicitUniformLocations, which reads global declarations
// rather than link variables. Names and dimension lists come from a pool that has to be current
// while they are made, so the fixture makes one current for the whole test.
class ExplicitLocationWalkTest : public UniformStoreTest {
protected:
  ExplicitLocationWalkTest() : pool(createContextPoolAllocator()), scope(pool) {}
  ~ExplicitLocationWalkTest() override {
    // The pool stops being the current one before it is destroyed, so that nothing allocates from
    // it afterwards.
    setCurrentPoolAllocator(nullptr);
    destroyPoolAllocator(&pool);
  }

  /// A global uniform declaration of \p basic at \p location.
  const Symbol *declare(const char *name, BasicType basic, int32_t location, std::vector<int32_t> dims = {},
                        TypeList *members = nullptr) {
    auto *symbol = new VariableSymbol;
    symbol->name = PoolString::create(name);
    symbol->type.basicType = basic;
    symbol->type.storageQualifier = 10;
    symbol->type.qualifiers.location = location;
    symbol->type.members = members;
    setDims(symbol->type, dims);
    // The vector owns the symbol; list keeps a plain pointer to it, in declaration order, which is
    // the order the walk is given.
    symbols.emplace_back(symbol);
    list.push_back(symbol);
    return symbol;
  }
  static void setDims(GlslType &type, const std::vector<int32_t> &dims) {
    // With no dimensions the size list stays unset, so the type is not an array. An empty list is
    // not put in its place.
    if (dims.empty())
      return;
    type.arraySizes.sizes = PoolVector<int32_t>::create();
    for (int32_t d : dims)
      type.arraySizes.sizes->pushBack(d);
  }
  /// A structure member named \p field.
  GlslType *member(const char *field, std::vector<int32_t> dims = {}) {
    // Held by pointer, so the type's reference to its name stays valid when the vector grows. The
    // types below are held in the same way, and the member list stores their plain pointers.
    auto &info = names.emplace_back(std::make_unique<TypeNameInfo>());
    info->fieldName = PoolString::create(field);
    auto &type = types.emplace_back(std::make_unique<GlslType>(BasicType::Float));
    type->nameInfo = info.get();
    setDims(*type, dims);
    return type.get();
  }

  // Must be declared before scope: members are initialised in order of declaration, and scope is
  // made from pool.
  PoolAllocator *pool;
  CurrentPoolScope scope;
  std::vector<std::unique_ptr<VariableSymbol>> symbols;
  std::vector<std::unique_ptr<TypeNameInfo>> names;
  std::vector<std::unique_ptr<GlslType>> types;
  std::vector<const Symbol *> list;
};

// No stage registered the symbol, yet its two locations 0 and 1 stay reserved for active uniforms,
// so p goes to 2. The unreferenced q may use 0. Once locations are assigned, the placeholders are
// gone and the name unused has no location.
TEST_F(ExplicitLocationWalkTest, AnUnusedExplicitUniformReservesItsLocations) {
  declare("unused", BasicType::Float, 0, {2});
  Var active = makeVar(kFloat, GL_FLOAT);
  Var inactive = makeVar(kFloat, GL_FLOAT);
  inactive.referenced = 0;
  add("p", active);
  add("q", inactive);
  std::string scratch;
  ASSERT_EQ(store.registerExplicitUniformLocations(list, scratch), 0);
  ASSERT_TRUE(store.checkExplicitLocationOverlaps(scratch));
  ASSERT_EQ(store.assignUniformLocations(), UniformStoreResult::Ok);
  EXPECT_EQ(store.getUniformLocation("p"), 2) << "the active uniform stays off the reserved range";
  EXPECT_EQ(store.getUniformLocation("q"), 0) << "an inactive one may take it";
  EXPECT_EQ(store.getUniformLocation("unused"), -1);
  EXPECT_TRUE(store.mTempUniforms.empty());
  EXPECT_TRUE(store.mPlaceholderLocations.empty());
}

// One structure needs 1 location for x and 3 for y, so two elements need 8, counted on from 5 in
// member order. The explicit table has one entry per leaf, keyed by its first location with the
// length beside it, which is why 7 and 8 are not among the keys.
TEST_F(ExplicitLocationWalkTest, StructureMembersTakeConsecutiveLocations) {
  TypeList *members = PoolVector<GlslType *>::create();
  members->pushBack(member("x"));
  members->pushBack(member("y", {3}));
  declare("s", BasicType::Structure, 5, {2}, members);
  EXPECT_EQ(ProgramUniformsImpl::countUniformLocations(static_cast<const VariableSymbol *>(list[0])->type), 8u);
  // Registered without a location of its own. The walk works out 10 for it from the position of s
  // and lists it under its full name.
  add("s[1].y", placed(makeVar(kFloat, GL_FLOAT, 1, 1, {3}), -1));
  std::string scratch;
  ASSERT_EQ(store.registerExplicitUniformLocations(list, scratch), 0);
  // s[0].x 5, s[0].y 6-8, s[1].x 9, s[1].y 10-12.
  std::vector<uint32_t> reserved;
  for (const auto &entry : store.mExplicitLocations)
    reserved.push_back(entry.first);
  EXPECT_EQ(reserved, (std::vector<uint32_t>{5, 6, 9, 10}));
  EXPECT_EQ(store.mExplicitLocations.at(10).name, "s[1].y");
  EXPECT_EQ(store.mExplicitLocations.at(6).locationCount, 3u);
}

// Both symbols want location 2. The walk reports the later one, since the first had already taken
// the place when it was reached.
TEST_F(ExplicitLocationWalkTest, AWalkThatCollidesNamesItsSymbol) {
  declare("first", BasicType::Float, 2);
  declare("second", BasicType::Float, 2);
  std::string scratch;
  EXPECT_EQ(store.registerExplicitUniformLocations(list, scratch), 9);
  EXPECT_EQ(scratch, "second");
}

// The placeholder of a uniform no stage registered is the walk's one
// allocation: refused, the walk answers 5 naming the symbol, not a
// location conflict, and the store destroys cleanly; with memory the same
// walk reserves the locations.
TEST_F(ExplicitLocationWalkTest, APlaceholderThatCannotBeMadeAnswersOutOfMemory) {
  declare("unused", BasicType::Float, 3, {2});
  std::string scratch;
  {
    ProgramUniformsImpl refused;
    gNothrowAllocationsLeft = 0;
    gNothrowAllocationRefused = false;
    const int32_t result = refused.registerExplicitUniformLocations(list, scratch);
    // Disarmed before the checks, so that a failed assertion cannot leave the test with
    // allocations still refused.
    gNothrowAllocationsLeft = -1;
    // Shows that an allocation was really refused; without that, the expected 5 would prove
    // nothing about running out of memory.
    ASSERT_TRUE(gNothrowAllocationRefused);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(scratch, "unused");
    EXPECT_TRUE(refused.mPlaceholderLocations.empty());
  }
  ASSERT_EQ(store.registerExplicitUniformLocations(list, scratch), 0);
  EXPECT_EQ(store.mPlaceholderLocations.at("unused"), 3);
}

//===----------------------------------------------------------------------===//
// Arrays of arrays and atomic counters
//===----------------------------------------------------------------------===//

TEST_F(UniformStoreTest, InnerArraysOfAnArrayOfArraysAreActiveUniforms) {
  // Each array has 2*3 = 6 flat elements, and the map needs one byte for each.
  ActiveElementMap active{{"aa", std::vector<uint8_t>(6, 1)}, {"ac", std::vector<uint8_t>(6, 1)}};
  store.attachActiveElementMap(&active);
  add("aa", makeVar(kFloat, GL_FLOAT, 1, 1, {2, 3}));
  Var counters = makeVar(kAtomic, GL_UNSIGNED_INT_ATOMIC_COUNTER, 1, 1, {2, 3});
  counters.type.binding = 2;
  counters.type.offset = 0;
  add("ac", counters);
  store.finalizeActiveUniforms();
  ASSERT_EQ(store.mLocations.size(), 12u);
  EXPECT_EQ(store.mLocations[0]->activeIndex, 0);
  // Element 3 is aa[1][0], the head of the second inner array. The two arrays make four active
  // uniforms: aa has 0 and 1, ac has 2 and 3.
  EXPECT_EQ(store.mLocations[3]->activeIndex, 1);
  EXPECT_EQ(store.mLocations[1]->activeIndex, -1);
  EXPECT_EQ(store.mActiveUniformCount, 4u);
  // The map is keyed by active uniform index, so both inner arrays of ac lead to buffer 0 and the
  // float uniforms are absent.
  EXPECT_EQ(store.mAtomicCounterBufferOfUniform.at(2), 0u);
  EXPECT_EQ(store.mAtomicCounterBufferOfUniform.at(3), 0u);
  EXPECT_EQ(store.mAtomicCounterBufferOfUniform.count(1), 0u);
  EXPECT_TRUE(store.hasAtomicCounters());
}

// The two declarations come from different stages but share binding 0, so there is one buffer
// referenced by both. Its size is where the last counter ends: pair starts at 8 and has two
// counters of 4 bytes, giving 16, with the gap after single included. The array counts as one
// active counter.
TEST_F(UniformStoreTest, CountersOfOneBindingShareABuffer) {
  Var single = makeVar(kAtomic, GL_UNSIGNED_INT_ATOMIC_COUNTER);
  single.type.binding = 0;
  single.type.offset = 0;
  Var pair = makeVar(kAtomic, GL_UNSIGNED_INT_ATOMIC_COUNTER, 1, 1, {2});
  pair.type.binding = 0;
  pair.type.offset = 8;
  add("single", single, 0);
  add("pair", pair, 4);
  store.finalizeActiveUniforms();
  ASSERT_EQ(store.getActiveAtomicCounterBufferCount(), 1u);
  struct Case {
    uint32_t pname;
    int32_t value;
  } cases[] = {{GL_ATOMIC_COUNTER_BUFFER_BINDING, 0},
               {GL_ATOMIC_COUNTER_BUFFER_DATA_SIZE, 16},
               {GL_ATOMIC_COUNTER_BUFFER_ACTIVE_ATOMIC_COUNTERS, 2},
               {GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_VERTEX_SHADER, 1},
               {GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_GEOMETRY_SHADER, 0},
               {GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_FRAGMENT_SHADER, 1},
               {GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_COMPUTE_SHADER, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pname);
    int32_t value = -9;
    EXPECT_EQ(store.getAtomicCounterBufferParam(0, c.pname, &value, nullptr), 0);
    EXPECT_EQ(value, c.value);
  }
  int32_t indices[2] = {};
  int32_t count = 0;
  EXPECT_EQ(store.getAtomicCounterBufferParam(0, GL_ATOMIC_COUNTER_BUFFER_ACTIVE_ATOMIC_COUNTER_INDICES, indices,
                                              &count),
            0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(indices[0], 0);
  EXPECT_EQ(indices[1], 1);
  int32_t value = 0;
  EXPECT_EQ(store.getAtomicCounterBufferParam(0, GL_UNIFORM_TYPE, &value, nullptr), 1);
  EXPECT_EQ(store.getMaxActiveCountersPerBuffer(), 2u);
  EXPECT_EQ(store.mStageAtomicBufferLists[4], std::vector<uint32_t>{0});
}

// The flat element is split by the innermost dimension first: 4 in {2, 3} is 4/3 = 1 with
// remainder 1, so s[1][1]. Without dimensions no suffix is added.
TEST(UniformStoreSubroutines, DisplayNamesCarryEveryIndex) {
  __GLSubroutineUniform record;
  record.name = "s";
  record.arraySizes = {2, 3};
  record.arrayElementIndex = 4;
  EXPECT_EQ(ProgramUniformsImpl::subroutineUniformDisplayName(record), "s[1][1]");
  record.arraySizes.clear();
  record.arrayElementIndex = 0;
  EXPECT_EQ(ProgramUniformsImpl::subroutineUniformDisplayName(record), "s");
}

// Fills the table of stage 4 directly, so the queries are tested without any linking. The uniform
// is one array of three, which makes one active uniform but three locations. The maximum lengths
// include the terminator: alpha gives 6 and pick[2] gives 8.
TEST(UniformStoreSubroutines, StageQueriesOfAHandFilledTable) {
  ProgramUniformsImpl store;
  StageSubroutineTable &table = *getStageSubroutineTable(&store, 4);
  auto *type = new SubroutineTypeEntry;
  type->compatibleIndexes = {0, 1};
  table.types.push_back(type);
  for (int32_t i = 0; i < 2; ++i) {
    auto *function = new SubroutineFunctionEntry;
    function->name = i == 0 ? "alpha" : "be";
    table.addFunction(function->name, i, function);
  }
  auto *uniform = new __GLSubroutineUniform;
  uniform->name = "pick";
  uniform->location = 0;
  uniform->type = type;
  uniform->arraySizes = {3};
  ASSERT_TRUE(table.addUniform(uniform));
  struct Case {
    uint32_t pname;
    int32_t value;
  } cases[] = {{GL_ACTIVE_SUBROUTINES, 2},
               {GL_ACTIVE_SUBROUTINE_UNIFORMS, 1},
               {GL_ACTIVE_SUBROUTINE_UNIFORM_LOCATIONS, 3},
               {GL_ACTIVE_SUBROUTINE_MAX_LENGTH, 6},
               {GL_ACTIVE_SUBROUTINE_UNIFORM_MAX_LENGTH, 8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pname);
    int32_t value = -1;
    EXPECT_EQ(store.getStageSubroutineCount(4, c.pname, &value), 0);
    EXPECT_EQ(value, c.value);
  }
  int32_t value = -1;
  // An unknown pname gives GL_INVALID_ENUM itself here, whereas the per-uniform query below
  // answers a wrong pname with 1.
  EXPECT_EQ(store.getStageSubroutineCount(4, GL_UNIFORM_SIZE, &value), 0x500);
  // The index counts array elements, so 0 to 2 all refer to pick and 3 is out of range. The size
  // is still that of the whole array, 3.
  EXPECT_EQ(store.getActiveSubroutineUniformParam(4, 2, GL_UNIFORM_SIZE, &value, nullptr), 0);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(store.getActiveSubroutineUniformParam(4, 2, GL_UNIFORM_NAME_LENGTH, &value, nullptr), 0);
  EXPECT_EQ(value, 8);
  EXPECT_EQ(store.getActiveSubroutineUniformParam(4, 3, GL_UNIFORM_SIZE, &value, nullptr), 2);
  EXPECT_EQ(store.getActiveSubroutineUniformParam(4, 0, GL_UNIFORM_TYPE, &value, nullptr), 1);
  struct Location {
    const char *name;
    int32_t location;
  } locations[] = {{"pick", 0}, {"pick[0]", 0}, {"pick[2]", 2}, {"pick[0x1]", 1}, {"pick[3]", -1},
                   {"pick[]", -1}, {"pick[0][0]", -1}, {"other", -1}, {"", -1}};
  for (const Location &l : locations)
    EXPECT_EQ(store.getSubroutineUniformLocation(4, l.name), l.location) << l.name;
  // Locations belong to one stage, and the table of stage 0 is empty.
  EXPECT_EQ(store.getSubroutineUniformLocation(0, "pick"), -1);
  char name[16] = {};
  int32_t length = -1;
  EXPECT_EQ(store.getActiveSubroutineUniformName(4, 2, sizeof name, &length, name), 0);
  EXPECT_STREQ(name, "pick[2]");
  EXPECT_EQ(store.getActiveSubroutineUniformName(4, 2, 0, &length, nullptr), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(store.getActiveSubroutineName(4, 1, 2, &length, name), 0);
  EXPECT_STREQ(name, "b");
  EXPECT_EQ(store.getActiveSubroutineName(4, 2, 8, &length, name), 2);
}

//===----------------------------------------------------------------------===//
// Allocation failures
//===----------------------------------------------------------------------===//

// Registration and assembly of a small program, each step's result
// checked; a failure stops at once, as the register manager does.
int32_t assembleSmallProgram(ProgramUniformsImpl &store) {
  int32_t location = -1;
  int32_t index = -1;
  Var array = placed(makeVar(kFloat, GL_FLOAT, 1, 1, {3}), 2);
  Var member = makeVar(kFloat, GL_FLOAT);
  Var counter = makeVar(kAtomic, GL_UNSIGNED_INT_ATOMIC_COUNTER);
  counter.type.binding = 0;
  counter.type.offset = 0;
  __GLSLvariableType builtIn;
  builtIn.arrayElementCount = 2;
  // The step's code is passed on unchanged, so the allocation sweep sees exactly what the store
  // answered at the step that failed.
  if (int32_t result = store.registerUniform("gl_ClipPlane", 10, builtIn, GL_FLOAT_VEC4))
    return result;
  store.addActiveBuiltInUniform(10);
  if (int32_t result = store.registerUniformBlock(0, "Blk", 3, index, 16, -1, 255))
    return result;
  if (int32_t result = store.addUniform(0, -1, false, location, "arr", nullptr, array.link(), 0, 0))
    return result;
  if (int32_t result = store.addUniform(0, index, false, location, "m", nullptr, member.link(), 0, 0))
    return result;
  // Names block 5, although only block 0 was registered. With memory available this still answers
  // 0, so the sweep also covers the allocations on this path.
  if (int32_t result = store.addUniform(4, 5, false, location, "late", nullptr, member.link(), 0, 0))
    return result;
  if (int32_t result = store.addUniform(4, -1, false, location, "counter", nullptr, counter.link(), 0, 0))
    return result;
  store.sealUniformBlocks();
  std::string name;
  if (!store.checkExplicitLocationOverlaps(name) || store.assignUniformLocations() != UniformStoreResult::Ok)
    return -1;
  store.finalizeActiveUniforms();
  return 0;
}

TEST(UniformStoreAllocation, EveryFailedAllocationGivesOutOfMemory) {
  int64_t failures = 0;
  // Refuses from the first nothrow allocation on, then from the second, and so forth, until a run
  // gets through without a refusal. That reaches each such allocation of the sequence without the
  // test knowing how many there are.
  for (int64_t n = 0;; ++n) {
    SCOPED_TRACE(n);
    // Created before the count is armed, so the runs measure registration and assembly and not the
    // store's own construction.
    auto *store = new ProgramUniformsImpl;
    gNothrowAllocationsLeft = n;
    gNothrowAllocationRefused = false;
    int32_t result = assembleSmallProgram(*store);
    bool failed = gNothrowAllocationRefused;
    gNothrowAllocationsLeft = -1;
    if (!failed) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(store->mUniformNames.index.count("gl_ClipPlane"), 1u);
      delete store;
      break;
    }
    EXPECT_EQ(result, 5);
    ++failures;
    // Destroying a store that stopped halfway is part of the test: it has to cope with whatever
    // records had been made by then.
    delete store;
  }
  // Guards against a sweep that ends almost at once because the refusals no longer reach the
  // store's allocations.
  EXPECT_GT(failures, 3);
}

// A built-in whose records cannot all be made answers 5 and leaves no
// name and no record, so its caller lists nothing as active; with memory
// again, the same registration goes in whole.
TEST(UniformStoreAllocation, ABuiltInWithoutItsRecordsAnswersOutOfMemory) {
  __GLSLvariableType planes;
  planes.baseTypeCode = kFloat;
  planes.rows = 4;
  planes.arrayElementCount = 3;
  planes.ownDimensions = makeDimensionList({3});
  // Three elements mean three record allocations, so the values 0 to 2 refuse the first, second
  // and third in turn.
  for (int64_t refusedAt = 0; refusedAt < 3; ++refusedAt) {
    SCOPED_TRACE(refusedAt);
    ProgramUniformsImpl store;
    gNothrowAllocationsLeft = refusedAt;
    gNothrowAllocationRefused = false;
    const int32_t refused = store.registerUniform("gl_ClipPlane", 50, planes, GL_FLOAT_VEC4);
    gNothrowAllocationsLeft = -1;
    ASSERT_TRUE(gNothrowAllocationRefused);
    EXPECT_EQ(refused, 5);
    EXPECT_EQ(store.mUniformNames.index.count("gl_ClipPlane"), 0u);
    // Records made before the refusal have to go as well. With refusedAt at 2, two had already
    // succeeded.
    EXPECT_TRUE(store.mBuiltInUniforms.empty());

    // Uses the same store again, so anything left over from the failed attempt would show up in
    // these checks.
    EXPECT_EQ(store.registerUniform("gl_ClipPlane", 50, planes, GL_FLOAT_VEC4), 0);
    store.addActiveBuiltInUniform(50);
    // Id 50 plus three elements. The array still counts as a single active uniform.
    ASSERT_EQ(store.mBuiltInUniforms.size(), 53u);
    for (uint32_t k = 0; k < 3; ++k)
      EXPECT_NE(store.mBuiltInUniforms[50 + k], nullptr) << k;
    EXPECT_EQ(store.mActiveUniformCount, 1u);
  }
}


//===----------------------------------------------------------------------===//
// Serialised record
//===----------------------------------------------------------------------===//

// The stores the tests above build, each linked to its end and read back.
class StoreRoundTripTest;
// The forward declaration is enough for a pointer to member, so the struct can be complete before
// the fixture that takes it as its parameter type.
struct RoundTripCase {
  const char *what;
  void (StoreRoundTripTest::*build)();
};

// Each builder fills the fixture's own store and stops before location assignment, which the test
// body does for all of them. They are public so that the instantiation outside the class can take
// their addresses.
class StoreRoundTripTest : public UniformStoreTest, public ::testing::WithParamInterface<RoundTripCase> {
public:
  void imagesOfTwoStages() {
    Var image = makeVar(0x1441, GL_IMAGE_2D, 1, 1, {2});
    add("img", image, 0);
    add("other", makeVar(0x1441, GL_IMAGE_2D), 4);
    add("img", image, 4);
  }
  void countersSharingABuffer() {
    Var single = makeVar(kAtomic, GL_UNSIGNED_INT_ATOMIC_COUNTER);
    single.type.binding = 0;
    single.type.offset = 0;
    Var pair = makeVar(kAtomic, GL_UNSIGNED_INT_ATOMIC_COUNTER, 1, 1, {2});
    pair.type.binding = 0;
    pair.type.offset = 8;
    add("single", single, 0);
    add("pair", pair, 4);
  }
  void blockArraysAndMembers() {
    block("B", 0);
    block("B", 1);
    int32_t single = block("Single");
    std::string query = "Single.x";
    // The query name differs from the member name x, so the record to be read back carries both.
    add("x", makeVar(kFloat, GL_FLOAT_MAT2, 2, 2), 0, single, &query);
    store.sealUniformBlocks();
  }
  // The explicit D at 4 forces the others to be placed around it: B takes 0 to 2 and A goes to 5.
  // The stored locations thus differ from the order of registration.
  void explicitAndBestFitLocations() {
    add("A", makeVar(kFloat, GL_FLOAT, 1, 1, {2}));
    add("B", makeVar(kFloat, GL_FLOAT, 1, 1, {3}));
    add("D", placed(makeVar(kFloat, GL_FLOAT), 4));
  }
  void builtInsAndABlockMember() {
    __GLSLvariableType builtIn;
    builtIn.baseTypeCode = kFloat;
    builtIn.rows = 4;
    builtIn.arrayElementCount = 2;
    builtIn.ownDimensions = makeDimensionList({2});
    store.registerUniform("gl_ClipPlane", 10, builtIn, GL_FLOAT_VEC4);
    store.addActiveBuiltInUniform(10);
    int32_t index = block("Blk");
    add("m", makeVar(kFloat, GL_FLOAT), 0, index);
    store.sealUniformBlocks();
  }
  void initializersAndArraysOfArrays() {
    int32_t value = add("v", makeVar(kFloat, GL_FLOAT_VEC4, 4, 1, {4}));
    uint8_t components[32] = {1, 2, 3, 4};
    store.addUniformInitialValue(uint32_t(value), kFloat, components, 4, 12);
    add("a", makeVar(kFloat, GL_FLOAT, 1, 1, {3, 4}));
  }
};

TEST_P(StoreRoundTripTest, ReadsBackEqual) {
  (this->*GetParam().build)();
  std::string name;
  // Same order as a link: check the explicit ranges, assign locations, then finalise the active
  // uniforms, so the record is compared for a finished store.
  ASSERT_TRUE(store.checkExplicitLocationOverlaps(name));
  ASSERT_EQ(store.assignUniformLocations(), UniformStoreResult::Ok);
  store.finalizeActiveUniforms();
  expectStoreRoundTrips(store);
}

// The last argument turns each case's label into part of the test name. GoogleTest allows only
// letters, digits and underscores there and needs the names to be unique.
INSTANTIATE_TEST_SUITE_P(
    UniformStore, StoreRoundTripTest,
    ::testing::Values(RoundTripCase{"images", &StoreRoundTripTest::imagesOfTwoStages},
                      RoundTripCase{"counters", &StoreRoundTripTest::countersSharingABuffer},
                      RoundTripCase{"blocks", &StoreRoundTripTest::blockArraysAndMembers},
                      RoundTripCase{"locations", &StoreRoundTripTest::explicitAndBestFitLocations},
                      RoundTripCase{"initializers", &StoreRoundTripTest::initializersAndArraysOfArrays},
                      RoundTripCase{"built_ins", &StoreRoundTripTest::builtInsAndABlockMember}),
    [](const ::testing::TestParamInfo<RoundTripCase> &info) { return std::string(info.param.what); });

} // namespace
} // namespace qa
