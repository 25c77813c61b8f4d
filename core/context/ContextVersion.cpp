// Version resolution, the version and GLSL strings, the version hash and
// the core-profile entry-point stubs.
#include "core/context/ContextVersion.h"

#include "core/context/BuildInfo.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/DispatchTable.h"
#include "core/glsl_fe/base/BinaryStream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qa {
namespace {

// Resolves a requested API, version and profile to a row of a fixed version table and keeps the
// row number in the context's record. The version numbers, strings, GLSL count and cache hash are
// all looked up again from that row. Resolution writes the row and profile first, then the derived
// flags, then the hash, because the later steps read the earlier ones. A resolved record then
// decides whether installVersionStubs overwrites dispatch slots.
struct VersionRow {
  uint32_t major;
  uint32_t minor;
  uint32_t es;
  const char* prefix;
};

// Row numbers are part of the logic: the kRow constants, kGlslIndexOfRow, the thresholds in
// deriveContextVersionFlags and the switch in installVersionStubs all depend on this order, so
// inserting a row means changing them too. Row 0 cannot be resolved to, since a major of 0 is
// refused.
constexpr VersionRow kVersionRows[kVersionRowCount] = {
    {0, 0, 0, "0.0.0"},
    {1, 0, 0, "1.0.0"},
    {1, 1, 0, "1.1.0"},
    {1, 1, 1, "OpenGL ES-CM 1.1"},
    {1, 2, 0, "1.2.0"},
    {1, 3, 0, "1.3.0"},
    {1, 4, 0, "1.4.0"},
    {1, 5, 0, "1.5.0"},
    {2, 0, 0, "2.0.0"},
    {2, 0, 1, "OpenGL ES 2.0"},
    {2, 1, 0, "2.1.0"},
    {3, 0, 0, "3.0.0"},
    {3, 0, 1, "OpenGL ES 3.0"},
    {3, 1, 0, "3.1.0"},
    {3, 1, 1, "OpenGL ES 3.1"},
    {3, 2, 0, "3.2.0"},
    {3, 2, 1, "OpenGL ES 3.2"},
    {3, 3, 0, "3.3.0"},
    {4, 0, 0, "4.0.0"},
    {4, 1, 0, "4.1.0"},
    {4, 2, 0, "4.2.0"},
    {4, 3, 0, "4.3.0"},
    {4, 4, 0, "4.4.0"},
};

constexpr const char* kGlslPrefixes[kGlslVersionCount] = {
    "1.10", "1.20", "1.30", "1.40", "1.50", "3.30", "4.00", "4.10", "4.20", "4.30", "4.40",
    "OpenGL ES GLSL ES 1.00", "OpenGL ES GLSL ES 3.00", "OpenGL ES GLSL ES 3.10",
    "OpenGL ES GLSL ES 3.20"};

// GLSL index of version rows 8 to 22; every other row reports "1.50".
constexpr uint32_t kFirstMappedRow = 8;
// The first entry belongs to row 8. Row 17 (GL 3.3), for example, reads entry 9, which is 5 and
// selects "3.30".
constexpr uint32_t kGlslIndexOfRow[kVersionRowCount - kFirstMappedRow] = {
    0, 11, 1, 2, 12, 3, 13, 4, 14, 5, 6, 7, 8, 9, 10};
constexpr uint32_t kUnmappedGlslIndex = 4;

// Row numbers the resolution and the flags name.
constexpr int32_t kRowGl31 = 13;
constexpr int32_t kRowEs31 = 14;
constexpr int32_t kRowEs32 = 16;

constexpr size_t kVersionTextCapacity = 192;

// The strings with the build string appended, built once.
struct VersionTexts {
  char version[kVersionRowCount][kVersionTextCapacity];
  char glsl[kGlslVersionCount][kVersionTextCapacity];

