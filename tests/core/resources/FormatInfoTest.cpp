// The FormatInfo table and the client layout ids, recomputed from the
// rules that define them: ids handed out row by row, pixel sizes, byte
// swapping, signedness, packed-pixel codes and equivalent layouts, the
// surface layouts' list, the telling rows' views and the memory-copy pairs.
#include "core/resources/FormatInfo.h"
#include "core/resources/PixelFormatTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

using qa::FormatInfo;
using qa::FormatView;
using qa::lookupFormatInfo;

constexpr uint32_t kNone = 4095;

// --- An independent generator of the client layouts ------------------------

// Components of each format class 0-27.
constexpr uint32_t kComponents[28] = {1, 1, 1, 1, 1, 3, 3, 4, 4, 4, 2, 4, 3, 2,
                                      1, 4, 3, 4, 3, 2, 1, 1, 1, 2, 2, 1, 1, 2};
// Bytes of a component (types 0-8) or of a packed pixel (types 9-25).
constexpr uint32_t kTypeBytes[26] = {1, 1, 2, 2, 4, 4, 2, 4, 1, 1, 2, 2, 2,
                                     4, 4, 1, 2, 2, 2, 4, 4, 4, 4, 4, 8, 4};

struct LayoutRow {
  uint32_t formatClass;
  uint32_t firstId;
  std::vector<uint32_t> columns;
};

std::vector<uint32_t> range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> v;
  for (uint32_t c = first; c <= last; ++c) v.push_back(c);
  return v;
}
std::vector<uint32_t> plus(std::vector<uint32_t> v, std::initializer_list<uint32_t> more) {
  v.insert(v.end(), more);
  return v;
}

// The first-id and columns table, row by row.
std::vector<LayoutRow> layoutRows() {
  const auto plain = range(0, 7);
  const auto four = plus(plain, {11, 12, 13, 14, 17, 18, 19, 22});
  const auto three = plus(plain, {9, 10, 15, 16, 20, 21});
  return {
      {0, 0, range(0, 8)},     {1, 9, plain},     {2, 17, plain},    {3, 25, plain},
      {4, 33, plain},          {5, 41, plus(plain, {9, 10, 15, 16, 19, 20, 21, 22})},
      {6, 57, plus(plain, {9, 10, 15, 16, 19, 20, 21})},
      {7, 72, four},           {8, 88, four},     {9, 104, four},    {10, 120, plain},
      {11, 128, four},         {12, 144, three},  {13, 158, plain},  {14, 166, plain},
      {15, 174, four},         {16, 190, three},  {17, 204, four},   {18, 220, three},
      {19, 234, plain},        {20, 242, plain},  {21, 250, plain},  {22, 258, plain},
      {23, 266, plain},        {24, 274, plain},  {25, 282, plus(range(0, 8), {23, 24})},
      {26, 293, plus(plain, {23, 24, 25})},       {27, 304, {23, 24}},
  };
}

struct Layout {
  uint32_t formatClass, typeCode;
};

std::vector<Layout> clientLayouts() {
  std::vector<Layout> layouts;
  for (const LayoutRow& row : layoutRows()) {
    EXPECT_EQ(layouts.size(), row.firstId) << "row " << row.formatClass;
    for (uint32_t t : row.columns) layouts.push_back({row.formatClass, t});
  }
  return layouts;
}

bool isPackedType(uint32_t t) { return t >= 9 && t <= 25; }

uint32_t swapSizeOf(uint32_t t) {
  if (t == 23 || t == 24) return 0;
  return kTypeBytes[t] >= 2 ? kTypeBytes[t] : 0;
}
uint32_t isUnsignedType(uint32_t t) {
  return t == 1 || t == 3 || t == 5 || t == 8 || (t >= 9 && t <= 23 && t != 20 && t != 21);
}
uint32_t isIntegerTypeCode(uint32_t t) {
  return t <= 5 || (t >= 9 && t <= 23 && t != 20 && t != 21);
}

