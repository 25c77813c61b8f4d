// Canonical types, hash keys, base alignments and std140 / std430 block
// member layout.
#include "core/glsl_fe/types/TypeTable.h"

#include "core/glsl_fe/base/PoolAllocator.h"

#include "tests/core/glsl_fe/PoolTestFixture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace qa {
namespace {

class LayoutTest : public PoolTest {
protected:
  // Columns come before rows: (Float, 1, 4) is a vec4 and (Float, 2, 3) a mat2x3. Without dims the
  // size list stays unset and the type is no array; a dimension of -1 makes an unsized one.
  GlslType *make(BasicType basic, uint8_t columns = 1, uint8_t rows = 1, std::initializer_list<int32_t> dims = {},
                 LayoutValue layout = LayoutValue::None) {
    GlslType *type = poolNew<GlslType>(basic);
    type->setShape(basic, columns, rows);
    type->qualifiers.memoryLayout = uint8_t(layout);
    if (dims.size()) {
      type->arraySizes.sizes = PoolVector<int32_t>::create();
      for (int32_t d : dims)
        type->arraySizes.sizes->pushBack(d);
    }
    return type;
  }
  // The layout is set on the block alone, so callers also pass it to the members. Members are held
  // by pointer, which lets a test read the computed offsets from the very objects it passed in.
  GlslType *block(std::initializer_list<GlslType *> members, LayoutValue layout,
                  BasicType basic = BasicType::Block) {
    GlslType *type = make(basic, 1, 1, {}, layout);
    type->nameInfo = poolNew<TypeNameInfo>();
    type->nameInfo->typeName = PoolString::create("B");
    type->members = TypeList::create();
    for (GlslType *member : members)
      type->members->pushBack(member);
    return type;
  }
  // Returns the offsets recorded on a member, in 4-byte units. A member without any gives an empty
  // vector, so a missing layout fails the comparison instead of dereferencing null.
  static std::vector<int32_t> offsets(const GlslType *leaf) {
    std::vector<int32_t> result;
    if (leaf->nameInfo && leaf->nameInfo->memberOffsets)
      for (int32_t offset : *leaf->nameInfo->memberOffsets)
        result.push_back(offset);
    return result;
  }

};

// The table answers equal types with one shared pointer, so callers can compare types by address.
// Asking with the canonical type itself returns it again and adds nothing.
TEST_F(LayoutTest, CanonicalTypesAreSharedAndInsertedOnce) {
  TypeTable table;
  GlslType query(BasicType::Float);
  query.setShape(BasicType::Float, 1, 4);
  GlslType *canonical = table.getCanonicalType(query);
  ASSERT_NE(canonical, nullptr);
  EXPECT_NE(canonical, &query) << "the query itself is never stored";
  EXPECT_EQ(table.getCanonicalType(*canonical), canonical);
  // A separate object with the same contents: equality goes by fields, not by address.
  GlslType again(BasicType::Float);
  again.setShape(BasicType::Float, 1, 4);
  EXPECT_EQ(table.getCanonicalType(again), canonical);
  EXPECT_EQ(table.size(), 1u);

  GlslType xfbOnly;
  xfbOnly.copyFrom(query, true);
  xfbOnly.qualifiers.xfbOffset = 16;
  xfbOnly.qualifiers.align = 8;
  EXPECT_EQ(table.getCanonicalType(xfbOnly), canonical) << "xfb and align values are not compared";

  // Unlike the two values above, the location takes part in the comparison, so this query gets a
  // second entry.
  GlslType located;
  located.copyFrom(query, true);
  located.qualifiers.location = 2;
  GlslType *other = table.getCanonicalType(located);
  EXPECT_NE(other, canonical);
  EXPECT_EQ(other->qualifiers.location, 2);
  EXPECT_EQ(table.size(), 2u);
}

// A shape asked of the table is the table's entry of that plain type,
// whether the shape is remembered (numeric scalars, vectors and matrices)
// or looked up (a sampler, a 5-row shape); once the table is cleared, a
// remembered shape is looked up and entered anew rather than answered from
// the emptied table.
TEST_F(LayoutTest, ShapesAreTheTablesEntriesOfThePlainTypes) {
  // Rows come before columns here, as in getShapeType and the reverse of make: the dmat4x2 is 2
  // rows by 4 columns.
  struct Case {
    const char *what;
    BasicType basic;
    uint8_t rows;
    uint8_t columns;
  };
  const Case cases[] = {
      {"a float", BasicType::Float, 1, 1},     {"a bool", BasicType::Bool, 1, 1},
      {"an ivec3", BasicType::Int, 3, 1},      {"a dmat4x2", BasicType::Double, 2, 4},
      {"a sampler", BasicType::Sampler2D, 1, 1}, {"five rows", BasicType::Float, 5, 1},
  };
  TypeTable table;
  for (int round = 0; round < 2; ++round) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(round);
      GlslType plain(c.basic);
      plain.rows = c.rows;
      plain.columns = c.columns;
      // The shape is requested before the plain type is looked up, so this call has to create the
      // entry and the canonical lookup after it has to find that same one.
      GlslType *shape = table.getShapeType(c.basic, c.rows, c.columns);
      ASSERT_NE(shape, nullptr);
      EXPECT_EQ(table.getCanonicalType(plain), shape);
      EXPECT_EQ(table.getShapeType(c.basic, c.rows, c.columns), shape);
      EXPECT_EQ(shape->basicType, c.basic);
      EXPECT_EQ(shape->rows, c.rows);
      EXPECT_EQ(shape->columns, c.columns);
    }
    // Each of the six shapes was requested three times in the round, yet the table holds six
    // entries.
    EXPECT_EQ(table.size(), sizeof cases / sizeof cases[0]) << "each shape entered once";
    table.clear();
    EXPECT_EQ(table.size(), 0u);
  }
}

