// The vertex input table built from a linked vertex stage's attribute
// table: one input per covered location in input-slot order, whatever the
// order of the table's entries; 64-bit and two-slot attributes flagged; an
// aliased slot, an inactive attribute and a binding-only entry fetched
// never or once; gl_VertexID and gl_InstanceID as system values after the
// attributes. Once the stage's compile has placed its inputs, the table
// follows those positions instead.
#include "core/draw/DrawProgramBinding.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

// Builds vertex metadata by hand, runs draw::buildVertexInputTable on it and compares the returned
// count, the system value count and the inputs with literal expectations. The first test walks a
// list of Case rows: each Attribute becomes an AttributeShape in the metadata, the built-in names
// follow, and the table must come out as the row's Input list. The other two tests fill the
// metadata directly, one to switch the order from slots to compiled positions, one to offer fewer
// elements than the stage needs.
struct Attribute {
  const char* name;
  int32_t location;
  // Becomes the shape's slotCount: 4 for a mat4, 0 for an entry that only records a binding.
  uint32_t locations;
  uint32_t firstSlot;
  // 1 for an attribute spread over two slots: the dvec4 row starts in slot 0, so the attribute
  // after it starts in slot 2, not 1.
  uint8_t split;
  uint32_t glType;
  // -1 sets every bit and marks the attribute active; 0 marks it inactive, which must keep it out
  // of the table.
  int64_t activeMask;
};

struct Input {
  // The location the input reads, plus the column for a matrix: a mat4 at 4 gives 4, 5, 6 and 7.
  // Rows for system values hold 0 here, and it is not compared.
  uint32_t attribute;
  uint8_t formatFlags;
  uint8_t valueFlags;
};

struct Case {
  const char* what;
  std::vector<Attribute> attributes;
  std::vector<std::string> builtIns;
  std::vector<Input> expected;
  // Can be smaller than the number of built-ins: gl_VertexID, gl_InstanceID and gl_DrawIDARB give
  // 2, because the last one yields no input.
  uint32_t systemValues;
};

constexpr uint8_t kWide = draw::kInput64Bit;
constexpr uint8_t kTwo = draw::kInputTwoElements;
constexpr uint8_t kSystem = draw::kInputSystemValue;
constexpr uint8_t kVertexId = draw::kInputSystemValue | draw::kInputVertexId;