// The packed code by component order and packed type.
uint32_t packedCode(uint32_t cls, uint32_t t) {
  if (t == 4) return 34;
  if (t == 5) return 33;
  if (t == 25) return 35;
  const std::vector<uint32_t> threeTypes = {9, 10, 15, 16};
  const std::vector<uint32_t> fourTypes = {11, 12, 13, 14, 17, 18, 19, 22};
  auto indexIn = [](const std::vector<uint32_t>& v, uint32_t t) -> int {
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i] == t) return int(i);
    return -1;
  };
  int base = -1;
  const std::vector<uint32_t>* types = nullptr;
  switch (cls) {
    case 5: case 12: base = 1; types = &threeTypes; break;   // RGB
    case 6: case 16: base = 5; types = &threeTypes; break;   // BGR
    case 7: case 11: base = 9; types = &fourTypes; break;    // RGBA
    case 8: case 15: base = 17; types = &fourTypes; break;   // BGRA
    case 9: base = 25; types = &fourTypes; break;            // ABGR
    default: return 0;
  }
  const int i = indexIn(*types, t);
  return i < 0 ? 0 : uint32_t(base + i);
}

struct Expected {
  uint32_t bytesPerPixel, swapSize, isUnsigned, isIntegerType, packedLayout, equivalentId;
};

Expected expectedClientRecord(uint32_t id, Layout layout) {
  uint32_t t = layout.typeCode;
  // Depth read as 24-bit words and as float.
  if (id == 301) t = 25;
  if (id == 302) t = 7;
  Expected e = {};
  e.bytesPerPixel = isPackedType(t) ? kTypeBytes[t] : kComponents[layout.formatClass] * kTypeBytes[t];
  e.swapSize = swapSizeOf(t);
  e.isUnsigned = isUnsignedType(t);
  e.isIntegerType = isIntegerTypeCode(t);
  e.packedLayout = packedCode(layout.formatClass, t);
  if (id == 290) e.isUnsigned = e.isIntegerType = 0;
  if (id == 286 || id == 287) e.packedLayout = 0;
  if (id == 56) e.packedLayout = 16;
  if (id == 69) e.packedLayout = 15;
  if (id == 105) e.packedLayout = 31;
  if ((layout.formatClass == 17 || layout.formatClass == 18) && isPackedType(t)) e.packedLayout = 0;
  e.equivalentId = id;
  const uint32_t pairs[][2] = {{69, 73},  {86, 73},  {102, 89}, {204, 72}, {206, 74},
                               {220, 41}, {222, 43}, {234, 120}, {242, 9}};
  for (const auto& p : pairs)
    if (p[0] == id) e.equivalentId = p[1];
  return e;
}

TEST(ClientLayoutIds, AreHandedOutRowByRowWithoutGaps) {
  const std::vector<Layout> layouts = clientLayouts();
  ASSERT_EQ(layouts.size(), 306u);
  std::set<std::pair<uint32_t, uint32_t>> present;
  for (uint32_t id = 0; id < layouts.size(); ++id) {
    present.insert({layouts[id].formatClass, layouts[id].typeCode});
    EXPECT_EQ(qa::clientLayoutIds[layouts[id].formatClass][layouts[id].typeCode], id);
    EXPECT_EQ(qa::clientLayoutId(layouts[id].formatClass, layouts[id].typeCode), id);
  }
  for (uint32_t c = 0; c < 28; ++c)
    for (uint32_t t = 0; t < 26; ++t)
      if (!present.count({c, t})) {
        EXPECT_EQ(qa::clientLayoutIds[c][t], kNone) << c << "/" << t;
      }
  EXPECT_EQ(qa::clientLayoutIds[7][1], 73u) << "GL_RGBA / GL_UNSIGNED_BYTE";
  EXPECT_EQ(qa::clientLayoutIds[8][19], 102u) << "GL_BGRA / GL_UNSIGNED_INT_8_8_8_8_REV";
  // Callers without client data pass class 28 or type 255.
  EXPECT_EQ(qa::clientLayoutId(28, 1), kNone);
  EXPECT_EQ(qa::clientLayoutId(7, 255), kNone);
}