TEST_F(LayoutTest, EveryComparedFieldSeparatesCanonicalTypes) {
  TypeTable table;
  GlslType base(BasicType::Float);
  GlslType *first = table.getCanonicalType(base);
  using Edit = void (*)(GlslType &);
  // Each edit changes one field of a fresh float. A field left out of the comparison would make
  // its edit return the first type.
  const Edit edits[] = {
      [](GlslType &t) { t.qualifiers.memoryQualifiers = MemoryCoherent; },
      [](GlslType &t) { t.basicType = BasicType::Int; },
      [](GlslType &t) { t.rows = 2; },
      [](GlslType &t) { t.storageQualifier = uint8_t(StorageQualifier::Uniform); },
      [](GlslType &t) { t.qualifiers.interpolation = 2; },
      [](GlslType &t) { t.qualifiers.precisionExplicit = 1; },
      [](GlslType &t) { t.qualifiers.bindlessLayout = 13; },
      [](GlslType &t) { t.qualifiers.binding = 3; },
      [](GlslType &t) { t.qualifiers.offset = 4; },
      [](GlslType &t) { t.qualifiers.component = 1; },
      [](GlslType &t) { t.qualifiers.stream = 1; },
      [](GlslType &t) { t.qualifiers.layoutFlags = 4; },
      [](GlslType &t) { t.qualifiers.depthLayout = 8; },
      [](GlslType &t) { t.qualifiers.vertexOrdering = 1; },
  };
  // Counts the unedited float. The size has to grow by exactly one per edit, so an edited type
  // must differ from the earlier edits as well as from the first; 14 edits end at 15.
  uint32_t expectedSize = 1;
  for (Edit edit : edits) {
    GlslType changed(BasicType::Float);
    edit(changed);
    GlslType *canonical = table.getCanonicalType(changed);
    EXPECT_NE(canonical, first);
    EXPECT_EQ(table.size(), ++expectedSize);
    EXPECT_EQ(table.getCanonicalType(changed), canonical);
  }
}

