//===- FragOutputBindingsTest.cpp - Fragment output bindings and placement ===//
#include "core/glsl_fe/program_metadata/FragOutputBindings.h"

#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <vector>

namespace qa {
namespace {

TEST(FragOutputBindings, BindingsCheckTheirArgumentsAndName) {
  struct Case {
    uint32_t colour, index;
    const char *name;
    int32_t result;
  } cases[] = {
      {8, 0, "c", FragOutputResult::NoRoom},     {7, 0, "c", FragOutputResult::Ok},
      {0, 2, "c", FragOutputResult::NoRoom},     {1, 1, "c", FragOutputResult::NoRoom},
      {0, 1, "c", FragOutputResult::Ok},         {0, 0, "gl_c", FragOutputResult::ReservedName},
      {0, 0, nullptr, FragOutputResult::ReservedName},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.colour << ", " << c.index << ", " << (c.name ? c.name : "null"));
    FragOutputBindingMap map;
    EXPECT_EQ(map.bindFragDataLocation(c.colour, c.index, c.name), c.result);
    EXPECT_EQ(map.getEntryCount(), c.result == FragOutputResult::Ok ? 1u : 0u);
  }
}

TEST(FragOutputBindings, RebindingANameUpdatesItsOneEntry) {
  FragOutputBindingMap map;
  ASSERT_EQ(map.bindFragDataLocation(3, 0, "c"), 0);
  ASSERT_EQ(map.bindFragDataLocation(0, 1, "c"), 0);
  ASSERT_EQ(map.getEntryCount(), 1u);
  const __GLshaderOutput &entry = map.entries[0];
  EXPECT_EQ(entry.name, "c");
  EXPECT_EQ(entry.location, 0);
  EXPECT_EQ(entry.index, 1);
  EXPECT_EQ(entry.firstComponent, -1);
  EXPECT_EQ(entry.componentCount, 4);
  EXPECT_EQ(entry.locationCount, 0);
  EXPECT_EQ(entry.inactive, 1);
  EXPECT_EQ(entry.glType, 0u);
  EXPECT_EQ(getFragDataIndexForName(map, "c"), 1);
}

// Two outputs at location 1 in components 0-1 and 2-3, or overlapping.
TEST(FragOutputBindings, OutputsShareALocationOnlyInDistinctComponentsOfOneBaseType) {
  struct Case {
    const char *what;
    uint32_t secondType;
    int32_t secondComponent;
    int32_t result;
  } cases[] = {
      {"float pairs", GL_FLOAT_VEC2, 2, FragOutputResult::Ok},
      {"an int pair beside a float pair", GL_INT_VEC2, 2, FragOutputResult::Aliasing},
      {"a shared component", GL_FLOAT_VEC2, 1, FragOutputResult::Aliasing},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FragOutputBindingMap map;
    ASSERT_EQ(map.assignFragOutput("a", 1, false, 1, 0, 0, 2, GL_FLOAT_VEC2), 0);
    EXPECT_EQ(map.assignFragOutput("b", 1, false, 1, 0, c.secondComponent, 2, c.secondType), c.result);
    EXPECT_EQ(map.occupancy[1][0][0], 0);
    EXPECT_EQ(map.occupancy[1][0][1], 0);
    if (c.result == FragOutputResult::Ok) {
      EXPECT_EQ(map.occupancy[1][0][2], 1);
      EXPECT_EQ(map.occupancy[1][0][3], 1);
      EXPECT_EQ(getFragDataComponentForName(map, "b"), 2);
    }
  }
}

TEST(FragOutputBindings, FirstFitPlacesOutputsAroundExplicitOnes) {
  FragOutputBindingMap map;
  ASSERT_EQ(map.assignFragOutput("fixed", 1, false, 0, 0, -1, 4, GL_FLOAT_VEC4), 0);
  ASSERT_EQ(map.assignFragOutput("arr", 3, true, -1, -1, -1, 4, GL_FLOAT_VEC4), 0);
  ASSERT_EQ(map.assignFragOutput("v", 1, false, -1, -1, -1, 4, GL_FLOAT_VEC4), 0);
  EXPECT_EQ(map.entries[1].name, "arr[0]");
  EXPECT_EQ(map.entries[1].placed, 0) << "placement waits for placeFragOutputs";
  ASSERT_EQ(map.placeFragOutputs(), 0);
  EXPECT_EQ(getFragDataLocationForName(map, "fixed"), 0);
  EXPECT_EQ(getFragDataLocationForName(map, "arr"), 1);
  EXPECT_EQ(getFragDataLocationForName(map, "v"), 4);
  for (int32_t l = 1; l <= 3; ++l)
    EXPECT_EQ(map.occupancy[l][0][3], 1) << l;
  EXPECT_EQ(map.occupancy[4][0][0], 2);
  EXPECT_EQ(map.occupancy[5][0][0], -1);
}

TEST(FragOutputBindings, PlacementFailsWithoutRoomOrPastTheLimits) {
  struct Case {
    const char *what;
    int32_t count, location, index, component, components;
    int32_t result;
  } cases[] = {
      {"an array of 8 with one location taken", 8, -1, 0, -1, 4, FragOutputResult::NoRoom},
      {"index 1 at location 0", 1, 0, 1, -1, 4, FragOutputResult::Ok},
      {"index 1 with two locations", 2, 0, 1, -1, 4, FragOutputResult::Aliasing},
      {"no location: index 0, placed by first fit", 2, -1, 1, -1, 4, FragOutputResult::Ok},
      {"a location past 7", 1, 8, 0, -1, 4, FragOutputResult::Aliasing},
      {"an index past 1", 1, 0, 2, -1, 4, FragOutputResult::Aliasing},
      {"components past 3", 1, 2, 0, 2, 3, FragOutputResult::Aliasing},
      {"a range ending past 8", 3, 6, 0, -1, 4, FragOutputResult::Aliasing},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FragOutputBindingMap map;
    ASSERT_EQ(map.assignFragOutput("taken", 1, false, 7, 0, -1, 4, GL_FLOAT_VEC4), 0);
    int32_t result = map.assignFragOutput("x", c.count, c.count > 1, c.location, c.index, c.component,
                                          c.components, GL_FLOAT_VEC4);
    if (c.location < 0 && result == 0)
      result = map.placeFragOutputs();
    EXPECT_EQ(result, c.result);
  }
}

TEST(FragOutputBindings, NamesFindArraysAndTheirElements) {
  FragOutputBindingMap map;
  ASSERT_EQ(map.assignFragOutput("color", 3, true, 2, 0, -1, 4, GL_FLOAT_VEC4), 0);
  ASSERT_EQ(map.assignFragOutput("plain", 1, false, 5, 0, -1, 4, GL_FLOAT_VEC4), 0);
  ASSERT_EQ(map.assignFragOutput("second", 1, false, 0, 1, -1, 4, GL_FLOAT_VEC4), 0);
  // A name past an array's elements names no output: both queries say -1.
  struct Case {
    const char *name;
    int32_t location, index;
  } cases[] = {
      {"color", 2, 0},      {"color[0]", 2, 0}, {"color[2]", 4, 0},  {"color[3]", -1, -1},
      {"color[100]", -1, -1}, {"color[x]", -1, -1}, {"plain", 5, 0},   {"plain[0]", -1, -1},
      {"second", 0, 1},     {"other", -1, -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(getFragDataLocationForName(map, c.name), c.location) << c.name;
    EXPECT_EQ(getFragDataIndexForName(map, c.name), c.index) << c.name;
  }
  EXPECT_EQ(map.findFragOutput("color", nullptr), 0);
}

TEST(FragOutputBindings, AccessorsByPosition) {
  FragOutputBindingMap map;
  EXPECT_EQ(getFragOutputMaxNameLength(map), 0);
  ASSERT_EQ(map.assignFragOutput("longer", 2, true, 0, 0, -1, 4, GL_INT_VEC4), 0);
  ASSERT_EQ(map.assignFragOutput("s", 1, false, 3, 0, -1, 1, GL_FLOAT), 0);
  EXPECT_EQ(getFragOutputMaxNameLength(map), 10) << "\"longer[0]\" and its terminator";
  int32_t length = -1;
  EXPECT_EQ(getFragOutputNameLength(map, 1, &length), 0u);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(getFragOutputNameLength(map, 2, &length), uint32_t(GL_INVALID_VALUE));
  char name[5] = "zzzz";
  EXPECT_EQ(getFragOutputName(map, 0, 4, &length, name), 0u);
  EXPECT_STREQ(name, "lon");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(getFragOutputName(map, 9, 4, &length, name), uint32_t(GL_INVALID_VALUE));
  EXPECT_EQ(getFragOutputLocationCount(map, 0), 2);
  EXPECT_EQ(getFragOutputLocationCount(map, 5), -1);
  EXPECT_EQ(getFragOutputGlType(map, 0), uint32_t(GL_INT_VEC4));
  EXPECT_EQ(getFragOutputGlType(map, 5), 0u);

  const std::vector<BuiltinFragmentOutput> builtins = {{"gl_FragDepth", 7, GL_FLOAT, 1},
                                                        {"gl_SampleMask", 9, GL_INT, 1}};
  EXPECT_EQ(findBuiltinOutput(builtins, "gl_SampleMask"), 9);
  EXPECT_EQ(findBuiltinOutput(builtins, "gl_Sample"), -1);
  char builtinName[8] = "";
  getBuiltinOutputName(builtins, 0, 8, &length, builtinName);
  EXPECT_STREQ(builtinName, "gl_Frag");
  length = -1;
  getBuiltinOutputName(builtins, 2, 8, &length, builtinName);
  EXPECT_EQ(length, -1);
}

TEST(FragOutputBindings, TheRecordRestoresEntriesAndNamesButNotTheCells) {
  FragOutputBindingMap map;
  ASSERT_EQ(map.assignFragOutput("c", 2, true, 1, 0, 0, 3, GL_FLOAT_VEC3), 0);
  ASSERT_EQ(map.bindFragDataLocation(0, 1, "d"), 0);
  BinaryWriteStream stream(true);
  map.writeFragOutputs(stream);
  ASSERT_TRUE(stream.ok());
  // count, then "c[0]\0" + 5 words + 2 bytes + type, "d\0" + the same.
  EXPECT_EQ(stream.getSize(), 4u + (5 + 26) + (2 + 26));

  FragOutputBindingMap copy;
  BinaryReadStream in(stream.getData(), stream.getSize());
  copy.readFragOutputs(in);
  ASSERT_TRUE(in.ok());
  ASSERT_EQ(copy.getEntryCount(), 2u);
  EXPECT_EQ(copy.entries[0].name, "c[0]");
  EXPECT_EQ(copy.entries[0].locationCount, 2);
  EXPECT_EQ(copy.entries[0].firstComponent, 0);
  EXPECT_EQ(copy.entries[0].componentCount, 3);
  EXPECT_EQ(copy.entries[0].placed, 1);
  EXPECT_EQ(copy.entries[0].glType, uint32_t(GL_FLOAT_VEC3));
  EXPECT_EQ(copy.entries[1].index, 1);
  EXPECT_EQ(getFragDataLocationForName(copy, "c[1]"), 2);
  EXPECT_EQ(getFragDataIndexForName(copy, "d"), 1);
  EXPECT_EQ(copy.occupancy[1][0][0], -1) << "the cells are not in the record";

  for (uint64_t cut = 0; cut < stream.getSize(); ++cut) {
    FragOutputBindingMap partial;
    BinaryReadStream truncated(stream.getData(), cut);
    partial.readFragOutputs(truncated);
    EXPECT_FALSE(truncated.ok()) << cut;
    EXPECT_LE(partial.getEntryCount(), 1u) << cut;
  }
}

} // namespace
} // namespace qa