TEST(FormatInfoTable, ClientRecordsFollowTheirRules) {
  const std::vector<Layout> layouts = clientLayouts();
  for (uint32_t id = 0; id < layouts.size(); ++id) {
    SCOPED_TRACE(id);
    const FormatInfo* info = lookupFormatInfo(id);
    ASSERT_NE(info, nullptr);
    const Expected e = expectedClientRecord(id, layouts[id]);
    EXPECT_EQ(info->formatClass, layouts[id].formatClass);
    EXPECT_EQ(info->typeCode, id == 301 ? 25u : id == 302 ? 7u : layouts[id].typeCode);
    EXPECT_EQ(info->bytesPerPixel, e.bytesPerPixel);
    EXPECT_EQ(info->swapSize, e.swapSize);
    EXPECT_EQ(info->isUnsigned, e.isUnsigned);
    EXPECT_EQ(info->isIntegerType, e.isIntegerType);
    EXPECT_EQ(info->packedLayout, e.packedLayout);
    EXPECT_EQ(info->equivalentId, e.equivalentId);
  }
}

TEST(FormatInfoTable, OnlyTheListedClientLayoutsAreDirectDrawSources) {
  const std::set<uint32_t> direct = {10, 12, 69, 73, 75, 78, 79, 86, 89, 91, 102};
  for (uint32_t id = 0; id < qa::kFormatIdCount; ++id)
    EXPECT_EQ(lookupFormatInfo(id)->directDrawSource, direct.count(id) ? 1u : 0u) << id;
}

// --- The surface layouts -----------------------------------------------------

struct SurfaceRow {
  uint32_t id, formatClass, typeCode, bytesPerPixel, equivalentId;
};

