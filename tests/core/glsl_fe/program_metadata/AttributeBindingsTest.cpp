//===- AttributeBindingsTest.cpp - Attribute location bindings ------------===//
#include "core/glsl_fe/program_metadata/AttributeBindings.h"

#include "core/shader_ir/ShaderDeclInfo.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>

namespace qa {
namespace {

// Exercises LocationBindingMap and the queries on it: entries are added from shapes, looked up by
// name or index, cut down for a shader variant, and written and read back. The map keeps one entry
// per attribute beside arrays indexed by slot, and the tests check that both agree. A split double
// attribute takes two slots per location, which affects its size, its element locations and its
// rebuild. Built-in attributes are queried from a separate list.
AttributeShape shapeOf(uint32_t glType, uint32_t elements, bool isArray, uint32_t slots, int32_t location,
                       uint32_t firstSlot, uint8_t split = 0) {
  AttributeShape shape;
  shape.glType = glType;
  shape.elementCount = elements;
  shape.isArray = isArray;
  shape.slotCount = slots;
  shape.location = location;
  shape.firstSlot = firstSlot;
  shape.split = split;
  return shape;
}

// A bound name is an entry with a location but no type and no slots, so the location query has to
// work from the entry alone. The second call replaces 3 by 5 instead of adding an entry.
TEST(AttributeBindings, RebindingANameMovesItsEntry) {
  LocationBindingMap map;
  map.bindLocation(3, "pos");
  map.bindLocation(5, "pos");
  ASSERT_EQ(map.getEntryCount(), 1u);
  EXPECT_EQ(map.entries[0].location, 5);
  EXPECT_EQ(map.entries[0].glType, 0u);
  EXPECT_EQ(map.entries[0].activeMask, 1u);
  EXPECT_TRUE(map.slotLocations.empty());
  EXPECT_EQ(getAttribLocationForName(map, "pos"), 5);
}

TEST(AttributeBindings, LookupsOfArrayNames) {
  LocationBindingMap map;
  // An array is stored under the name of its first element, yet both w and w[0] must find it.
  map.addEntry("w", shapeOf(GL_FLOAT_VEC4, 2, true, 2, 0, 0));
  EXPECT_EQ(map.entries[0].name, "w[0]");
  struct Case {
    const char *name;
    bool found;
    uint32_t element;
  } cases[] = {{"w", true, 0}, {"w[0]", true, 0}, {"w[1]", true, 1},
               {"w[x]", false, 0}, {"v", false, 0}, {"", false, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A value no lookup returns, so a match that forgot to set the element would show.
    uint32_t element = 99;
    const __GLshaderAttribute *entry = lookupAttributeEntry(map, c.name, element);
    EXPECT_EQ(entry != nullptr, c.found);
    if (entry) {
      EXPECT_EQ(element, c.element);
    }
  }
}

TEST(AttributeBindings, LocationsOfElements) {
  LocationBindingMap vec4s, sparse, dvec4, dvec4s;
  // Three elements from location 4: a[2] is at 4 + 2 = 6, and a[3] is past the end.
  vec4s.addEntry("a", shapeOf(GL_FLOAT_VEC4, 3, true, 3, 4, 0));
  AttributeShape masked = shapeOf(GL_FLOAT_VEC4, 3, true, 3, 4, 0);
  // Element 1 is inactive and has no location, but it still takes its place, so a[2] stays at 6.
  masked.activeMask = 0b101;
  sparse.addEntry("a", masked);
  dvec4.addEntry("d", shapeOf(GL_DOUBLE_VEC4, 2, false, 1, 2, 6, 1));
  // A split array counts each dvec4 twice: 4 stands for two elements, at locations 2 and 3, so
  // d[2] is already out of range.
  dvec4s.addEntry("d", shapeOf(GL_DOUBLE_VEC4, 4, true, 2, 2, 0, 1));
  struct Case {
    const LocationBindingMap *map;
    const char *name;
    int32_t location;
  } cases[] = {
      {&vec4s, "a", 4},     {&vec4s, "a[2]", 6},  {&vec4s, "a[3]", -1}, {&sparse, "a[1]", -1},
      {&sparse, "a[2]", 6}, {&dvec4, "d", 2},     {&dvec4s, "d", 2},     {&dvec4s, "d[1]", 3},
      {&dvec4s, "d[3]", -1}, {&dvec4s, "d[2]", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(getAttribLocationForName(*c.map, c.name), c.location);
  }
}

TEST(AttributeBindings, SplitDoubleAttributeCoversTwoSlotsPerLocation) {
  LocationBindingMap map;
  // First slot 6 with two slots fills 6 and 7, so the slot arrays grow to 8 and the slots before
  // stay unmarked.
  map.addEntry("d", shapeOf(GL_DOUBLE_VEC4, 2, false, 1, 2, 6, 1));
  ASSERT_EQ(map.slotLocations.size(), 8u);
  for (uint32_t slot : {6u, 7u}) {
    EXPECT_EQ(map.slotLocations[slot], 2u);
    EXPECT_EQ(map.slotSplitMarkers[slot], 1u);
    EXPECT_EQ(map.slotSixtyFourBit[slot], 1);
  }
  EXPECT_EQ(map.slotSixtyFourBit[5], 0);
  EXPECT_EQ(map.hasSixtyFourBit, 1);
  int32_t size = 0;
  uint32_t type = 0;
  ASSERT_EQ(getActiveAttribute(map, 0, 0, nullptr, &size, &type, nullptr), 0);
  // The stored count of 2 is halved for a split attribute, so a single dvec4 reports size 1. The
  // null length and name pointers are accepted.
  EXPECT_EQ(size, 1);
  EXPECT_EQ(type, uint32_t(GL_DOUBLE_VEC4));
}

TEST(AttributeBindings, ComponentsFollowTheLocationRules) {
  LocationBindingMap map;
  AttributeShape shape = shapeOf(GL_FLOAT_VEC2, 2, true, 2, 1, 0);
  shape.component = 2;
  // Only element 0 is active, so c[1] reports component 0 like an unknown name, not 2.
  shape.activeMask = 0b01;
  map.addEntry("c", shape);
  AttributeShape negative = shapeOf(GL_FLOAT, 1, false, 1, 3, 2);
  // A negative component is stored as 0.
  negative.component = -4;
  map.addEntry("n", negative);
  EXPECT_EQ(getAttribComponentForName(map, "c[0]"), 2);
  EXPECT_EQ(getAttribComponentForName(map, "c[1]"), 0);
  EXPECT_EQ(getAttribComponentForName(map, "missing"), 0);
  EXPECT_EQ(map.entries[1].component, 0);
}

TEST(AttributeBindings, ActiveAttributeNamesAndErrors) {
  LocationBindingMap map;
  map.addEntry("colour", shapeOf(GL_FLOAT_VEC4, 1, false, 1, 0, 0));
  // A buffer of 4 holds "col" and the terminator, and the length leaves the terminator out. A size
  // of 0 succeeds without touching name or length, while a bad index or a negative size returns 2
  // and changes no output.
  struct Case {
    uint32_t index;
    int32_t bufSize;
    int32_t result;
    const char *name; // the buffer after the call
    int32_t length;
  } cases[] = {
      {0, 16, 0, "colour", 6}, {0, 4, 0, "col", 3}, {0, 1, 0, "", 0},
      {0, 0, 0, "########", -7}, {1, 16, 2, "########", -7}, {0, -1, 2, "########", -7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << "/" << c.bufSize);
    char name[9] = "########";
    int32_t length = -7, size = -7;
    uint32_t type = 7;
    EXPECT_EQ(getActiveAttribute(map, c.index, c.bufSize, &length, &size, &type, name), c.result);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(size, c.result == 0 ? 1 : -7);
    EXPECT_EQ(type, c.result == 0 ? uint32_t(GL_FLOAT_VEC4) : 7u);
  }
}

TEST(AttributeBindings, BuiltinAttributes) {
  std::vector<BuiltinAttributeEntry> list = {{"gl_VertexID", 0}, {"gl_InstanceID", 1}};
  EXPECT_EQ(findBuiltinAttribute(list, "gl_InstanceID"), 1);
  EXPECT_EQ(findBuiltinAttribute(list, "gl_Instance"), -1);
  char name[8] = "#######";
  int32_t length = -1, size = -1;
  uint32_t type = 0;
  // Unlike getActiveAttribute, a buffer size of 0 leaves size and type untouched here, although
  // the call still returns 0.
  EXPECT_EQ(getActiveBuiltinAttribute(list, 0, 0, &length, &size, &type, name), 0);
  EXPECT_EQ(size, -1);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(getActiveBuiltinAttribute(list, 1, 6, &length, &size, &type, name), 0);
  EXPECT_STREQ(name, "gl_In");
  EXPECT_EQ(length, 5);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(type, uint32_t(GL_INT));
  EXPECT_EQ(getActiveBuiltinAttribute(list, 2, 6, &length, &size, &type, name), 2);
  length = -1;
  getBuiltinAttributeName(list, 0, 0, &length, name);
  EXPECT_EQ(length, -1);
  // Eight bytes hold seven characters and the terminator, which fills the array exactly.
  getBuiltinAttributeName(list, 0, 8, &length, name);
  EXPECT_STREQ(name, "gl_Vert");
  EXPECT_EQ(length, 7);
}

ShaderDeclInfo usingSlots(std::initializer_list<uint32_t> slots) {
  ShaderDeclInfo info;
  // Must come before the loop, as it sets the state that the slots not listed keep.
  info.reset();
  uint8_t position = 0;
  for (uint32_t slot : slots)
    info.slotToPosition[slot] = position++;
  return info;
}

TEST(AttributeBindings, VariantRebuildKeepsWhatTheVariantReads) {
  LocationBindingMap map;
  map.addEntry("unused", shapeOf(GL_FLOAT_VEC4, 1, false, 1, 0, 0));
  map.addEntry("pair", shapeOf(GL_FLOAT_VEC4, 2, true, 2, 1, 1));
  map.addEntry("d", shapeOf(GL_DOUBLE_VEC4, 2, false, 1, 3, 3, 1));
  map.userAttributeCount = 3;
  // The slots are 0 for unused, 1 and 2 for pair, 3 and 4 for d. Reading 2 and 3 drops the first
  // entry, keeps element 1 of pair as mask 0b10, and keeps half of d.
  ShaderDeclInfo used = usingSlots({2, 3});
  map.rebuildForVariant(&used);
  ASSERT_EQ(map.getEntryCount(), 2u);
  EXPECT_EQ(map.entries[0].name, "pair[0]");
  EXPECT_EQ(map.entries[0].activeMask, 0b10u);
  EXPECT_EQ(getAttribLocationForName(map, "pair[1]"), 2);
  EXPECT_EQ(getAttribLocationForName(map, "pair[0]"), -1);
  EXPECT_EQ(getAttribLocationForName(map, "unused"), -1);
  // Only the lower half of the double's two slots is read.
  EXPECT_EQ(map.entries[1].split, 0);

  // Without declaration info no slot counts as read, so every entry goes.
  map.rebuildForVariant(nullptr);
  EXPECT_EQ(map.getEntryCount(), 0u);
}

TEST(AttributeBindings, WriteThenReadRestoresAllButTheUserCount) {
  LocationBindingMap map;
  map.addEntry("a", shapeOf(GL_FLOAT_VEC4, 3, true, 3, 4, 0));
  map.addEntry("d", shapeOf(GL_DOUBLE_VEC4, 2, false, 1, 7, 3, 1));
  map.userAttributeCount = 2;
  BinaryWriteStream out(true);
  map.write(out);
  ASSERT_TRUE(out.ok());
  // Entries: 30 fixed bytes plus the name; slots: 9 bytes each.
  EXPECT_EQ(out.getSize(), 4 + (30 + 5) + (30 + 2) + 4 + 5 * 9);

  LocationBindingMap back;
  // Differs from the 2 in the written map, so finding 11 afterwards proves that read leaves this
  // field alone.
  back.userAttributeCount = 11;
  BinaryReadStream in(out.getData(), out.getSize());
  back.read(in);
  ASSERT_TRUE(in.ok());
  ASSERT_EQ(back.getEntryCount(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const __GLshaderAttribute &a = map.entries[i], &b = back.entries[i];
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.location, a.location);
    EXPECT_EQ(b.glType, a.glType);
    EXPECT_EQ(b.elementCount, a.elementCount);
    EXPECT_EQ(b.activeMask, a.activeMask);
    EXPECT_EQ(b.slotCount, a.slotCount);
    EXPECT_EQ(b.firstSlot, a.firstSlot);
    EXPECT_EQ(b.split, a.split);
    EXPECT_EQ(b.builtInId, a.builtInId);
  }
  EXPECT_EQ(back.slotLocations, map.slotLocations);
  EXPECT_EQ(back.slotSplitMarkers, map.slotSplitMarkers);
  EXPECT_EQ(back.slotSixtyFourBit, map.slotSixtyFourBit);
  // The size worked out above has no byte for this flag, so read has to derive it from the
  // restored data.
  EXPECT_EQ(back.hasSixtyFourBit, 1);
  EXPECT_EQ(back.userAttributeCount, 11u);
  EXPECT_EQ(getAttribLocationForName(back, "a[2]"), 6);
}

} // namespace
} // namespace qa
