// The built-in name tables of the linker: state uniforms and their ids,
// state groups, driver uniforms, and the short code tables.
#include "core/glsl_fe/link/inc/BuiltinStateUniforms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace qa {
namespace {

TEST(BuiltinStateUniforms, NamesGiveTheirIds) {
  struct Case {
    const char *name;
    bool found;
    int32_t id;
  } cases[] = {
      {"gl_LightSource[2].spotCutoff", true, 198},
      {"gl_ModelViewMatrix", true, 0},
      {"gl_TextureMatrix", true, 3},
      {"gl_NormalMatrix", true, 11},
      {"gl_TextureMatrixInverseTranspose", true, 37},
      {"gl_BackLightProduct[7].specular", true, 298},
      {"gl_Fog.scale", true, 154},
      {":TI_RSF5", true, 305},
      {":TBI_SI0", true, 1836},
      {":TBI_SI192", true, 2028},
      // An empty or non-numeric rest reads as 0.
      {":TI_RSF", true, 300},
      {":TBI_SIx", true, 1836},
      // Only the array's base name is in the table.
      {"gl_TextureMatrix[1]", false, 0},
      {"gl_LightSource[8].ambient", false, 0},
      {"gl_NotAStateUniform", false, 0},
      {"gl_", false, 0},
      {":T", false, 0},
      {":TX_RSF5", false, 0},
      {":TI_RS", false, 0},
      {"ModelViewMatrix", false, 0},
      {"", false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t id = -7;
    EXPECT_EQ(lookupStateUniformId(c.name, id), c.found);
    EXPECT_EQ(id, c.found ? c.id : -7);
  }
}

TEST(BuiltinStateUniforms, IdsGiveTheirNames) {
  struct Case {
    uint32_t id;
    const char *name;
  } cases[] = {
      {198, "gl_LightSource[2].spotCutoff"},
      {0, "gl_ModelViewMatrix"},
      {298, "gl_BackLightProduct[7].specular"},
      {305, ":TI_RSF5"},
      {300, ":TI_RSF0"},
      {331, ":TI_RSF31"},
      {1836, ":TBI_SI0"},
      {1867, ":TBI_SI31"},
      // Driver uniforms above number 31 and unassigned ids have no name.
      {332, ""},
      {1868, ""},
      {4, ""},
      {10, ""},
      {299, ""},
      {2028, ""},
      {0xFFFFFFFFu, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(getStateUniformName(c.id), c.name);
  }
}

TEST(BuiltinStateUniforms, GroupMasksAtTheEdgesOfEveryRange) {
  struct Case {
    uint32_t id;
    uint32_t mask;
  } cases[] = {
      {0, 0x800},     {11, 0x800},    {12, 0x800},    {23, 0x800},     {34, 0x800},     {1, 0x1000},
      {13, 0x1000},   {24, 0x1000},   {35, 0x1000},   {2, 0x2000},     {14, 0x2000},    {25, 0x2000},
      {36, 0x2000},   {3, 0x4000},    {15, 0x4000},   {26, 0x4000},    {37, 0x4000},    {45, 0x1000000},
      {46, 0x200},    {48, 0x200},    {49, 0x800000}, {50, 0x80000},   {58, 0x100000},  {61, 0x100000},
      {62, 0x200000}, {64, 0x200000}, {65, 0x4},      {74, 0x4},       {75, 0x10},      {77, 0x10},
      {78, 0x40},     {86, 0x20000},  {94, 0x20000},  {102, 0x20000},  {110, 0x20000},  {118, 0x40000},
      {126, 0x40000}, {134, 0x40000}, {142, 0x40000}, {150, 0x80},     {151, 0x100},    {154, 0x100},
      {155, 0x8},     {166, 0x8},     {167, 0x20},    {172, 0x20},     {281, 0x8},      {292, 0x8},
      {293, 0x20},    {298, 0x20},
      // Ids between the ranges and past the last one.
      {4, 0},         {10, 0},        {44, 0},        {51, 0},         {57, 0},         {79, 0},
      {85, 0},        {87, 0},        {149, 0},       {299, 0},        {305, 0},        {442, 0},
      {443, 0},       {1836, 0},      {0xFFFFFFFFu, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(getStateUniformGroups(c.id), c.mask);
  }
}

TEST(BuiltinStateUniforms, ShortCodeTables) {
  using Lookup = bool (*)(const char *, int32_t &);
  struct Case {
    const char *what;
    Lookup lookup;
    const char *name;
    bool found;
    int32_t code;
  } cases[] = {
      {"attribute", lookupBuiltinAttributeCode, "gl_MultiTexCoord3", true, 24},
      {"attribute", lookupBuiltinAttributeCode, "gl_MultiTexCoord0", true, 21},
      {"attribute", lookupBuiltinAttributeCode, "gl_MultiTexCoord7", true, 28},
      {"attribute", lookupBuiltinAttributeCode, "gl_MultiTexCoord8", false, 0},
      {"attribute", lookupBuiltinAttributeCode, "gl_Vertex", true, 0},
      {"attribute", lookupBuiltinAttributeCode, "gl_Normal", true, 17},
      {"attribute", lookupBuiltinAttributeCode, "gl_Color", true, 18},
      {"attribute", lookupBuiltinAttributeCode, "gl_SecondaryColor", true, 19},
      {"attribute", lookupBuiltinAttributeCode, "gl_FogCoord", true, 20},
      {"attribute", lookupBuiltinAttributeCode, "gl_Vertex2", false, 0},
      {"system value", lookupSystemValueInputCode, "gl_VertexID", true, 1},
      {"system value", lookupSystemValueInputCode, "gl_InstanceID", true, 2},
      {"system value", lookupSystemValueInputCode, "gl_InstanceIDARB", true, 2},
      {"system value", lookupSystemValueInputCode, "gl_InstanceIDEXT", true, 2},
      {"system value", lookupSystemValueInputCode, "gl_BaseInstanceARB", true, 3},
      {"system value", lookupSystemValueInputCode, "gl_BaseVertexARB", true, 4},
      {"system value", lookupSystemValueInputCode, "gl_DrawIDARB", true, 5},
      {"system value", lookupSystemValueInputCode, "gl_DrawID", false, 0},
      {"fragment output", lookupFragmentOutputCode, "gl_FragColor", true, 1},
      {"fragment output", lookupFragmentOutputCode, "gl_FragDepth", true, 2},
      {"fragment output", lookupFragmentOutputCode, "gl_FragDepthEXT", true, 2},
      {"fragment output", lookupFragmentOutputCode, "gl_FragStencilRefARB", true, 3},
      {"fragment output", lookupFragmentOutputCode, "gl_SampleMask", true, 4},
      {"fragment output", lookupFragmentOutputCode, "gl_FragData", true, 5},
      {"fragment output", lookupFragmentOutputCode, "gl_FragData[0]", false, 0},
      {"tessellation level", lookupTessLevelUsage, "gl_TessLevelInner", true, 23},
      {"tessellation level", lookupTessLevelUsage, "gl_TessLevelOuter", true, 24},
      {"tessellation level", lookupTessLevelUsage, "gl_TessLevel", false, 0},
      // Every table wants the "gl_" prefix.
      {"attribute", lookupBuiltinAttributeCode, "Vertex", false, 0},
      {"fragment output", lookupFragmentOutputCode, "", false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.name);
    int32_t code = -7;
    EXPECT_EQ(c.lookup(c.name, code), c.found);
    EXPECT_EQ(code, c.found ? c.code : -7);
  }
}

// The state names and ids built from their rules, independently of the
// driver's table.
std::map<std::string, int32_t> stateUniformsFromTheRules() {
  std::map<std::string, int32_t> names;
  const char *matrices[] = {"gl_ModelViewMatrix", "gl_ProjectionMatrix", "gl_ModelViewProjectionMatrix",
                            "gl_TextureMatrix"};
  const char *suffixes[] = {"", "Inverse", "Transpose", "InverseTranspose"};
  const int32_t suffixBases[] = {0, 12, 23, 34};
  for (int s = 0; s < 4; ++s)
    for (int m = 0; m < 4; ++m)
      names[std::string(matrices[m]) + suffixes[s]] = suffixBases[s] + m;
  names["gl_NormalMatrix"] = 11;
  names["gl_NormalScale"] = 45;
  names["gl_DepthRange.near"] = 46;
  names["gl_DepthRange.far"] = 47;
  names["gl_DepthRange.diff"] = 48;
  names["gl_NumSamples"] = 49;
  names["gl_ClipPlane"] = 50;
  const char *point[] = {"size", "sizeMin", "sizeMax", "fadeThresholdSize", "distanceConstantAttenuation",
                         "distanceLinearAttenuation", "distanceQuadraticAttenuation"};
  for (int i = 0; i < 7; ++i)
    names[std::string("gl_Point.") + point[i]] = 58 + i;
  const char *material[] = {"emission", "ambient", "diffuse", "specular", "shininess"};
  for (int i = 0; i < 5; ++i) {
    names[std::string("gl_FrontMaterial.") + material[i]] = 65 + i;
    names[std::string("gl_BackMaterial.") + material[i]] = 70 + i;
  }
  names["gl_LightModel.ambient"] = 75;
  names["gl_FrontLightModelProduct.sceneColor"] = 76;
  names["gl_BackLightModelProduct.sceneColor"] = 77;
  names["gl_TextureEnvColor"] = 78;
  const char *planes = "STRQ";
  for (int i = 0; i < 4; ++i) {
    names[std::string("gl_EyePlane") + planes[i]] = 86 + 8 * i;
    names[std::string("gl_ObjectPlane") + planes[i]] = 118 + 8 * i;
  }
  const char *fog[] = {"color", "density", "start", "end", "scale"};
  for (int i = 0; i < 5; ++i)
    names[std::string("gl_Fog.") + fog[i]] = 150 + i;
  const char *light[] = {"ambient",      "diffuse",       "specular",            "position",
                         "halfVector",   "spotDirection", "spotExponent",        "spotCutoff",
                         "spotCosCutoff", "constantAttenuation", "linearAttenuation", "quadraticAttenuation"};
  const char *product[] = {"ambient", "diffuse", "specular"};
  for (int i = 0; i < 8; ++i) {
    std::string index = "[" + std::to_string(i) + "].";
    for (int m = 0; m < 12; ++m)
      names["gl_LightSource" + index + light[m]] = 155 + 18 * i + m;
    for (int m = 0; m < 3; ++m) {
      names["gl_FrontLightProduct" + index + product[m]] = 167 + 18 * i + m;
      names["gl_BackLightProduct" + index + product[m]] = 170 + 18 * i + m;
    }
  }
  return names;
}

TEST(BuiltinStateUniforms, TableHoldsExactlyTheRuleNamesSorted) {
  std::map<std::string, int32_t> expected = stateUniformsFromTheRules();
  ASSERT_EQ(expected.size(), 8u * 12 + 8 * 3 + 8 * 3 + 57);
  uint32_t count = 0;
  const BuiltinNameEntry *table = getStateUniformTable(count);
  ASSERT_EQ(count, expected.size());
  for (uint32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(table[i].name);
    if (i > 0) {
      EXPECT_LT(std::strcmp(table[i - 1].name, table[i].name), 0) << "not sorted in byte order";
    }
    auto row = expected.find(table[i].name);
    ASSERT_NE(row, expected.end()) << "a name no rule gives";
    EXPECT_EQ(table[i].value, row->second);
  }
  for (const auto &row : expected) {
    SCOPED_TRACE(row.first);
    int32_t id = -1;
    EXPECT_TRUE(lookupStateUniformId(row.first.c_str(), id));
    EXPECT_EQ(id, row.second);
    EXPECT_EQ(getStateUniformName(uint32_t(row.second)), row.first);
  }
}

} // namespace
} // namespace qa
