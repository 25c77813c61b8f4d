//===- core/glsl_fe/link/BuiltinStateUniforms.cpp - Built-in names -------===//
//
// The name tables are constant data sorted by name when the driver is
// built, so every name lookup is a binary search; only the id-to-name
// direction scans, once per stored built-in uniform element.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/BuiltinStateUniforms.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace qa {
namespace {

// Turns built-in GLSL names into numeric codes, and state uniform ids into names or group masks.
// The tables are ordered during constant evaluation with compareNames, which compares bytes as
// unsigned just as strcmp does at run time; the two orders must agree or the search in lookupName
// misses rows. A gl_ name is searched in a table, while a name starting with :T is parsed as a
// driver uniform whose id is a family base plus a decimal number.
constexpr int compareNames(const char *a, const char *b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return int(static_cast<unsigned char>(*a)) - int(static_cast<unsigned char>(*b));
}

template <size_t N> constexpr std::array<BuiltinNameEntry, N> sortByName(std::array<BuiltinNameEntry, N> rows) {
  for (size_t i = 1; i < N; ++i) {
    BuiltinNameEntry row = rows[i];
    size_t j = i;
    // The strict comparison stops at an equal name, so equal names keep their written order; j > 0
    // is tested first so that rows[j - 1] stays inside the array.
    for (; j > 0 && compareNames(row.name, rows[j - 1].name) < 0; --j)
      rows[j] = rows[j - 1];
    rows[j] = row;
  }
  return rows;
}

constexpr std::array<BuiltinNameEntry, 201> kStateUniforms = sortByName(std::array<BuiltinNameEntry, 201>{{
#define STATE_UNIFORM(Name, Id) {Name, Id},
#include "core/glsl_fe/link/inc/StateUniforms.def"
}});

constexpr std::array<BuiltinNameEntry, 7> kSystemValueInputs = sortByName(std::array<BuiltinNameEntry, 7>{{
    {"gl_BaseInstanceARB", 3},
    {"gl_BaseVertexARB", 4},
    {"gl_DrawIDARB", 5},
    {"gl_InstanceID", 2},
    {"gl_InstanceIDARB", 2},
    {"gl_InstanceIDEXT", 2},
    {"gl_VertexID", 1},
}});

constexpr std::array<BuiltinNameEntry, 6> kFragmentOutputs = sortByName(std::array<BuiltinNameEntry, 6>{{
    {"gl_FragColor", 1},
    {"gl_FragData", 5},
    {"gl_FragDepth", 2},
    {"gl_FragDepthEXT", 2},
    {"gl_FragStencilRefARB", 3},
    {"gl_SampleMask", 4},
}});

constexpr std::array<BuiltinNameEntry, 2> kTessLevels = sortByName(std::array<BuiltinNameEntry, 2>{{
    {"gl_TessLevelInner", 23},
    {"gl_TessLevelOuter", 24},
}});

constexpr std::array<BuiltinNameEntry, 13> kBuiltinAttributes = sortByName(std::array<BuiltinNameEntry, 13>{{
    {"gl_Color", 18},
    {"gl_FogCoord", 20},
    {"gl_MultiTexCoord0", 21},
    {"gl_MultiTexCoord1", 22},
    {"gl_MultiTexCoord2", 23},
    {"gl_MultiTexCoord3", 24},
    {"gl_MultiTexCoord4", 25},
    {"gl_MultiTexCoord5", 26},
    {"gl_MultiTexCoord6", 27},
    {"gl_MultiTexCoord7", 28},
    {"gl_Normal", 17},
    {"gl_SecondaryColor", 19},
    {"gl_Vertex", 0},
}});

// Both bounds of a group are inclusive, a later row overwrites an earlier one where they overlap,
// and ids outside the rows keep mask 0. An id beyond the array stops the build, because the result
// initializes a constexpr variable.
constexpr std::array<uint32_t, kStateGroupIdCount> buildStateGroups() {
  std::array<uint32_t, kStateGroupIdCount> masks{};
#define STATE_GROUP(First, Last, Mask)                                                                                 \
  for (uint32_t id = First; id <= Last; ++id)                                                                          \
    masks[id] = Mask;
#include "core/glsl_fe/link/inc/StateGroups.def"
  return masks;
}

constexpr std::array<uint32_t, kStateGroupIdCount> kStateGroups = buildStateGroups();

/// The two driver-uniform prefixes, family 0 and family 1.
constexpr const char *kDriverUniformPrefixes[] = {":TI_RSF", ":TBI_SI"};
constexpr uint32_t kDriverUniformBases[] = {kTextureRowSizeUniformBase, kTextureBufferSizeUniformBase};
// Both prefixes must be exactly this long, since it is the length compared and also the offset
// where the number starts.
constexpr size_t kDriverUniformPrefixLength = 7;

template <size_t N> bool lookupName(const std::array<BuiltinNameEntry, N> &table, const char *name, int32_t &value) {
  if (std::strncmp(name, "gl_", 3) != 0)
    return false;
  size_t first = 0;
  size_t count = N;
  // Finds the first row not below the name. For gl_TessLevelOuter in the two-row table, step 1
  // meets the equal row and count becomes 1, then step 0 finds gl_TessLevelInner smaller, so first
  // ends at 1 and the value is 24.
  while (count > 0) {
    size_t step = count / 2;
    if (std::strcmp(table[first + step].name, name) < 0) {
      first += step + 1;
      count -= step + 1;
    } else {
      count = step;
    }
  }
  // A name above every row leaves first at N, which must be ruled out before the row is read. On
  // failure value is left untouched.
  if (first == N || std::strcmp(table[first].name, name) != 0)
    return false;
  value = table[first].value;
  return true;
}

bool lookupDriverUniformId(const char *name, int32_t &id) {
  for (size_t family = 0; family < 2; ++family) {
    if (std::strncmp(name, kDriverUniformPrefixes[family], kDriverUniformPrefixLength) != 0)
      continue;
    // For ":TI_RSF12" the number is 12 and the id is kTextureRowSizeUniformBase + 12.
    long number = std::strtol(name + kDriverUniformPrefixLength, nullptr, 10);
    id = int32_t(kDriverUniformBases[family] + uint32_t(number));
    return true;
  }
  return false;
}

} // namespace