  VersionTexts() {
    const char* build = getBuildTag();
    for (uint32_t row = 0; row < kVersionRowCount; ++row)
      std::snprintf(version[row], kVersionTextCapacity, "%s - Build %s", kVersionRows[row].prefix,
                    build);
    for (uint32_t index = 0; index < kGlslVersionCount; ++index)
      std::snprintf(glsl[index], kVersionTextCapacity, "%s - Build %s", kGlslPrefixes[index],
                    build);
  }
};

const VersionTexts& versionTexts() {
  // Built on the first call and kept until exit, so the string pointers handed out stay valid and
  // are shared by all contexts.
  static const VersionTexts texts;
  return texts;
}

uint32_t rowOf(const ContextVersion& record) {
  // The unsigned cast turns a negative index into a huge one, so a single comparison sends both -1
  // and 23 to the last row, 22.
  uint32_t row = uint32_t(record.versionIndex);
  return row < kVersionRowCount ? row : kVersionRowCount - 1;
}

uint32_t glslIndexOf(const ContextVersion& record) {
  uint32_t row = uint32_t(record.versionIndex);
  if (row < kFirstMappedRow || row >= kVersionRowCount)
    return kUnmappedGlslIndex;
  return kGlslIndexOfRow[row - kFirstMappedRow];
}

// One stub per prototype: records GL_INVALID_OPERATION and returns 0 when
// the entry point returns a value.
template <typename Prototype> struct InvalidOperationStub;
template <typename Result, typename... Args>
struct InvalidOperationStub<Result(APIENTRY*)(Args...)> {
  static Result APIENTRY call(Args...) {
    recordGlError(getCurrentContextOrDummy(), GL_INVALID_OPERATION);
    return Result();
  }
};

} // namespace

int32_t resolveContextVersion(ContextVersion& record, int32_t major, int32_t minor,
                              int32_t profile, bool forwardCompatible, bool debug) {
  // Stored before any check, so the record holds the request even when it is refused; the
  // requestedGles flags need these numbers after a promotion has changed major and minor.
  record.requestedMajor = major;
  record.requestedMinor = minor;
  if (major <= 0 || minor < 0 || (major <= 2 && forwardCompatible))
    return VersionBadVersion;
  if (profile > ProfileGles2)
    return VersionBadApi;
  uint32_t es = profile == ProfileGles1 || profile == ProfileGles2;
  // An ES 1 request takes row 3 whatever positive version it names.
  if (profile == ProfileGles1) {
    major = 1;
    minor = 1;
  } else if (profile == ProfileGles2 && (major == 2 || major == 3) && minor == 0) {
    major = 3;
    minor = 1;
  }
  int32_t found = -1;
  for (int32_t row = kVersionRowCount - 1; row >= 0; --row) {
    const VersionRow& entry = kVersionRows[row];
    if (int32_t(entry.major) == major && int32_t(entry.minor) == minor && entry.es == es) {
      found = row;
      break;
    }
  }
  if (found < 0)
    return VersionBadVersion;
  record.profile = profile;
  record.versionIndex = found;
  if (es) {
    record.forwardCompatible = 0;
  } else {
    record.forwardCompatible = forwardCompatible;
    // Row 14 is an ES row, so for desktop this bound means GL 3.1 and below. A core 3.1 request
    // ends as compatibility on row 13, while core 3.3 stays core on row 17.
    if (found <= kRowEs31)
      record.profile = ProfileCompatibility;
  }
  record.debug = debug;
  deriveContextVersionFlags(record);
  computeVersionHash(record);
  return VersionResolved;
}

void initDefaultContextVersion(ContextVersion& record) {
  int32_t major = record.requestedMajor;
  int32_t minor = record.requestedMinor;
  // This also zeroes the robustness flags, and a zero profile would mean core, hence the explicit
  // profile below. compat32 is the one derived flag that row 22 with the compatibility profile
  // sets.
  record = ContextVersion();
  record.requestedMajor = major;
  record.requestedMinor = minor;
  record.versionIndex = kVersionRowCount - 1;
  record.profile = ProfileCompatibility;
  record.compat32 = 1;
  computeVersionHash(record);
}

void setContextRobustnessFlags(ContextVersion& record, bool robustAccess,
                               bool loseContextOnReset) {
  record.robustAccess = robustAccess;
  record.loseContextOnReset = loseContextOnReset;
}