// The list of surface layouts 306-436.
const SurfaceRow kSurfaceRows[] = {
      {306, 21, 1, 1, 251},  // INTENSITY / UNSIGNED_BYTE
      {307, 22, 1, 1, 259},  // LUMINANCE / UNSIGNED_BYTE
      {308, 4, 1, 1, 34},  // ALPHA / UNSIGNED_BYTE
      {309, 23, 1, 2, 267},  // LUMINANCE_ALPHA / UNSIGNED_BYTE
      {310, 21, 3, 2, 253},  // INTENSITY / UNSIGNED_SHORT
      {311, 22, 3, 2, 261},  // LUMINANCE / UNSIGNED_SHORT
      {312, 4, 3, 2, 36},  // ALPHA / UNSIGNED_SHORT
      {313, 23, 3, 4, 269},  // LUMINANCE_ALPHA / UNSIGNED_SHORT
      {314, 5, 10, 2, 50},  // RGB / 5_6_5
      {315, 8, 17, 2, 100},  // BGRA / 4_4_4_4_REV
      {316, 7, 11, 2, 80},  // RGBA / 4_4_4_4
      {317, 8, 18, 2, 101},  // BGRA / 1_5_5_5_REV
      {318, 7, 12, 2, 81},  // RGBA / 5_5_5_1
      {319, 29, 19, 4, 4095},  // RGBX / 8_8_8_8_REV
      {320, 30, 19, 4, 4095},  // BGRX / 8_8_8_8_REV
      {321, 5, 1, 3, 42},  // RGB / UNSIGNED_BYTE
      {322, 7, 19, 4, 73},  // RGBA / 8_8_8_8_REV
      {323, 8, 19, 4, 89},  // BGRA / 8_8_8_8_REV
      {324, 29, 3, 8, 4095},  // RGBX / UNSIGNED_SHORT
      {325, 7, 3, 8, 75},  // RGBA / UNSIGNED_SHORT
      {326, 7, 22, 4, 87},  // RGBA / 2_10_10_10_REV
      {327, 8, 22, 4, 103},  // BGRA / 2_10_10_10_REV
      {328, 7, 7, 16, 79},  // RGBA / FLOAT
      {329, 0, 1, 1, 1},  // COLOR_INDEX / UNSIGNED_BYTE
      {330, 0, 5, 4, 5},  // COLOR_INDEX / UNSIGNED_INT
      {331, 22, 1, 1, 259},  // LUMINANCE / UNSIGNED_BYTE
      {332, 23, 1, 2, 267},  // LUMINANCE_ALPHA / UNSIGNED_BYTE
      {333, 29, 19, 4, 4095},  // RGBX / 8_8_8_8_REV
      {334, 30, 19, 4, 4095},  // BGRX / 8_8_8_8_REV
      {335, 7, 19, 4, 73},  // RGBA / 8_8_8_8_REV
      {336, 8, 19, 4, 89},  // BGRA / 8_8_8_8_REV
      {337, 22, 7, 4, 265},  // LUMINANCE / FLOAT
      {338, 21, 7, 4, 257},  // INTENSITY / FLOAT
      {339, 4, 7, 4, 40},  // ALPHA / FLOAT
      {340, 23, 7, 8, 273},  // LUMINANCE_ALPHA / FLOAT
      {341, 5, 7, 12, 48},  // RGB / FLOAT
      {342, 29, 7, 16, 4095},  // RGBX / FLOAT
      {343, 7, 7, 16, 79},  // RGBA / FLOAT
      {344, 22, 6, 2, 264},  // LUMINANCE / HALF_FLOAT
      {345, 21, 6, 2, 256},  // INTENSITY / HALF_FLOAT
      {346, 4, 6, 2, 39},  // ALPHA / HALF_FLOAT
      {347, 23, 6, 4, 272},  // LUMINANCE_ALPHA / HALF_FLOAT
      {348, 29, 6, 8, 4095},  // RGBX / HALF_FLOAT
      {349, 7, 6, 8, 78},  // RGBA / HALF_FLOAT
      {350, 5, 20, 4, 54},  // RGB / 10F_11F_11F_REV
      {351, 5, 21, 4, 55},  // RGB / 5_9_9_9_REV
      {352, 1, 1, 1, 10},  // RED / UNSIGNED_BYTE
      {353, 10, 1, 2, 121},  // RG / UNSIGNED_BYTE
      {354, 1, 3, 2, 12},  // RED / UNSIGNED_SHORT
      {355, 10, 3, 4, 123},  // RG / UNSIGNED_SHORT
      {356, 1, 6, 2, 15},  // RED / HALF_FLOAT
      {357, 1, 7, 4, 16},  // RED / FLOAT
      {358, 10, 6, 4, 126},  // RG / HALF_FLOAT
      {359, 10, 7, 8, 127},  // RG / FLOAT
      {360, 11, 4, 16, 132},  // RGBA_INTEGER / INT
      {361, 11, 5, 16, 133},  // RGBA_INTEGER / UNSIGNED_INT
      {362, 31, 4, 16, 4095},  // RGBX_INTEGER / INT
      {363, 31, 5, 16, 4095},  // RGBX_INTEGER / UNSIGNED_INT
      {364, 12, 4, 12, 148},  // RGB_INTEGER / INT
      {365, 12, 5, 12, 149},  // RGB_INTEGER / UNSIGNED_INT
      {366, 13, 4, 8, 162},  // RG_INTEGER / INT
      {367, 13, 5, 8, 163},  // RG_INTEGER / UNSIGNED_INT
      {368, 14, 4, 4, 170},  // RED_INTEGER / INT
      {369, 14, 5, 4, 171},  // RED_INTEGER / UNSIGNED_INT
      {370, 11, 2, 8, 130},  // RGBA_INTEGER / SHORT
      {371, 11, 3, 8, 131},  // RGBA_INTEGER / UNSIGNED_SHORT
      {372, 31, 2, 8, 4095},  // RGBX_INTEGER / SHORT
      {373, 31, 3, 8, 4095},  // RGBX_INTEGER / UNSIGNED_SHORT
      {374, 12, 2, 6, 146},  // RGB_INTEGER / SHORT
      {375, 12, 3, 6, 147},  // RGB_INTEGER / UNSIGNED_SHORT
      {376, 13, 2, 4, 160},  // RG_INTEGER / SHORT
      {377, 13, 3, 4, 161},  // RG_INTEGER / UNSIGNED_SHORT
      {378, 14, 2, 2, 168},  // RED_INTEGER / SHORT
      {379, 14, 3, 2, 169},  // RED_INTEGER / UNSIGNED_SHORT
      {380, 11, 0, 4, 128},  // RGBA_INTEGER / BYTE
      {381, 11, 1, 4, 129},  // RGBA_INTEGER / UNSIGNED_BYTE
      {382, 31, 0, 4, 4095},  // RGBX_INTEGER / BYTE
      {383, 31, 1, 4, 4095},  // RGBX_INTEGER / UNSIGNED_BYTE
      {384, 12, 0, 3, 144},  // RGB_INTEGER / BYTE
      {385, 12, 1, 3, 145},  // RGB_INTEGER / UNSIGNED_BYTE
      {386, 13, 0, 2, 158},  // RG_INTEGER / BYTE
      {387, 13, 1, 2, 159},  // RG_INTEGER / UNSIGNED_BYTE
      {388, 14, 0, 1, 166},  // RED_INTEGER / BYTE
      {389, 14, 1, 1, 167},  // RED_INTEGER / UNSIGNED_BYTE
      {390, 11, 22, 4, 143},  // RGBA_INTEGER / 2_10_10_10_REV
      {391, 17, 2, 8, 74},  // RGBA_SNORM / SHORT
      {392, 18, 2, 6, 43},  // RGB_SNORM / SHORT
      {393, 19, 2, 4, 236},  // RG_SNORM / SHORT
      {394, 20, 2, 2, 244},  // RED_SNORM / SHORT
      {395, 17, 0, 4, 72},  // RGBA_SNORM / BYTE
      {396, 29, 0, 4, 4095},  // RGBX / BYTE
      {397, 18, 0, 3, 41},  // RGB_SNORM / BYTE
      {398, 19, 0, 2, 120},  // RG_SNORM / BYTE
      {399, 20, 0, 1, 9},  // RED_SNORM / BYTE
      {400, 5, 26, 8, 4095},  // RGB block
      {401, 5, 26, 8, 4095},  // RGB block
      {402, 5, 26, 8, 4095},  // RGB block
      {403, 7, 26, 8, 4095},  // RGBA block
      {404, 7, 26, 16, 4095},  // RGBA block
      {405, 7, 26, 16, 4095},  // RGBA block
      {406, 7, 26, 8, 4095},  // RGBA block
      {407, 7, 26, 16, 4095},  // RGBA block
      {408, 7, 26, 16, 4095},  // RGBA block
      {409, 5, 26, 16, 4095},  // RGB block
      {410, 7, 26, 16, 4095},  // RGBA block
      {411, 1, 26, 8, 4095},  // RED block
      {412, 1, 26, 8, 4095},  // RED block
      {413, 10, 26, 16, 4095},  // RG block
      {414, 10, 26, 16, 4095},  // RG block
      {415, 7, 26, 16, 4095},  // RGBA block
      {416, 7, 26, 16, 4095},  // RGBA block
      {417, 5, 26, 16, 4095},  // RGB block
      {418, 5, 26, 16, 4095},  // RGB block
      {419, 1, 26, 8, 4095},  // RED block
      {420, 10, 26, 16, 4095},  // RG block
      {421, 1, 26, 8, 4095},  // RED block
      {422, 10, 26, 16, 4095},  // RG block
      {423, 5, 26, 8, 4095},  // RGB block
      {424, 5, 26, 8, 4095},  // RGB block
      {425, 5, 26, 8, 4095},  // RGB block
      {426, 7, 26, 8, 4095},  // RGBA block
      {427, 7, 26, 8, 4095},  // RGBA block
      {428, 7, 26, 16, 4095},  // RGBA block
      {429, 7, 26, 16, 4095},  // RGBA block
      {430, 7, 26, 16, 4095},  // RGBA block
      {431, 26, 3, 2, 4095},  // DEPTH_COMPONENT / UNSIGNED_SHORT
      {432, 26, 25, 4, 303},  // DEPTH_COMPONENT / type 25
      {433, 26, 25, 4, 303},  // DEPTH_COMPONENT / type 25
      {434, 26, 7, 4, 4095},  // DEPTH_COMPONENT / FLOAT
      {435, 26, 7, 8, 4095},  // DEPTH_COMPONENT / FLOAT
      {436, 25, 1, 1, 4095},  // STENCIL_INDEX / UNSIGNED_BYTE
};