// The types differ in location alone. Pointers handed out early must remain the answer after
// thousands of later insertions, so growing the table may not move or replace its types.
TEST_F(LayoutTest, ManyTypesStayFindable) {
  TypeTable table;
  std::vector<GlslType *> canonical;
  for (int32_t location = 0; location < 3000; ++location) {
    GlslType type(BasicType::Float);
    type.qualifiers.location = location;
    canonical.push_back(table.getCanonicalType(type));
  }
  // Fresh queries, so that the second pass depends on lookup by content. The final size shows that
  // it entered nothing new.
  for (int32_t location = 0; location < 3000; ++location) {
    GlslType type(BasicType::Float);
    type.qualifiers.location = location;
    ASSERT_EQ(table.getCanonicalType(type), canonical[location]);
  }
  EXPECT_EQ(table.size(), 3000u);
}

// The expected keys are written out in full, so any change in how the fields are packed shows up
// here, even one that would still keep these types apart.
TEST_F(LayoutTest, HashKeys) {
  GlslType *highpUniformVec4 = make(BasicType::Float, 1, 4);
  highpUniformVec4->storageQualifier = uint8_t(StorageQualifier::Uniform);
  highpUniformVec4->qualifiers.precision = 3;
  // Sets many qualifiers on one type, so that a single key covers them together.
  GlslType *qualified = make(BasicType::Int);
  qualified->qualifiers.precise = 1;
  qualified->qualifiers.invariant = 1;
  qualified->inferFirstArraySize = 1;
  qualified->qualifiers.storageKeyword = 6;
  qualified->qualifiers.auxiliary = 2;
  qualified->qualifiers.imageFormat = 13;
  qualified->qualifiers.memoryQualifiers = 13;
  GlslType *structure = block({make(BasicType::Float), make(BasicType::Float, 1, 2)}, LayoutValue::None,
                              BasicType::Structure);
  struct Case {
    GlslType *type;
    uint32_t key;
  } cases[] = {
      {make(BasicType::Float), 0x01010000},
      {highpUniformVec4, 0x09A4C000},
      {make(BasicType::Sampler2D), 0x21010000},
      {make(BasicType::Float, 1, 1, {-1}), 0x81000000},
      {make(BasicType::Float, 1, 3, {7}), 0x89050000},
      {structure, 0xE5030000},
      {make(BasicType::Double, 4, 4), 0x15000000},
      {qualified, 0x02013EAD},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.type->computeHashKey(), c.key) << std::hex << c.key;
}

// Alignments are in 4-byte units: a float is 1, a double 2, and a three-row vector aligns like a
// four-row one. Std140 raises arrays, matrices and structures to at least 4, so float[2] gives 4
// there and 1 in std430, while a plain std140 float stays at 1.
TEST_F(LayoutTest, BaseAlignments) {
  struct Case {
    GlslType *type;
    uint32_t alignment;
  } cases[] = {
      {make(BasicType::Float), 1},
      {make(BasicType::Float, 1, 2), 2},
      {make(BasicType::Float, 1, 3), 4},
      {make(BasicType::Float, 1, 4), 4},
      {make(BasicType::Double), 2},
      {make(BasicType::Double, 1, 2), 4},
      {make(BasicType::Double, 1, 3), 8},
      {make(BasicType::Double, 1, 4), 8},
      {make(BasicType::Float, 1, 1, {2}, LayoutValue::Std140), 4},
      {make(BasicType::Float, 1, 1, {2}, LayoutValue::Std430), 1},
      {make(BasicType::Float, 2, 2, {}, LayoutValue::Std140), 4},
      {make(BasicType::Float, 2, 2, {}, LayoutValue::Std430), 2},
      {make(BasicType::Float, 1, 1, {}, LayoutValue::Std140), 1},
      {block({make(BasicType::Float)}, LayoutValue::Std140, BasicType::Structure), 4},
      {block({make(BasicType::Float)}, LayoutValue::Std430, BasicType::Structure), 1},
      {block({}, LayoutValue::Std140), 4},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.type->getBaseAlignment(), c.alignment);
    // The field is read after the call above, which is what fills it.
    EXPECT_EQ(c.type->baseAlignment, c.alignment) << "cached";
  }
}

