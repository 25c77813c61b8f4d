// GLSL type record: names, messages, mangled names, counts, copies,
// conversions and equality.
#include "core/glsl_fe/types/GlslType.h"

#include "core/glsl_fe/base/PoolAllocator.h"

#include "tests/core/glsl_fe/PoolTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

namespace qa {
namespace {

// Builders shared by the type tests. They allocate with poolNew, so nothing they return is deleted
// by a test, and the pointers are good only as long as the pool's memory is.
class TypeTest : public PoolTest {
protected:
  // Columns come before rows, and a vector has one column: (1, 4) is a four-component vector and
  // (2, 3) a matrix of two columns and three rows. The dimensions run from the outermost inwards,
  // with 0 or -1 for an unsized one. An empty list leaves the size list unset, so the type is not
  // an array.
  GlslType *make(BasicType basic, uint8_t columns = 1, uint8_t rows = 1,
                 std::initializer_list<int32_t> dims = {}) {
    GlslType *type = poolNew<GlslType>(basic);
    type->setShape(basic, columns, rows);
    if (dims.size()) {
      type->arraySizes.sizes = PoolVector<int32_t>::create();
      for (int32_t d : dims)
        type->arraySizes.sizes->pushBack(d);
    }
    return type;
  }
  // Members are stored by pointer and not copied, so a test can keep a member and watch what an
  // operation on the structure does to it. The member list is created even when there are no
  // members, which makes an empty structure differ from a type without a list.
  GlslType *makeStruct(const char *name, std::initializer_list<GlslType *> members,
                       BasicType basic = BasicType::Structure) {
    GlslType *type = make(basic);
    type->nameInfo = poolNew<TypeNameInfo>();
    type->nameInfo->typeName = PoolString::create(name);
    type->members = TypeList::create();
    for (GlslType *member : members)
      type->members->pushBack(member);
    return type;
  }
  // Changes the given type in place and returns it for nesting. An existing name record is kept,
  // so naming a structure as a field does not lose its type name.
  GlslType *named(GlslType *type, const char *field) {
    if (!type->nameInfo)
      type->nameInfo = poolNew<TypeNameInfo>();
    type->nameInfo->fieldName = PoolString::create(field);
    return type;
  }
  // Turns a missing string into visible text, so a null result shows up as an ordinary mismatch
  // instead of crashing the comparison.
  static std::string text(const PoolString *s) { return s ? s->c_str() : "<null>"; }

};

// Names are looked up by numeric code, so the rows sit on the edges of the enum's groups, where an
// inserted or dropped entry would shift everything after it. The gaps at 7 and 50, the first code
// past the end at 88 and the far value 255 must all give the fallback text.
TEST(TypeNames, BasicTypeNames) {
  struct Case {
    uint32_t code;
    const char *name;
  } cases[] = {{0, "void"},          {1, "float"},          {5, "double"},
               {6, "yuvCscStandardEXT"}, {7, "unknown type"}, {8, "sampler1D"},
               {20, "samplerCubeArrayShadow"}, {41, "samplerBuffer"}, {42, "usamplerBuffer"},
               {43, "isamplerBuffer"}, {48, "samplerExternalOES"}, {49, "__samplerExternal2DY2YEXT"},
               {50, "unknown type"}, {51, "image1D"},         {52, "iimage1D"},
               {53, "uimage1D"},       {60, "image2DRect"},    {66, "imageBuffer"},
               {83, "uimage2DMSArray"}, {84, "atomic_uint"},  {85, "structure"},
               {86, "block"},          {87, "subroutine"},     {88, "unknown type"},
               {255, "unknown type"}};
  for (const Case &c : cases)
    EXPECT_STREQ(getBasicTypeName(c.code), c.name) << c.code;
  // Ties the enumerators to the codes above: if the enum moved while the name table stayed, the
  // rows would still pass and these checks would fail.
  EXPECT_EQ(uint8_t(BasicType::SamplerExternal2DY2Y), 49);
  EXPECT_EQ(uint8_t(BasicType::IImage2DMSArray), 82);
  EXPECT_EQ(uint8_t(BasicType::ISampler2DRect), 46);
}

// Different qualifier codes may share a name, as 4 and 5 do with "varying", so a name cannot be
// mapped back to its code.
TEST(TypeNames, QualifierKeywordAndLayoutNames) {
  struct Case {
    uint32_t code;
    const char *name;
  } qualifiers[] = {{0, "Temporary"}, {4, "varying"},  {5, "varying"},   {7, "centroid varying"},
                    {15, "const"},    {17, "in TessLevelOuter"}, {23, "out BoundingBoxEXT"},
                    {25, "Position"}, {47, "SampleID"}, {75, "InstanceIdARB"}, {82, "fragment intermediate"},
                    {86, "DrawIDARB"}, {89, "itu_709"}, {90, "unknown qualifier"}, {255, "unknown qualifier"}};
  for (const Case &c : qualifiers)
    EXPECT_STREQ(getQualifierName(c.code), c.name) << c.code;
  EXPECT_STREQ(getStorageKeywordName(0), "none");
  EXPECT_STREQ(getStorageKeywordName(2), "const in");
  EXPECT_STREQ(getStorageKeywordName(9), "intermediate");
  // Unlike the other lookups, this one returns null for a code past the end, so a caller has to
  // test the result before printing it.
  EXPECT_EQ(getStorageKeywordName(10), nullptr);
  EXPECT_STREQ(getLayoutValueName(5), "row_major");
  EXPECT_STREQ(getLayoutValueName(12), "detph_coverage");
  EXPECT_STREQ(getLayoutValueName(16), "bound_image");
  EXPECT_STREQ(getLayoutValueName(17), "unknown layout qualifier");
}

// Unset layout fields do not start at 0: the byte-sized ones hold 255 and the signed ones -1. Code
// that tests whether a binding or location was given depends on these exact defaults.
TEST_F(TypeTest, DefaultsOfANewType) {
  GlslType type(BasicType::Float);
  EXPECT_EQ(type.rows, 1);
  EXPECT_EQ(type.columns, 1);
  EXPECT_EQ(type.qualifiers.binding, 255);
  EXPECT_EQ(type.qualifiers.tessPrimitiveMode, 255);
  EXPECT_EQ(type.qualifiers.location, -1);
  EXPECT_EQ(type.qualifiers.set, -1);
  EXPECT_EQ(type.qualifiers.xfbOffset, -1);
  EXPECT_EQ(type.qualifiers.layoutFlags, 0);
  EXPECT_FALSE(type.isArray());
  EXPECT_EQ(GlslType().basicType, BasicType::Void);
}

// The text is put together in a fixed order: storage qualifier, array dimensions, per-vertex
// dimension, vector or matrix shape, precision, basic type. A float vector with four rows, one
// dimension of 4, uniform storage and precision 3 therefore reads "uniform 4-element array of
// 4-component vector of highp float".
TEST_F(TypeTest, CompleteStrings) {
  GlslType *uniformArray = make(BasicType::Float, 1, 4, {4});
  uniformArray->storageQualifier = uint8_t(StorageQualifier::Uniform);
  uniformArray->qualifiers.precision = 3;
  GlslType *geometryInput = make(BasicType::Float, 1, 3);
  geometryInput->storageQualifier = uint8_t(StorageQualifier::In);
  // A per-vertex list that exists but is empty means an array whose vertex count is not known yet.
  // Pushing 3, as the next type does, turns the same wording into "3-element".
  geometryInput->vertexArraySizes.sizes = PoolVector<int32_t>::create();
  GlslType *sizedVertices = make(BasicType::Float, 1, 3);
  sizedVertices->vertexArraySizes.sizes = PoolVector<int32_t>::create();
  sizedVertices->vertexArraySizes.sizes->pushBack(3);
  GlslType *rowMajor = make(BasicType::Float, 2, 2);
  rowMajor->qualifiers.matrixLayout = uint8_t(LayoutValue::RowMajor);
  GlslType *global = make(BasicType::Int);
  // Global storage prints no word at all, so only the precision and the type name remain.
  global->storageQualifier = uint8_t(StorageQualifier::Global);
  global->qualifiers.precision = 2;
  // Both 0 and -1 count as unsized, and each dimension gets its own phrase, outermost first.
  GlslType *constant = make(BasicType::Bool, 1, 2, {0, 2, -1});
  constant->storageQualifier = uint8_t(StorageQualifier::Const);

  // The shape is printed for whatever type carries it, opaque ones included, so a sampler with two
  // rows reads as a two-component vector. A structure prints neither its name nor its members.
  struct Case {
    GlslType *type;
    const char *text;
  } cases[] = {
      {uniformArray, "uniform 4-element array of 4-component vector of highp float"},
      {geometryInput, "in unknown-sized array of verticies of 3-component vector of float"},
      {sizedVertices, "3-element array of verticies of 3-component vector of float"},
      {make(BasicType::Float, 2, 2), "2X2 matrix of float"},
      {rowMajor, "2X2 row_major matrix of float"},
      {make(BasicType::Double, 2, 3), "2X3 matrix of double"},
      {global, "mediump int"},
      {constant, "const unknown-sized array of 2-element array of unknown-sized array of 2-component vector of bool"},
      {make(BasicType::Sampler2DShadow), "sampler2DShadow"},
      {make(BasicType::Sampler2D, 1, 2), "2-component vector of sampler2D"},
      {make(BasicType::Image2D, 1, 2), "2-component vector of image2D"},
      {make(BasicType::USamplerCubeArray, 1, 2, {3}), "3-element array of 2-component vector of usamplerCubeArray"},
      {makeStruct("S", {make(BasicType::Float)}), "structure"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(text(c.type->getCompleteString()), c.text);
}

// A vector is mangled as "v", the type letter and its size, and a matrix as "m", the letter,
// columns and rows: (2, 3) of float gives "mf23". Scalars end in 1. Dimensions follow in brackets,
// empty when unsized, and the suffix comes last; a null suffix adds nothing.
TEST_F(TypeTest, MangledNames) {
  // Has both kinds of dimension, to fix their order: the per-vertex one comes before the declared
  // one, giving "vf2[][3]".
  GlslType *verticesAndArray = make(BasicType::Float, 1, 2, {3});
  verticesAndArray->vertexArraySizes.sizes = PoolVector<int32_t>::create();
  GlslType *sizedVertices = make(BasicType::Int);
  sizedVertices->vertexArraySizes.sizes = PoolVector<int32_t>::create();
  sizedVertices->vertexArraySizes.sizes->pushBack(6);
  // Four rows are set on purpose: the mangled image name still ends in 1 and has no "v", so the
  // shape is left out for images.
  GlslType *image = make(BasicType::UImage2DMSArray, 1, 4);

  struct Case {
    GlslType *type;
    const char *suffix;
    const char *mangled;
  } cases[] = {
      {make(BasicType::Float, 1, 4), nullptr, "vf4"},
      {make(BasicType::Float, 2, 3), nullptr, "mf23"},
      {make(BasicType::Double, 4, 4), ";", "md44;"},
      {make(BasicType::Float, 1, 1, {3}), nullptr, "f1[3]"},
      {make(BasicType::Float, 1, 1, {-1}), nullptr, "f1[]"},
      {make(BasicType::Float, 1, 1, {0, 2}), nullptr, "f1[][2]"},
      {make(BasicType::Bool, 1, 3), nullptr, "vb3"},
      {make(BasicType::Uint, 1, 2), nullptr, "vu2"},
      {make(BasicType::Int), ";", "i1;"},
      {make(BasicType::Sampler2D), nullptr, "s21"},
      {make(BasicType::Sampler2DArrayShadow), nullptr, "sAS21"},
      {make(BasicType::ISamplerCubeArray), nullptr, "siAC1"},
      {make(BasicType::USamplerBuffer), nullptr, "suB1"},
      {make(BasicType::Sampler2DRectShadow), nullptr, "sSR21"},
      {make(BasicType::SamplerExternalOES), nullptr, "sE21"},
      {make(BasicType::SamplerExternal2DY2Y), nullptr, "s2DY2Y1"},
      {image, nullptr, "puMA21"},
      {make(BasicType::IImageCube), nullptr, "piC1"},
      {make(BasicType::AtomicUint), nullptr, "au1"},
      {make(BasicType::YuvCscStandard), nullptr, "yuvCStd1"},
      {make(BasicType::Void), nullptr, "1"},
      {verticesAndArray, nullptr, "vf2[][3]"},
      {sizedVertices, nullptr, "i1[6]"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(text(c.type->buildMangledName(c.suffix)), c.mangled) << text(c.type->getCompleteString());
}

// Each member is mangled with the suffix ";" and preceded by "-". The three closing semicolons
// come from the int inside Inner, from Inner as a member, and from the suffix passed for S. Field
// names do not take part, only type names do.
TEST_F(TypeTest, StructureManglingCachesMemberNames) {
  GlslType *inner = makeStruct("Inner", {named(make(BasicType::Int), "i")});
  GlslType *member = named(make(BasicType::Float, 1, 2), "b");
  GlslType *outer = makeStruct("S", {named(make(BasicType::Float), "a"), member, named(inner, "in")});
  EXPECT_EQ(text(outer->buildMangledName(";")), "struct-S-f1;-vf2;-struct-Inner-i1;;;");
  // Mangling the structure also stores the member's name, suffix included, on the shared member
  // object. The call therefore has a side effect on types other than the one it is made on.
  EXPECT_EQ(text(member->mangledName), "vf2;");
  GlslType *block = makeStruct("B", {make(BasicType::Uint)}, BasicType::Block);
  block->arraySizes.sizes = PoolVector<int32_t>::create();
  block->arraySizes.sizes->pushBack(2);
  EXPECT_EQ(text(block->buildMangledName(nullptr)), "block-B-u1;[2]");
  // Has no name record at all, so mangling must cope with a null one and stop after the prefix.
  GlslType *unnamed = make(BasicType::Structure);
  unnamed->members = TypeList::create();
  EXPECT_EQ(text(unnamed->buildMangledName(nullptr)), "struct-");
}

// The structure holds 3 components plus two 2 by 2 matrices, 3 + 2 * 4 = 11, and the result is
// kept in cachedSize. An unsized array counts as 0, and asking a non-structure for its structure
// count gives 0 too.
TEST_F(TypeTest, ComponentCounts) {
  GlslType *s = makeStruct("S", {make(BasicType::Float, 1, 3), make(BasicType::Float, 2, 2, {2})});
  EXPECT_EQ(s->getStructComponentCount(), 11u);
  EXPECT_EQ(s->cachedSize, 11u);
  EXPECT_EQ(make(BasicType::Float, 1, 1, {-1})->getComponentCount(), 0u);
  EXPECT_EQ(make(BasicType::Float, 4, 3, {2, 5})->getComponentCount(), 120u);
  EXPECT_EQ(make(BasicType::Float)->getStructComponentCount(), 0u);

  // Nests the first structure: 11 + 1 = 12 components, times the array size of 3, makes 36.
  GlslType *withArray = makeStruct("T", {s, make(BasicType::Int)});
  withArray->arraySizes.sizes = PoolVector<int32_t>::create();
  withArray->arraySizes.sizes->pushBack(3);
  EXPECT_EQ(withArray->getComponentCount(), 36u);
}

// The total is 65536 + 400000 = 465536, and either member alone is already too big for 16 bits, so
// a narrower count or cache would lose part of it.
TEST_F(TypeTest, LargeStructuresKeepTheirTrueComponentCount) {
  GlslType *big = makeStruct("Big", {make(BasicType::Float, 4, 4, {4096}), make(BasicType::Float, 1, 4, {100000})});
  EXPECT_EQ(big->getStructComponentCount(), 16u * 4096 + 400000);
  // 65536 * 65536 * 16 is 2 to the power of 36, which wraps to 0 in 32 bits and would look like an
  // unsized array. Saturating keeps it recognisable as too large.
  GlslType *huge = make(BasicType::Float, 4, 4, {65536, 65536});
  EXPECT_EQ(huge->getComponentCount(), UINT32_MAX) << "saturates instead of wrapping";
}

// The sampler sits two levels down, so the search must descend into member structures. Structure
// types themselves count as matches too.
TEST_F(TypeTest, ContainsBasicTypeAtAnyDepth) {
  GlslType *inner = makeStruct("Inner", {make(BasicType::Float), make(BasicType::Sampler2D)});
  GlslType *outer = makeStruct("Outer", {make(BasicType::Int), inner});
  EXPECT_TRUE(outer->containsBasicType(BasicType::Sampler2D));
  EXPECT_TRUE(outer->containsBasicType(BasicType::Structure));
  EXPECT_FALSE(outer->containsBasicType(BasicType::AtomicUint));
}

TEST_F(TypeTest, FillZeroConstantsWritesTypedZeros) {
  // Every entry starts with all bits set and the tag 99, which none of the expected types uses, so
  // an entry that was not written can be told from one that was zeroed.
  ConstantUnion entries[40];
  for (ConstantUnion &entry : entries) {
    entry.value.bits = ~0ull;
    entry.tag = 99;
  }
  GlslType *s = makeStruct("S", {make(BasicType::Bool), make(BasicType::Double, 1, 2), make(BasicType::Int)});
  s->arraySizes.sizes = PoolVector<int32_t>::create();
  s->arraySizes.sizes->pushBack(2);
  // Starts at entry 1. One element takes four entries (bool, two doubles, int), so two elements
  // fill entries 1 to 8, while 0 and 9 must keep the marker.
  fillZeroConstants(entries, *s, 1);
  const uint8_t tags[] = {99, 4, 5, 5, 2, 4, 5, 5, 2, 99};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(entries[i].tag, tags[i]) << "entry " << i << " (every array element is filled)";
    if (tags[i] != 99) {
      EXPECT_EQ(entries[i].value.bits, 0u) << i;
    }
  }
  // Uses entries the first call did not reach, so the marker there can only vanish if the unsized
  // array writes something.
  fillZeroConstants(entries + 20, *make(BasicType::Float, 1, 1, {-1}), 0);
  EXPECT_EQ(entries[20].tag, 99) << "an unsized array has no entries";
}

// Conversions go one way, from int to uint, float and double, from uint to float and double, and
// from float to double. Bool takes part in none of them. Any type converts to itself, even a
// sampler.
TEST_F(TypeTest, ImplicitConversions) {
  struct Case {
    BasicType from;
    BasicType to;
    uint8_t rows;
    bool allowed;
  } cases[] = {
      {BasicType::Int, BasicType::Uint, 1, true},      {BasicType::Int, BasicType::Float, 1, true},
      {BasicType::Int, BasicType::Double, 1, true},    {BasicType::Uint, BasicType::Int, 1, false},
      {BasicType::Uint, BasicType::Float, 1, true},    {BasicType::Uint, BasicType::Double, 1, true},
      {BasicType::Float, BasicType::Double, 1, true},  {BasicType::Double, BasicType::Float, 1, false},
      {BasicType::Float, BasicType::Int, 1, false},    {BasicType::Bool, BasicType::Int, 1, false},
      {BasicType::Int, BasicType::Bool, 1, false},     {BasicType::Float, BasicType::Bool, 1, false},
      {BasicType::Bool, BasicType::Bool, 3, true},     {BasicType::Int, BasicType::Float, 3, true},
      {BasicType::Int, BasicType::Void, 1, false},     {BasicType::Int, BasicType::AtomicUint, 1, false},
      {BasicType::Sampler2D, BasicType::Sampler2D, 1, true},
  };
  for (const Case &c : cases) {
    GlslType *from = make(c.from, 1, c.rows);
    GlslType *to = make(c.to, 1, c.rows);
    EXPECT_EQ(from->canImplicitlyConvertTo(*to), c.allowed)
        << text(from->getCompleteString()) << " -> " << text(to->getCompleteString());
  }
  // The shape must match exactly, not just the component count: an int vector of four does not
  // convert to a 2 by 2 matrix, though both have four components.
  EXPECT_FALSE(make(BasicType::Int, 1, 2)->canImplicitlyConvertTo(*make(BasicType::Float, 1, 3)));
  EXPECT_FALSE(make(BasicType::Int, 1, 4)->canImplicitlyConvertTo(*make(BasicType::Float, 2, 2)));
  // Arrays get no element conversion, so int[2] to float[2] is refused, while identical array
  // types pass.
  EXPECT_FALSE(make(BasicType::Int, 1, 1, {2})->canImplicitlyConvertTo(*make(BasicType::Float, 1, 1, {2})));
  EXPECT_TRUE(make(BasicType::Float, 1, 1, {2})->canImplicitlyConvertTo(*make(BasicType::Float, 1, 1, {2})));
  // Structures built separately are matched by what they declare and not by address; with the same
  // members, a different type name is enough to refuse.
  GlslType *a = makeStruct("S", {make(BasicType::Float)});
  GlslType *b = makeStruct("S", {make(BasicType::Float)});
  GlslType *c = makeStruct("T", {make(BasicType::Float)});
  EXPECT_TRUE(a->canImplicitlyConvertTo(*b));
  EXPECT_FALSE(a->canImplicitlyConvertTo(*c));
}

// The inequality checks compare addresses and the later ones compare contents, so a deep copy must
// have parts of its own that hold the same values.
TEST_F(TypeTest, DeepCopiesOwnTheirPartsAndShallowCopiesShare) {
  GlslType *source = makeStruct("S", {named(make(BasicType::Float), "f")});
  source->arraySizes.sizes = PoolVector<int32_t>::create();
  source->arraySizes.sizes->pushBack(4);
  // Stored by hand so that the copy has a mangled name to duplicate; without it both sides could
  // be null and the address check would fail.
  source->mangledName = source->buildMangledName(";");
  source->qualifiers.location = 3;
  source->storageQualifier = uint8_t(StorageQualifier::Uniform);
  // Called only for its side effect of filling cachedSize, which the copy is later expected to
  // carry over.
  source->getStructComponentCount();

  GlslType deep;
  ASSERT_TRUE(deep.copyFrom(*source, true));
  EXPECT_NE(deep.members, source->members);
  EXPECT_NE(deep.nameInfo, source->nameInfo);
  EXPECT_NE(deep.mangledName, source->mangledName);
  EXPECT_NE(deep.arraySizes.sizes, source->arraySizes.sizes);
  EXPECT_EQ(text(deep.getTypeName()), "S");
  EXPECT_EQ(text((*deep.members)[0]->getFieldName()), "f");
  EXPECT_EQ(text(deep.mangledName), text(source->mangledName));
  EXPECT_EQ(deep.qualifiers.location, 3);
  EXPECT_EQ(deep.cachedSize, source->cachedSize);
  EXPECT_TRUE(GlslType::equals(deep, *source, true));

  // A shallow copy shares the member list and name record, so a change made through one type is
  // seen through the other. The array sizes are separate, which lets a copy be resized without
  // touching its source.
  GlslType shallow;
  ASSERT_TRUE(shallow.copyFrom(*source, false));
  EXPECT_EQ(shallow.members, source->members);
  EXPECT_EQ(shallow.nameInfo, source->nameInfo);
  EXPECT_NE(shallow.arraySizes.sizes, source->arraySizes.sizes) << "array sizes are always copied";
  EXPECT_TRUE(arraySizeListsEqual(shallow.arraySizes.sizes, source->arraySizes.sizes));
}

// The last argument of equals adds qualifiers and member field names to the comparison. Without it
// two structures are equal if their shape, type name and member types agree.
TEST_F(TypeTest, EqualityWithAndWithoutQualifiers) {
  GlslType *a = makeStruct("S", {named(make(BasicType::Float), "x")});
  GlslType *b = makeStruct("S", {named(make(BasicType::Float), "x")});
  b->qualifiers.memoryQualifiers = MemoryReadOnly;
  EXPECT_TRUE(GlslType::equals(*a, *b, false));
  EXPECT_FALSE(GlslType::equals(*a, *b, true));

  GlslType *renamedMember = makeStruct("S", {named(make(BasicType::Float), "y")});
  EXPECT_TRUE(GlslType::equals(*a, *renamedMember, false));
  EXPECT_FALSE(GlslType::equals(*a, *renamedMember, true));

  EXPECT_FALSE(GlslType::equals(*make(BasicType::Float, 1, 1, {3}), *make(BasicType::Float, 1, 1, {4}), false));
  EXPECT_FALSE(GlslType::equals(*make(BasicType::Float, 1, 1, {3}), *make(BasicType::Float), false));
  EXPECT_FALSE(GlslType::equals(*a, *makeStruct("T", {named(make(BasicType::Float), "x")}), false));
  // Same type name and members as the first structure, so the anonymous flag alone makes them
  // unequal, even with qualifiers left out.
  GlslType *anonymous = makeStruct("S", {named(make(BasicType::Float), "x")});
  anonymous->nameInfo->anonymousBlock = 1;
  EXPECT_FALSE(GlslType::equals(*a, *anonymous, false));
  EXPECT_FALSE(GlslType::equals(*a, *makeStruct("S", {}), false));
}

// Runs without the fixture and so sets up its own pool. PoolString::create takes no pool argument,
// so the scope must make this pool current before the first string is created.
TEST(PoolStrings, DifferByTextOrPresence) {
  PoolAllocator pool;
  pool.initialize(true, 4096, 8);
  ASSERT_TRUE(pool.push());
  CurrentPoolScope scope(&pool);
  PoolString *ab = PoolString::create("ab");
  PoolString *ab2 = PoolString::create("ab");
  PoolString *abc = PoolString::create("abc");
  EXPECT_FALSE(poolStringsDiffer(ab, ab2));
  EXPECT_TRUE(poolStringsDiffer(ab, abc));
  EXPECT_TRUE(poolStringsDiffer(ab, nullptr));
  EXPECT_FALSE(poolStringsDiffer(nullptr, nullptr));
  // The cast selects the overload that takes an integer. A bare 0 also converts to a null
  // character pointer, which would make the call ambiguous.
  PoolString *grown = PoolString::create(uint32_t(0));
  // Starts empty and adds one digit at a time, so the string has to grow while keeping what it
  // holds. The last digit appended is 499 % 10 = 9.
  for (int i = 0; i < 500; ++i)
    ASSERT_TRUE(grown->appendInt(i % 10));
  EXPECT_EQ(grown->length(), 500u);
  EXPECT_EQ(grown->c_str()[499], '9');
  // Gives back the pool's memory last, since the strings above live in it and must not be read
  // afterwards.
  pool.popAll();
  pool.releasePages();
}

// The type decides how many entries are compared and the caller supplies bare arrays, so both must
// hold at least the type's component count.
TEST_F(TypeTest, ConstantValueEquality) {
  ConstantUnion a[6], b[6];
  for (int i = 0; i < 6; ++i) {
    a[i].setFloat(float(i));
    b[i].setFloat(float(i));
  }
  GlslType *floats = make(BasicType::Float, 1, 1, {6});
  EXPECT_TRUE(floats->equalConstantValues(a, b));
  b[5].setFloat(9.0f);
  EXPECT_FALSE(floats->equalConstantValues(a, b)) << "arrays of scalars compare their entries";
  b[5].setFloat(5.0f);

  // One structure covers entries 0 to 2 and the array of two covers 0 to 5. Changing entry 4
  // therefore affects the array and leaves the single structure equal.
  GlslType *s = makeStruct("S", {make(BasicType::Float, 1, 2), make(BasicType::Float)});
  GlslType *sArray = makeStruct("S", {make(BasicType::Float, 1, 2), make(BasicType::Float)});
  sArray->arraySizes.sizes = PoolVector<int32_t>::create();
  sArray->arraySizes.sizes->pushBack(2);
  EXPECT_TRUE(s->equalConstantValues(a, b));
  EXPECT_TRUE(sArray->equalConstantValues(a, b));
  // Same numeric value, different type: entry 4 held the float 4.0 and now holds the int 4, which
  // must count as a difference.
  b[4].setInt(4);
  EXPECT_FALSE(sArray->equalConstantValues(a, b)) << "tags must match";
  EXPECT_TRUE(s->equalConstantValues(a, b)) << "the first element alone is unchanged";
  b[4].setFloat(4.0f);
  // The two entries come from the same call, yet NaN is unequal to itself, so a bitwise comparison
  // would give the wrong answer here.
  b[0].setFloat(std::nanf(""));
  a[0].setFloat(std::nanf(""));
  EXPECT_FALSE(s->equalConstantValues(a, b)) << "floats compare as floats";
}

// Structure values compared through the type that lays them out: each row
// builds two entry arrays and changes one entry of the second.
TEST_F(TypeTest, StructureConstantsCompareMemberByMember) {
  // The pair takes 2 entries, the array of three takes 6 and the 2 by 3 grid takes 12, so the last
  // int of the grid is entry 11.
  GlslType *pair = makeStruct("P", {make(BasicType::Float), make(BasicType::Int)});
  GlslType *pairs = makeStruct("P", {make(BasicType::Float), make(BasicType::Int)});
  pairs->arraySizes.sizes = PoolVector<int32_t>::create();
  pairs->arraySizes.sizes->pushBack(3);
  GlslType *grid = makeStruct("P", {make(BasicType::Float), make(BasicType::Int)});
  grid->arraySizes.sizes = PoolVector<int32_t>::create();
  grid->arraySizes.sizes->pushBack(2);
  grid->arraySizes.sizes->pushBack(3);
  // struct { struct { vec2 v; int i; } n; float f; }: f is entry 3.
  GlslType *nested = makeStruct("O", {makeStruct("N", {make(BasicType::Float, 1, 2), make(BasicType::Int)}),
                                      make(BasicType::Float)});
  // Even entries become floats and odd ones ints, each holding its own index. That matches the
  // float and int layout of the pair in every array element, and makes each entry distinct.
  auto fill = [](ConstantUnion *entries, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
      if (i % 2)
        entries[i].setInt(int32_t(i));
      else
        entries[i].setFloat(float(i));
  };
  // Sets the tag and the raw bits directly, so a row can build entries that the typed setters used
  // here do not, such as tag 0 or a NaN with a known bit pattern.
  auto entry = [](uint8_t tag, uint32_t bits) {
    ConstantUnion c;
    c.value.bits = bits;
    c.tag = tag;
    return c;
  };
  constexpr uint8_t kFloat = 1, kInt = 2, kUint = 3;
  const uint32_t nan = 0x7fc00000u;
  const uint32_t eight = 0x41000000u; // 8.0f
  // Each row changes one entry. The "equal values" row writes int 1 to entry 1, which is what the
  // fill put there, and so is the baseline. The rows with the change in both arrays show that
  // identical bits are not enough: NaN and entries with tag 0 compare unequal even to themselves.
  const struct {
    const char *what;
    GlslType *type;
    uint32_t changed; ///< the entry that is set
    ConstantUnion value;
    bool inBoth; ///< set in both values, else in the second only
    bool equal;
  } cases[] = {
      {"equal values", pair, 1, entry(kInt, 1), true, true},
      {"the int member differs", pair, 1, entry(kInt, 7), false, false},
      {"NaN in both values", pair, 0, entry(kFloat, nan), true, false},
      {"an int against a uint of the same bits", pair, 1, entry(kUint, 1), false, false},
      {"untyped entries in both values", pair, 1, entry(0, 1), true, false},
      {"arrays differing in the third element", pairs, 5, entry(kInt, 9), false, false},
      {"two-dimensional arrays differing in the last element", grid, 11, entry(kInt, 0), false, false},
      {"the float after a nested member", nested, 3, entry(kFloat, eight), false, false},
      {"a change inside the nested member", nested, 2, entry(kInt, 5), false, false},
  };
  for (const auto &c : cases) {
    // Twelve entries are enough for the largest type, the grid. Both arrays are refilled in every
    // row, so a change never carries over to the next one.
    ConstantUnion a[12], b[12];
    fill(a, 12);
    fill(b, 12);
    b[c.changed] = c.value;
    if (c.inBoth)
      a[c.changed] = c.value;
    EXPECT_EQ(c.type->equalConstantValues(a, b), c.equal) << c.what;
  }
}

} // namespace
} // namespace qa