TEST(FormatInfoTable, SurfaceRecordsMatchTheList) {
  ASSERT_EQ(sizeof kSurfaceRows / sizeof kSurfaceRows[0], 131u);
  for (const SurfaceRow& row : kSurfaceRows) {
    SCOPED_TRACE(row.id);
    const FormatInfo* info = lookupFormatInfo(row.id);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->formatClass, row.formatClass);
    EXPECT_EQ(info->typeCode, row.typeCode);
    EXPECT_EQ(info->bytesPerPixel, row.bytesPerPixel);
    EXPECT_EQ(info->equivalentId, row.equivalentId);
    const bool compressed = row.typeCode == 26;
    const bool ignoredFourth = row.formatClass >= 29;
    EXPECT_EQ(info->swapSize, compressed ? 0 : swapSizeOf(row.typeCode));
    EXPECT_EQ(info->isUnsigned, compressed ? 0 : isUnsignedType(row.typeCode));
    EXPECT_EQ(info->isIntegerType, compressed ? 0 : isIntegerTypeCode(row.typeCode));
    EXPECT_EQ(info->packedLayout,
              compressed || ignoredFourth || row.formatClass == 25 ? 0
                                                                   : packedCode(row.formatClass,
                                                                                row.typeCode));
  }
}

TEST(FormatInfoTable, CompressedBlocksAreReadBackAsRawTexels) {
  const qa::PixelFormatDescriptor* rgba16ui = &qa::pixelFormatTable[136];
  const qa::PixelFormatDescriptor* rgba32ui = &qa::pixelFormatTable[141];
  for (uint32_t id = 400; id <= 430; ++id) {
    const FormatInfo* info = lookupFormatInfo(id);
    EXPECT_EQ(info->packView.descriptor, info->bytesPerPixel == 8 ? rgba16ui : rgba32ui) << id;
    EXPECT_EQ(info->packView.pathKind, 4u) << id;
    EXPECT_EQ(info->packView.shaderId, 255u) << id;
  }
}