uint32_t getStateUniformGroups(uint32_t id) { return id < kStateGroupIdCount ? kStateGroups[id] : 0; }

bool lookupStateUniformId(const char *name, int32_t &id) {
  if (std::strncmp(name, "gl_", 3) == 0)
    return lookupName(kStateUniforms, name, id);
  // Testing the first character before the second keeps an empty name from being read past its
  // terminator.
  if (name[0] == ':' && name[1] == 'T')
    return lookupDriverUniformId(name, id);
  return false;
}

std::string getStateUniformName(uint32_t id) {
  for (size_t family = 0; family < 2; ++family) {
    uint32_t base = kDriverUniformBases[family];
    if (id >= base && id < base + kNamedDriverUniformsPerFamily)
      return kDriverUniformPrefixes[family] + std::to_string(id - base);
  }
  // Where several names share an id, the first in name order is returned.
  for (const BuiltinNameEntry &entry : kStateUniforms)
    if (uint32_t(entry.value) == id)
      return entry.name;
  return "";
}

bool lookupSystemValueInputCode(const char *name, int32_t &code) { return lookupName(kSystemValueInputs, name, code); }
bool lookupFragmentOutputCode(const char *name, int32_t &code) { return lookupName(kFragmentOutputs, name, code); }
bool lookupTessLevelUsage(const char *name, int32_t &code) { return lookupName(kTessLevels, name, code); }
bool lookupBuiltinAttributeCode(const char *name, int32_t &code) { return lookupName(kBuiltinAttributes, name, code); }

const BuiltinNameEntry *getStateUniformTable(uint32_t &count) {
  count = uint32_t(kStateUniforms.size());
  return kStateUniforms.data();
}

} // namespace qa