// Rows are ordered by version with ES rows in between, so a test such as row > 14 means GL 3.2 or
// later once the profile has ruled ES out. The requested flags separate what was asked for from
// what was granted: an ES 2.0 request lands on row 14 and sets gles3x and gles31OrLater, but
// requestedGles3 stays 0 because the requested major is 2.
void deriveContextVersionFlags(ContextVersion& r) {
  const int32_t row = r.versionIndex;
  const VersionRow& entry = kVersionRows[rowOf(r)];
  const bool es2 = r.profile == ProfileGles2;
  const bool requested31 = r.requestedMajor > 3 || (r.requestedMajor == 3 && r.requestedMinor >= 1);
  const bool requested32 = r.requestedMajor > 3 || (r.requestedMajor == 3 && r.requestedMinor >= 2);
  r.core32 = r.profile == ProfileCore && row > 14;
  r.core33 = r.profile == ProfileCore && row > 16;
  r.compat32 = r.profile == ProfileCompatibility && row > 14;
  r.forwardCompat30 = r.forwardCompatible && row > 10;
  r.forwardCompat31 = r.forwardCompatible && row > 12;
  r.deprecatedRemoved = r.core32 || r.forwardCompat30;
  r.gles1 = r.profile == ProfileGles1;
  r.gles = r.profile == ProfileGles1 || es2;
  r.gles20 = es2 && entry.major == 2;
  r.gles2OrLater = es2 && entry.major > 1;
  r.gles30 = es2 && entry.es && entry.major == 3 && entry.minor == 0;
  r.gles3x = es2 && entry.major >= 3;
  r.requestedGles3 = r.gles3x && r.requestedMajor > 2;
  r.gles31 = es2 && row == kRowEs31;
  r.gles31OrLater = es2 && entry.es && row >= kRowEs31;
  r.requestedGles31 = r.gles31OrLater && requested31;
  r.gles32 = es2 && row == kRowEs32;
  r.gles32OrLater = es2 && entry.es && row >= kRowEs32;
  r.requestedGles32 = r.gles32OrLater && requested32;
}

bool isUsableVersion(const ContextVersion& record) {
  return record.gles || record.versionIndex <= int32_t(kVersionRowCount - 1);
}

uint64_t hashVersionString(const char* text) {
  size_t length = std::strlen(text);
  // Room for the last, zero-padded word.
  uint8_t* copy = static_cast<uint8_t*>(std::calloc(length + 4, 1));
  if (!copy)
    return 0;
  std::memcpy(copy, text, length);
  // The change is made in the copy because the caller's text may be the shared version string.
  copy[1] += 1;
  // Every whole word of the string and the zero-padded word after them.
  uint64_t hash = hashWords64(copy, length / 4 + 1);
  std::free(copy);
  return hash;
}

// The text depends only on the row and the build, so core and compatibility contexts of the same
// version get the same hash.
void computeVersionHash(ContextVersion& record) {
  record.versionHash = hashVersionString(getVersionString(record));
}

int32_t getContextMajorVersion(const ContextVersion& record) {
  return int32_t(kVersionRows[rowOf(record)].major);
}

int32_t getContextMinorVersion(const ContextVersion& record) {
  return int32_t(kVersionRows[rowOf(record)].minor);
}

const char* getVersionString(const ContextVersion& record) {
  return versionTexts().version[rowOf(record)];
}

const char* getShadingLanguageVersionString(const ContextVersion& record) {
  return versionTexts().glsl[glslIndexOf(record)];
}

int32_t getShadingLanguageVersionCount(const ContextVersion& record) {
  // GL 3.3 has index 5 and so reports 6 strings, "1.10" to "3.30".
  return int32_t(glslIndexOf(record)) + 1;
}

const char* getShadingLanguageVersionStringAt(uint32_t index) {
  return index < kGlslVersionCount ? versionTexts().glsl[index] : "";
}

void installVersionStubs(const ContextVersion& record, DispatchTable& table) {
  // Resolved ES records leave here, as they are neither core nor forward compatible. GL 3.0 and
  // 3.1 get past only when forward compatible, because resolution turns their core requests into
  // compatibility ones.
  if (!record.forwardCompatible && record.profile != ProfileCore)
    return;
  // Desktop GL 3.0 and later; the ES rows 12, 14 and 16 never qualify.
  switch (record.versionIndex) {
  case 11: case kRowGl31: case 15: case 17: case 18: case 19: case 20: case 21: case 22:
    break;
  default:
    return;
  }
// entry::Slot supplies the prototype, so each stub has the signature and calling convention of the
// slot it replaces. The slot is overwritten outright, so the real entry points must be in the
// table before this runs.
#define VERSION_STUB(Slot) table.Slot = &InvalidOperationStub<entry::Slot>::call;
#include "core/context/VersionStubSlots.def"
}

void dumpContextVersion(const ContextVersion&) {}

} // namespace qa