TEST(FormatInfoTable, IdsAboveTheTableHaveNoRecord) {
  EXPECT_NE(lookupFormatInfo(436), nullptr);
  for (uint32_t id : {437u, 1000u, 4095u, 0xFFFFu}) EXPECT_EQ(lookupFormatInfo(id), nullptr) << id;
}

// --- Views -------------------------------------------------------------------

struct ViewCase {
  uint32_t id;
  bool pack;
  int32_t row;
  uint32_t scale, kind, conversion, override_, shader, variant;
};

TEST(FormatInfoTable, TellingRowsHaveTheirViews) {
  const ViewCase cases[] = {
      {73, false, 177, 1, 0, 0, 511, 0, 14}, {73, true, 177, 1, 0, 0, 511, 39, 29},
      {41, false, 144, 1, 0, 0, 511, 0, 14}, {41, true, 142, 3, 4, 0, 511, 40, 29},
      {17, false, 142, 1, 1, 2, 511, 0, 16}, {17, true, 142, 1, 1, 9, 511, 39, 38},
      {0, false, 111, 1, 5, 0, 511, 0, 14},  {0, true, 142, 1, 4, 0, 511, 255, 29},
      {81, false, 132, 1, 5, 0, 511, 3, 14}, {81, true, 132, 1, 4, 0, 269, 42, 29},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << (c.pack ? " pack" : " unpack"));
    const FormatInfo* info = lookupFormatInfo(c.id);
    const FormatView& v = c.pack ? info->packView : info->unpackView;
    EXPECT_EQ(v.descriptor, &qa::pixelFormatTable[c.row]);
    EXPECT_EQ(v.widthScale, c.scale);
    EXPECT_EQ(v.pathKind, c.kind);
    EXPECT_EQ(v.conversion, c.conversion);
    EXPECT_EQ(v.surfaceFormatOverride, c.override_);
    EXPECT_EQ(v.shaderId, c.shader);
    EXPECT_EQ(v.shaderVariant, c.variant);
  }
}