TEST(VertexInputTable, InputsFollowTheSlotsTheLinkGaveTheAttributes) {
  // In the first row b has location 5 in slot 1 and a has location 2 in slot 0, so the inputs must
  // read 2, then 5, although b was entered first.
  const Case cases[] = {
      {"two attributes entered against slot order",
       {{"b", 5, 1, 1, 0, GL_FLOAT_VEC2, -1}, {"a", 2, 1, 0, 0, GL_FLOAT_VEC4, -1}},
       {},
       {{2, 0, 0}, {5, 0, 0}},
       0},
      {"a matrix covers one input per column",
       {{"m", 4, 4, 0, 0, GL_FLOAT_MAT4, -1}},
       {},
       {{4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}},
       0},
      {"a dvec4 takes two slots and one input",
       {{"d", 3, 1, 0, 1, GL_DOUBLE_VEC4, -1}, {"p", 0, 1, 2, 0, GL_FLOAT_VEC4, -1}},
       {},
       {{3, kWide | kTwo, 0}, {0, 0, 0}},
       0},
      {"a dvec2 is 64-bit in one slot", {{"d", 1, 1, 0, 0, GL_DOUBLE_VEC2, -1}}, {}, {{1, kWide, 0}}, 0},
      {"aliased attributes share their slot",
       {{"x", 6, 1, 0, 0, GL_FLOAT_VEC4, -1}, {"y", 6, 1, 0, 0, GL_FLOAT_VEC3, -1}},
       {},
       {{6, 0, 0}},
       0},
      {"inactive attributes and bindings are not inputs",
       {{"gone", 2, 1, 0, 0, GL_FLOAT_VEC4, 0}, {"bound", 9, 0, 9, 0, 0, -1}, {"kept", 1, 1, 1, 0, GL_FLOAT, -1}},
       {},
       {{1, 0, 0}},
       0},
      {"system values come after the attributes",
       {{"a", 0, 1, 0, 0, GL_FLOAT_VEC4, -1}},
       {"gl_VertexID", "gl_InstanceID", "gl_DrawIDARB"},
       {{0, 0, 0}, {0, 0, kVertexId}, {0, 0, kSystem}},
       2},
      {"gl_InstanceID alone", {}, {"gl_InstanceID"}, {{0, 0, kSystem}}, 1},
      {"a stage that reads nothing", {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShaderMetadataImpl vertex(0);
    for (const Attribute& a : c.attributes) {
      AttributeShape shape;
      shape.location = a.location;
      shape.slotCount = a.locations;
      shape.firstSlot = a.firstSlot;
      shape.split = a.split;
      shape.glType = a.glType;
      shape.activeMask = a.activeMask;
      // An entry without locations gets no elements either, which is how the binding-only row
      // differs from a scalar attribute.
      shape.elementCount = a.locations ? 1 : 0;
      vertex.attributeLocations.addEntry(a.name, shape);
    }
    for (uint32_t i = 0; i < c.builtIns.size(); ++i)
      vertex.builtinAttributes.push_back({c.builtIns[i], i});
    draw::VertexInput inputs[draw::kMaxVertexElements];
    // 99 matches no expected count, so the comparison below fails unless the call writes the
    // value.
    uint32_t systemValues = 99;
    const uint32_t count = draw::buildVertexInputTable(vertex, inputs, draw::kMaxVertexElements, systemValues);
    // Has to be fatal: the loop below indexes the expected list by the returned count and would
    // read past its end if that were larger.
    ASSERT_EQ(count, c.expected.size());
    EXPECT_EQ(systemValues, c.systemValues);
    for (uint32_t i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(inputs[i].valueFlags, c.expected[i].valueFlags);
      EXPECT_EQ(inputs[i].formatFlags, c.expected[i].formatFlags);
      if (!(inputs[i].valueFlags & draw::kInputSystemValue)) {
        EXPECT_EQ(inputs[i].attribute, c.expected[i].attribute);
      }
    }
  }
}

// The metadata stays the same for both passes; only flags0 changes, so a difference in order can
// come from nothing else.
TEST(VertexInputTable, APlacedStageOrdersItsInputsByTheirPositions) {
  // Attributes at locations 0, 4 and 7 in slots 0, 1 and 2; the compile
  // placed slot 2 first, the instance id second, slot 0 third, slot 1 last.
  ShaderMetadataImpl vertex(0);
  const Attribute attributes[] = {{"p", 0, 1, 0, 0, GL_FLOAT_VEC4, -1},
                                  {"q", 4, 1, 1, 0, GL_FLOAT_VEC4, -1},
                                  {"r", 7, 1, 2, 0, GL_FLOAT_VEC4, -1}};
  for (const Attribute& a : attributes) {
    AttributeShape shape;
    shape.location = a.location;
    shape.slotCount = a.locations;
    shape.firstSlot = a.firstSlot;
    shape.glType = a.glType;
    shape.elementCount = 1;
    vertex.attributeLocations.addEntry(a.name, shape);
  }
  vertex.builtinAttributes.push_back({"gl_InstanceID", 0});
  // Indexed by input slot, not by location: slot 2 holds the attribute at location 7, so position
  // 0 makes 7 the first input.
  ShaderDeclInfo& placed = vertex.mInputDeclInfo;
  placed.slotToPosition[0] = 2;
  placed.slotToPosition[1] = 3;
  placed.slotToPosition[2] = 0;
  placed.usage27Position = 1;
  draw::VertexInput inputs[draw::kMaxVertexElements];
  uint32_t systemValues = 99;
  // The flag value also picks the row of expectations: row 0 is slot order with the system value
  // last, row 1 is the order of the positions.
  for (const uint8_t flags : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(flags ? "placed" : "not placed yet");
    placed.flags0 = flags;
    ASSERT_EQ(draw::buildVertexInputTable(vertex, inputs, draw::kMaxVertexElements, systemValues), 4u);
    EXPECT_EQ(systemValues, 1u);
    const Input expected[2][4] = {{{0, 0, 0}, {4, 0, 0}, {7, 0, 0}, {0, 0, kSystem}},
                                  {{7, 0, 0}, {0, 0, kSystem}, {0, 0, 0}, {4, 0, 0}}};
    for (uint32_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(inputs[i].valueFlags, expected[flags][i].valueFlags);
      if (!(inputs[i].valueFlags & draw::kInputSystemValue)) {
        EXPECT_EQ(inputs[i].attribute, expected[flags][i].attribute);
      }
    }
  }
}

// The mat4 needs four inputs and the vertex id a fifth, but the array holds three. Columns 0, 1
// and 2 fill it, so the count is 3 and the last input reads attribute 2.
TEST(VertexInputTable, AFullTableStopsAtItsCapacity) {
  ShaderMetadataImpl vertex(0);
  AttributeShape shape;
  shape.location = 0;
  shape.slotCount = 4;
  shape.glType = GL_FLOAT_MAT4;
  vertex.attributeLocations.addEntry("m", shape);
  vertex.builtinAttributes.push_back({"gl_VertexID", 1});
  draw::VertexInput inputs[3];
  uint32_t systemValues = 99;
  EXPECT_EQ(draw::buildVertexInputTable(vertex, inputs, 3, systemValues), 3u);
  EXPECT_EQ(systemValues, 0u) << "no room was left for the vertex id";
  EXPECT_EQ(inputs[2].attribute, 2u);
}

} // namespace
} // namespace qa