// In vec3 + float the float needs an alignment of 1 and fits at 3, right behind the vector. In
// std140 the elements of float[2] are 4 apart, the next float lands at 8 and ends at 9, and the
// block is padded to 12; std430 packs the same members into 3.
TEST_F(LayoutTest, Std140AndStd430MemberOffsets) {
  auto vec3Float = [&](LayoutValue l) {
    return block({make(BasicType::Float, 1, 3, {}, l), make(BasicType::Float, 1, 1, {}, l)}, l);
  };
  auto floatArray = [&](LayoutValue l) {
    return block({make(BasicType::Float, 1, 1, {2}, l), make(BasicType::Float, 1, 1, {}, l)}, l);
  };
  // A row-major mat2x3 is stored as three rows of two floats, so it gets three offsets where the
  // column-major mat2 gets two. In std430 the mat2 takes 0 and 2, and the rows follow at 4, 6 and
  // 8, ending at 10.
  auto matrices = [&](LayoutValue l) {
    GlslType *rowMajor = make(BasicType::Float, 2, 3, {}, l);
    rowMajor->qualifiers.matrixLayout = uint8_t(LayoutValue::RowMajor);
    return block({make(BasicType::Float, 2, 2, {}, l), rowMajor}, l);
  };
  // An unsized array still gets two offsets, and their difference is its stride: 5 - 4 = 1 in
  // std430 and 8 - 4 = 4 in std140.
  auto runtimeArray = [&](LayoutValue l) {
    return block({make(BasicType::Float, 1, 4, {}, l), make(BasicType::Float, 1, 1, {-1}, l)}, l);
  };
  struct Built {
    const char *what;
    GlslType *type;
    // One inner list per member, in member order, with an offset for each array element or matrix
    // vector.
    std::vector<std::vector<int32_t>> offsets;
    uint64_t size;
  } cases[] = {
      {"vec3+float std140", vec3Float(LayoutValue::Std140), {{0}, {3}}, 4},
      {"vec3+float std430", vec3Float(LayoutValue::Std430), {{0}, {3}}, 4},
      {"float[2]+float std140", floatArray(LayoutValue::Std140), {{0, 4}, {8}}, 12},
      {"float[2]+float std430", floatArray(LayoutValue::Std430), {{0, 1}, {2}}, 3},
      {"mat2+row_major mat2x3 std430", matrices(LayoutValue::Std430), {{0, 2}, {4, 6, 8}}, 10},
      {"mat2+row_major mat2x3 std140", matrices(LayoutValue::Std140), {{0, 4}, {8, 12, 16}}, 20},
      {"vec4+float[] std430", runtimeArray(LayoutValue::Std430), {{0}, {4, 5}}, 8},
      {"vec4+float[] std140", runtimeArray(LayoutValue::Std140), {{0}, {4, 8}}, 12},
  };
  for (const Built &c : cases) {
    // Passed by reference: it goes in as the start of the block and comes back as its padded end,
    // which equals the size because it starts at zero.
    uint64_t cursor = 0;
    ASSERT_TRUE(c.type->computeBlockMemberOffsets(cursor)) << c.what;
    EXPECT_EQ(cursor, c.size) << c.what;
    EXPECT_EQ(c.type->cachedSize, c.size) << c.what;
    for (size_t i = 0; i < c.offsets.size(); ++i)
      EXPECT_EQ(offsets((*c.type->members)[i]), c.offsets[i]) << c.what << " member " << i;
  }
}