uint32_t componentCount(const qa::PixelFormatDescriptor& d) {
  uint32_t n = 0;
  for (uint8_t bits : {d.redBits, d.greenBits, d.blueBits, d.alphaBits, d.luminanceBits,
                       d.intensityBits})
    n += bits != 0;
  return n;
}

// Three-component byte and short layouts are seen as single-component
// texels three times as wide in at least one direction.
TEST(FormatInfoTable, ThreeComponentBytesAndShortsWidenOneComponent) {
  const std::vector<Layout> layouts = clientLayouts();
  for (uint32_t id = 0; id < layouts.size(); ++id) {
    if (kComponents[layouts[id].formatClass] != 3 || layouts[id].typeCode > 3) continue;
    const FormatInfo* info = lookupFormatInfo(id);
    bool widened = false;
    for (const FormatView* v : {&info->unpackView, &info->packView})
      widened |= v->widthScale == 3 && v->descriptor && componentCount(*v->descriptor) == 1;
    EXPECT_TRUE(widened) << id;
  }
}

// Direct and channel-placement views name their second program from the
// placement.
TEST(FormatInfoTable, DirectViewsNameTheirVariantFromThePlacement) {
  for (uint32_t id = 0; id < qa::kFormatIdCount; ++id) {
    const FormatInfo* info = lookupFormatInfo(id);
    if (info->unpackView.pathKind <= 1) {
      EXPECT_EQ(info->unpackView.shaderVariant, 14 + info->unpackView.conversion) << id;
    }
    if (info->packView.pathKind <= 1) {
      EXPECT_EQ(info->packView.shaderVariant, 29 + info->packView.conversion) << id;
    }
  }
}

// --- Memory-copy pairs ---------------------------------------------------------

TEST(FormatInfoTable, LayoutsWithTheSameBytesCopyWithMemcpy) {
  struct Case {
    uint32_t source, destination;
    bool copies;
  };
  const Case cases[] = {
      {86, 73, true},    // RGBA 8_8_8_8_REV and RGBA bytes
      {73, 86, true},
      {89, 73, false},   // BGRA bytes are another order
      {204, 72, true},   // RGBA_SNORM and RGBA signed bytes
      {72, 204, true},
      {432, 303, true},  // 24-bit depth surface and depth words
      {303, 432, true},
      {319, 319, false}, // a layout without an equivalent copies by conversion
      {73, 4095, false},
      {4095, 4095, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qa::isMemoryCopyPair(c.source, c.destination), c.copies)
        << c.source << " to " << c.destination;
}

TEST(FormatInfoTable, OneBitLayoutsDifferInSignedness) {
  EXPECT_EQ(lookupFormatInfo(8)->isUnsigned, 1u) << "GL_COLOR_INDEX / GL_BITMAP";
  EXPECT_EQ(lookupFormatInfo(290)->isUnsigned, 0u) << "GL_STENCIL_INDEX / GL_BITMAP";
}

}  // namespace