// The qualifiers are in bytes and the results in 4-byte units. The vec4 ends at 4, so an offset of
// 4 bytes, unit 1, lies behind the cursor and the member stays at 4. An offset of 40 bytes moves
// the next one to 10.
TEST_F(LayoutTest, ExplicitOffsetsAndAlignments) {
  GlslType *a = make(BasicType::Float, 1, 4, {}, LayoutValue::Std430);
  GlslType *behind = make(BasicType::Float, 1, 1, {}, LayoutValue::Std430);
  behind->qualifiers.offset = 4;
  GlslType *ahead = make(BasicType::Float, 1, 1, {}, LayoutValue::Std430);
  ahead->qualifiers.offset = 40;
  GlslType *aligned = make(BasicType::Float, 1, 1, {}, LayoutValue::Std430);
  // 32 bytes are 8 units, so the cursor moves from 11 up to 16. The member ends at 17 and the
  // block is padded to 20, a multiple of the vec4's alignment of 4; the align value does not widen
  // that padding.
  aligned->qualifiers.align = 32;
  GlslType *b = block({a, behind, ahead, aligned}, LayoutValue::Std430);
  uint64_t cursor = 0;
  ASSERT_TRUE(b->computeBlockMemberOffsets(cursor));
  EXPECT_EQ(offsets(behind), std::vector<int32_t>{4}) << "an offset behind the cursor is ignored";
  EXPECT_EQ(offsets(ahead), std::vector<int32_t>{10});
  EXPECT_EQ(offsets(aligned), std::vector<int32_t>{16});
  EXPECT_EQ(cursor, 20u);

  GlslType *inStruct = make(BasicType::Float, 1, 1, {}, LayoutValue::Std430);
  inStruct->qualifiers.offset = 40;
  GlslType *s = block({make(BasicType::Float), inStruct}, LayoutValue::Std430, BasicType::Structure);
  // The cursor still holds the end of the previous block and has to be reset, or the structure
  // would be laid out from there.
  cursor = 0;
  ASSERT_TRUE(s->computeBlockMemberOffsets(cursor));
  EXPECT_EQ(offsets(inStruct), std::vector<int32_t>{1}) << "structures ignore offset qualifiers";
}

// One inner structure puts its float at 0 and its vec2 at 2 and takes 4 units. As an array of two,
// it gives every leaf member one offset per element, the second 4 further on. The tail follows at
// 8, and its end at 9 is padded to 12.
TEST_F(LayoutTest, NestedStructuresAndArraysOfThem) {
  GlslType *inner = block({make(BasicType::Float, 1, 1, {}, LayoutValue::Std140),
                           make(BasicType::Float, 1, 2, {}, LayoutValue::Std140)},
                          LayoutValue::Std140, BasicType::Structure);
  // The helper builds structures without dimensions, so the array size is added by hand before the
  // layout is computed.
  inner->arraySizes.sizes = PoolVector<int32_t>::create();
  inner->arraySizes.sizes->pushBack(2);
  GlslType *tail = make(BasicType::Float, 1, 1, {}, LayoutValue::Std140);
  GlslType *outer = block({inner, tail}, LayoutValue::Std140);
  uint64_t cursor = 0;
  ASSERT_TRUE(outer->computeBlockMemberOffsets(cursor));
  EXPECT_EQ(offsets((*inner->members)[0]), (std::vector<int32_t>{0, 4}));
  EXPECT_EQ(offsets((*inner->members)[1]), (std::vector<int32_t>{2, 6}));
  EXPECT_EQ(offsets(tail), std::vector<int32_t>{8});
  EXPECT_EQ(cursor, 12u);
}

// 20,000 vec4 elements take 80,000 units, so the float starts there, ends at 80,001 and the block
// is padded to 80,004. That is beyond 65,535, so a 16-bit size would be cut off.
TEST_F(LayoutTest, LargeBlocksGetTheirTrueSize) {
  GlslType *big = block({make(BasicType::Float, 1, 4, {20000}, LayoutValue::Std430),
                         make(BasicType::Float, 1, 1, {}, LayoutValue::Std430)},
                        LayoutValue::Std430);
  uint64_t cursor = 0;
  ASSERT_TRUE(big->computeBlockMemberOffsets(cursor));
  EXPECT_EQ(cursor, 80004u);
  EXPECT_EQ(big->cachedSize, 80004u) << "sizes above 16 bits are kept whole";
  EXPECT_EQ(offsets((*big->members)[1]), std::vector<int32_t>{80000});
}

} // namespace
} // namespace qa
