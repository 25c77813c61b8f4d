// Texture targets, texture parameters and sampler parameters on whole
// contexts: the target check of every function kind, the setters' stored
// encodings, errors and stamps, the entry checks that need the context's
// inside (glBegin/glEnd, the default texture of every unit, references of
// the named forms), and the sampler table with its differences from the
// texture path.
#include "../context/CurrentContextFixture.h"

#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/SamplerParameters.h"
#include "core/resources/TextureBinding.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"
#include "core/resources/TextureTargets.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qa {
namespace {

// The two bits a stored parameter leaves in the context's flags word. Tests zero the word before a
// call and compare it for equality afterwards, so a setter that raises one bit more or less fails
// them.
constexpr uint64_t kStateBits = (1ull << 40) | (1ull << 50);
// Raised on top of kStateBits when the texture's imageUnitBindCount is not 0. Tests set that count
// by hand instead of binding an image.
constexpr uint64_t kImageUnitBits = (1ull << 46) | (1ull << 56);
// NaN is unequal to itself, so a stored NaN has to be checked with std::isnan; EXPECT_EQ against
// this constant would fail even when the setter worked.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Reads the word as the bits of a float, not as a number: 0x3F800000 gives 1.0f. The border colour
// is kept as raw words because it may hold floats or integers, so a test must know which form
// wrote it before using this. The memcpy avoids the undefined behaviour of a pointer cast.
float asFloat(uint32_t word) {
  float value;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

// Writes the context's extension flags directly, after the context was made. The change stays for
// the life of that context, so loops that share one context have to put the flags back between
// rows.
void enable(GlContext* ctx, std::initializer_list<ExtensionIndex> extensions) {
  for (ExtensionIndex e : extensions)
    ctx->info.extensions.enabled[e] = 1;
}

// The counterpart of enable, with the same lasting effect. It is needed because a test can't
// assume that an extension it does not name is off in a fresh context.
void disable(GlContext* ctx, std::initializer_list<ExtensionIndex> extensions) {
  for (ExtensionIndex e : extensions)
    ctx->info.extensions.enabled[e] = 0;
}

// ---------------------------------------------------------------------------
// Targets.

struct TargetIndexRow {
  // The target as the application passes it.
  GLenum target;
  // The slot the target maps to. The whole cube map and its six faces share slot 4, so the index
  // alone can't tell them apart; 12 to 21 are the proxies.
  int32_t index;
};

// Every target with its index, as the target table lists them.
constexpr TargetIndexRow kAllTargets[] = {
    {GL_TEXTURE_1D, 0},
    {GL_TEXTURE_2D, 1},
    {GL_TEXTURE_RECTANGLE, 2},
    {GL_TEXTURE_3D, 3},
    {GL_TEXTURE_CUBE_MAP, 4},
    {GL_TEXTURE_CUBE_MAP_POSITIVE_X, 4},
    {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, 4},
    {GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 4},
    {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 4},
    {GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 4},
    {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 4},
    {0x8D65, 5},
    {GL_TEXTURE_1D_ARRAY, 6},
    {GL_TEXTURE_2D_ARRAY, 7},
    {GL_TEXTURE_BUFFER, 8},
    {GL_TEXTURE_2D_MULTISAMPLE, 9},
    {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 10},
    {GL_TEXTURE_CUBE_MAP_ARRAY, 11},
    {GL_PROXY_TEXTURE_1D, 12},
    {GL_PROXY_TEXTURE_2D, 13},
    {GL_PROXY_TEXTURE_RECTANGLE, 14},
    {GL_PROXY_TEXTURE_3D, 15},
    {GL_PROXY_TEXTURE_CUBE_MAP, 16},
    {GL_PROXY_TEXTURE_1D_ARRAY, 17},
    {GL_PROXY_TEXTURE_2D_ARRAY, 18},
    {GL_PROXY_TEXTURE_2D_MULTISAMPLE, 19},
    {GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY, 20},
    {GL_PROXY_TEXTURE_CUBE_MAP_ARRAY, 21},
};

// The accepted indices of each kind, as the kind table states them.
const char* const kKindIndices[kTextureFunctionKindCount] = {
    "0-11",                // 0 bind
    "0 12",                // 1
    "1 2 4 6 13 14 16 17", // 2
    "3 7 11 15 18 21",     // 3
    "0",                   // 4
    "1 2 4 6",             // 5
    "3 7 11",              // 6
    "0 12",                // 7
    "1 4 6 13 16 17",      // 8
    "3 7 11 15 18 21",     // 9
    "0",                   // 10
    "1 4 6",               // 11
    "3 7 11",              // 12
    "0",                   // 13
    "1 2 4 6",             // 14
    "0-7 11",              // 15
    "0-21",                // 16
    "0-7 9 10 11",         // 17
    "0-11",                // 18
    "0-7 9 10 11",         // 19
    "0 12",                // 20
    "1 2 4 6 13 14 16 17", // 21
    "3 7 11 15 18 21",     // 22
    "9 19",                // 23
    "10 20",               // 24
    "0-4 6 7 9 10 11",     // 25
    "1 2 3 4 7 11",        // 26
};

/// Whether a list such as "0-7 9 11" names index.
bool listNames(const std::string& list, int32_t index) {
  // Walks the items between single spaces. With "0-7 9 11" and index 9, the item "0-7" covers 0 to
  // 7 and misses, at moves to 4, and the item "9" gives first = last = 9, which matches.
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find(' ', at);
    // Without a further space the item runs to the end of the list; otherwise its length is end -
    // at, which leaves the space out.
    std::string item = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t dash = item.find('-');
    // Without a dash, dash is npos and the substr takes the whole item. std::stoi throws on an
    // empty or non-numeric item, so a list must not contain double spaces or a space at its end.
    int first = std::stoi(item.substr(0, dash));
    int last = dash == std::string::npos ? first : std::stoi(item.substr(dash + 1));
    if (index >= first && index <= last)
      return true;
    // Has to come before the step below: npos + 1 wraps round to 0, and the loop would start again
    // at the front of the list and never end.
    if (end == std::string::npos)
      break;
    at = end + 1;
  }
  // Reached when no item covers the index, and at once for an empty list.
  return false;
}

// Decides which spelling of slot 4 a kind accepts: GL_TEXTURE_CUBE_MAP for the kinds named here,
// the six faces for the rest. It matters just for kinds whose list contains 4. Kinds 20 and 22 are
// named here but lack slot 4, so they refuse both spellings.
bool kindTakesWholeCubeMap(uint32_t kind) {
  for (uint32_t k : {0u, 17u, 18u, 19u, 20u, 21u, 22u, 25u, 26u})
    if (k == kind)
      return true;
  return false;
}

class TextureTargetsTest : public CurrentContextTest {};

// Every kind against every target, in a context where every target
// exists: the kind's indices, with the cube map itself only for the kinds
// that treat it as one object and the faces only for the others.
TEST_F(TextureTargetsTest, EveryKindAcceptsExactlyItsIndices) {
  // The context must offer all the targets of the table, or a refusal could come from a missing
  // extension instead of from the kind. The enable below covers the targets that hang on one.
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  enable(ctx, {Ext_GL_ARB_texture_rectangle, Ext_GL_OES_EGL_image_external,
               Ext_GL_ARB_texture_storage_multisample, Ext_GL_ARB_texture_cube_map_array});
  // Goes through the full product of kinds and targets. A new kind needs a string in kKindIndices
  // as well: the array is sized by the count, so a forgotten entry is a null pointer, from which
  // no std::string can be made.
  for (uint32_t kind = 0; kind < kTextureFunctionKindCount; ++kind) {
    for (const TargetIndexRow& row : kAllTargets) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " target 0x" << std::hex << row.target);
      // Stays true for targets outside slot 4. For kind 2, whose list has a 4, GL_TEXTURE_CUBE_MAP
      // turns it false and -1 is expected, while the positive X face keeps it true and 4 is
      // expected. For kind 0 it is the other way round.
      bool cubeRule = true;
      if (row.target == GL_TEXTURE_CUBE_MAP)
        cubeRule = kindTakesWholeCubeMap(kind);
      else if (row.index == 4)
        cubeRule = !kindTakesWholeCubeMap(kind);
      // Both conditions must hold: the spelling rule for cube maps and the slot being in the
      // kind's list.
      bool accepted = cubeRule && listNames(kKindIndices[kind], row.index);
      // Returns the slot, or -1 after recording the error given as the last argument. The caller
      // chooses that error, so the test passes one and expects to read the same one back.
      int32_t got = validateTextureTarget(ctx, row.target, kind, GL_INVALID_ENUM);
      EXPECT_EQ(got, accepted ? row.index : -1);
      // Read after every pair, accepted or not. GL keeps the first error until it is read, so an
      // error left over here would be blamed on a later pair.
      EXPECT_EQ(error(ctx), accepted ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_ENUM));
    }
  }
}

// One context, one target and whether that target exists there. The extensions in off are taken
// away after a common set has been switched on, so a row needs to name just what it removes.
struct SupportCase {
  const char* what;
  Request request;
  // Has to list all the extensions that would provide the target on their own. The cube-map array
  // row names three, because any one left on could still make the target exist.
  std::vector<ExtensionIndex> off;
  GLenum target;
  bool supported;
};

// The support column: a target whose condition fails is refused for every
// kind, even the one that takes every index.
TEST_F(TextureTargetsTest, TargetsExistOnlyWhereTheirConditionHolds) {
  // The rows come at a condition from different sides. The rectangle is refused with both of its
  // extensions off but accepted with the EXT one alone. Multisample targets exist in ES 3.1
  // without the extension, yet need it on the desktop.
  const SupportCase cases[] = {
      {"rectangle without its extensions",
       {4, 4, ProfileCompatibility},
       {Ext_GL_ARB_texture_rectangle, Ext_GL_EXT_texture_rectangle},
       GL_PROXY_TEXTURE_RECTANGLE,
       false},
      {"rectangle with the EXT one",
       {4, 4, ProfileCompatibility},
       {Ext_GL_ARB_texture_rectangle},
       GL_TEXTURE_RECTANGLE,
       true},
      {"multisample in ES 3.1 without the extension",
       {3, 1, ProfileGles2},
       {Ext_GL_ARB_texture_storage_multisample},
       GL_TEXTURE_2D_MULTISAMPLE_ARRAY,
       true},
      {"multisample on the desktop without the extension",
       {4, 4, ProfileCompatibility},
       {Ext_GL_ARB_texture_storage_multisample},
       GL_PROXY_TEXTURE_2D_MULTISAMPLE,
       false},
      {"cube-map array without the extensions",
       {4, 4, ProfileCompatibility},
       {Ext_GL_ARB_texture_cube_map_array, Ext_GL_EXT_texture_cube_map_array,
        Ext_GL_OES_texture_cube_map_array},
       GL_TEXTURE_CUBE_MAP_ARRAY,
       false},
      {"external without the extensions",
       {4, 4, ProfileCompatibility},
       {Ext_GL_OES_EGL_image_external, Ext_GL_OES_EGL_image_external_essl3},
       0x8D65,
       false},
  };
  for (const SupportCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A context per row, because the rows ask for different versions and profiles, and because
    // extension flags changed for one row would still be changed in the next.
    GlContext* ctx = make(c.request);
    ASSERT_NE(ctx, nullptr);
    // Comes before the loop that switches extensions off, so the row has the last word. For
    // "rectangle with the EXT one" both rectangle extensions go on here, then the ARB one goes off
    // and the EXT one is left.
    enable(ctx, {Ext_GL_ARB_texture_rectangle, Ext_GL_EXT_texture_rectangle,
                 Ext_GL_ARB_texture_storage_multisample, Ext_GL_ARB_texture_cube_map_array,
                 Ext_GL_OES_EGL_image_external});
    for (ExtensionIndex e : c.off)
      ctx->info.extensions.enabled[e] = 0;
    // None of the rows uses GL_TEXTURE_CUBE_MAP, so the rule about whole cube maps and faces can't
    // be what refuses a target here.
    int32_t got = validateTextureTarget(ctx, c.target, TexFuncGetLevelParameter, GL_INVALID_ENUM);
    // Just the sign is compared; which slot an accepted target gets is settled by the test of the
    // full table.
    EXPECT_EQ(got >= 0, c.supported);
    EXPECT_EQ(error(ctx), c.supported ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_ENUM));
  }
}

// ---------------------------------------------------------------------------
// Texture setters.

enum class Form { F, Fv, I, Iv, Iuiv, X, Xv };

// One setter call on a fresh texture and everything expected of it. Rows are filled by position,
// so a field added in the middle shifts the meaning of every row below.
struct SetterCase {
  const char* what;
  // The slot, not a GLenum. The core setters take it directly, with no target check in front.
  uint32_t targetIndex;
  GLenum pname;
  Form form;
  /// Floats for F and Fv, integer words for the others.
  float floats[4];
  // 64 bits wide so that a row can write -1 as well as 0xFFFFFFFF without a narrowing error in the
  // braces. call() cuts the value down to 32 bits.
  int64_t words[4];
  // GL_NO_ERROR also means that the call is expected to raise kStateBits, except for the priority.
  GLenum error;
  /// Expected change of SamplerParams::stateStamp.
  bool stampRenewed;
  // Runs before the stamp is read and before the flags are zeroed, so what it changes does not
  // count as an effect of the setter.
  void (*prepare)(GlContext* ctx, TextureObject& t);
  // Runs for refused calls too, where it can show that the old value survived, as in "max level
  // -1", which still expects 1000.
  void (*check)(const TextureObject& t);
};

// Sends the row to the core setter of its form. These calls go past the gl entry points, so the
// glBegin/glEnd check and the core-profile rule play no part in the setter table.
void call(GlContext* ctx, TextureObject* t, const SetterCase& c) {
  GLint ints[4];
  GLuint uints[4];
  for (int i = 0; i < 4; ++i) {
    // Keeps the low 32 bits. Both -1 and 0xFFFFFFFF become -1 in ints and 4294967295 in uints, so
    // the form alone decides how the word is read.
    ints[i] = GLint(int32_t(uint32_t(c.words[i])));
    uints[i] = GLuint(uint32_t(c.words[i]));
  }
  // Scalar forms get the first value, vector forms a pointer to all four. The difference is
  // visible: the border colour and the RGBA swizzle are refused by a scalar form because it can't
  // supply four values.
  switch (c.form) {
  case Form::F:
    texParameterfCore(ctx, t, c.targetIndex, c.pname, c.floats[0]);
    break;
  case Form::Fv:
    texParameterfvCore(ctx, t, c.targetIndex, c.pname, c.floats);
    break;
  case Form::I:
    texParameteriCore(ctx, t, c.targetIndex, c.pname, ints[0]);
    break;
  case Form::Iv:
    texParameterivCore(ctx, t, c.targetIndex, c.pname, ints);
    break;
  case Form::Iuiv:
    texParameterIuivCore(ctx, t, c.targetIndex, c.pname, uints);
    break;
  case Form::X:
    texParameterxCore(ctx, t, c.targetIndex, c.pname, ints[0]);
    break;
  case Form::Xv:
    texParameterxvCore(ctx, t, c.targetIndex, c.pname, ints);
    break;
  }
}

// Rows name this instead of a null pointer, because the test calls prepare and check without
// testing them.
void noPreparation(GlContext*, TextureObject&) {}
void noCheck(const TextureObject&) {}

// Sets the fields directly instead of allocating storage. Four levels are 0 to 3, so 3 is the
// highest value that a base or max level can take effect with.
void immutableFourLevels(GlContext*, TextureObject& t) {
  t.immutable = 1;
  t.immutableLevels = 4;
}

// Adds a base of 2, which becomes the lower bound of the max level. The first helper ignores its
// context, hence the nullptr.
void immutableFourLevelsBaseTwo(GlContext*, TextureObject& t) {
  immutableFourLevels(nullptr, t);
  t.baseLevel = 2;
}

// The test switches this extension and the sparse one off before each row's preparation, so a row
// that needs one has to ask for it here.
void enableMapTexture(GlContext* ctx, TextureObject&) { enable(ctx, {Ext_GL_ZAREL_map_texture}); }
void enableSparse(GlContext* ctx, TextureObject&) { enable(ctx, {Ext_GL_ARB_sparse_texture}); }
// The test already has this extension on when the preparation runs; naming it keeps the row
// independent of that default.
void enableSeamless(GlContext* ctx, TextureObject&) {
  enable(ctx, {Ext_GL_ARB_seamless_cubemap_per_texture});
}
// A format with both depth and stencil, so that the stencil mode has a second plane to select. On
// the fresh texture's own format the same mode leaves the plane at 0.
void depthStencilFormat(GlContext*, TextureObject& t) {
  t.format = pixelFormat(PixelFormatRow::Depth24Stencil8);
}
// A fresh texture already has the linear mag filter, encoded as 1. Starting from nearest, encoded
// as 0, makes setting GL_LINEAR a real change that renews the stamp.
void magNearest(GlContext*, TextureObject& t) { t.sampler.magFilter = 0; }

// Slots from the target table above. They must agree with it, because the setters treat rectangle,
// external and multisample textures by slot.
constexpr uint32_t k1D = 0, k2D = 1, kRect = 2, kCube = 4, kExternal = 5, kMs = 9, kMsArray = 10;
// 1.0 in the 16.16 format of the x and xv forms. So 7 * kFixedOne / 2 is 229376, which reads back
// as 3.5.
constexpr int64_t kFixedOne = 65536;

// One row per behaviour of the pname table and the value forms; the
// texture is a fresh one of the row's target in a compatibility context.
// clang-format off
const SetterCase kSetterCases[] = {
    // Multisample targets.
    {"ms refuses the min filter", kMs, GL_TEXTURE_MIN_FILTER, Form::I, {}, {GL_LINEAR},
     GL_INVALID_ENUM, false, noPreparation, noCheck},
    {"ms array refuses the border colour", kMsArray, GL_TEXTURE_BORDER_COLOR, Form::Fv,
     {1, 1, 1, 1}, {}, GL_INVALID_ENUM, false, noPreparation, noCheck},
    {"ms takes the anisotropy", kMs, GL_TEXTURE_MAX_ANISOTROPY, Form::F, {4.0f}, {}, GL_NO_ERROR,
     true, noPreparation, [](const TextureObject& t) { EXPECT_EQ(t.sampler.maxAnisotropy, 4.0f); }},
    {"ms base level above 0", kMs, GL_TEXTURE_BASE_LEVEL, Form::I, {}, {1}, GL_INVALID_OPERATION,
     false, noPreparation, noCheck},
    {"ms base level 0.75 has integer part 0", kMs, GL_TEXTURE_BASE_LEVEL, Form::F, {0.75f}, {},
     GL_NO_ERROR, false, noPreparation, [](const TextureObject& t) { EXPECT_EQ(t.baseLevel, 1); }},
    // Anisotropy.
    {"anisotropy 64 stores 16", k2D, GL_TEXTURE_MAX_ANISOTROPY, Form::I, {}, {64}, GL_NO_ERROR,
     true, noPreparation,
     [](const TextureObject& t) { EXPECT_EQ(t.sampler.maxAnisotropy, 16.0f); }},
    {"anisotropy 0.5", k2D, GL_TEXTURE_MAX_ANISOTROPY, Form::F, {0.5f}, {}, GL_INVALID_VALUE, false,
     noPreparation, [](const TextureObject& t) { EXPECT_EQ(t.sampler.maxAnisotropy, 1.0f); }},
    {"anisotropy NaN", k2D, GL_TEXTURE_MAX_ANISOTROPY, Form::F, {kNaN}, {}, GL_INVALID_VALUE, false,
     noPreparation, noCheck},
    {"anisotropy unchanged keeps the stamp", k2D, GL_TEXTURE_MAX_ANISOTROPY, Form::F, {1.0f}, {},
     GL_NO_ERROR, false, noPreparation, noCheck},
    {"anisotropy 3.5 in fixed point", k2D, GL_TEXTURE_MAX_ANISOTROPY, Form::X, {},
     {7 * kFixedOne / 2}, GL_NO_ERROR, true, noPreparation,
     [](const TextureObject& t) { EXPECT_EQ(t.sampler.maxAnisotropy, 3.5f); }},
    // Levels.
    {"immutable base 7 of 4 levels", k2D, GL_TEXTURE_BASE_LEVEL, Form::I, {}, {7}, GL_NO_ERROR,
     false, immutableFourLevels, [](const TextureObject& t) {
       // The request is kept as passed, even beyond the storage.
       EXPECT_EQ(t.requestedBaseLevel, 7);
       // The value in effect is limited to the last level: 4 levels, so 7 becomes 3.
       EXPECT_EQ(t.baseLevel, 3);
     }},
    {"immutable max 1 under base 2", k2D, GL_TEXTURE_MAX_LEVEL, Form::I, {}, {1}, GL_NO_ERROR,
     false, immutableFourLevelsBaseTwo, [](const TextureObject& t) {
       // The request stays 1 although it lies below the base level.
       EXPECT_EQ(t.requestedMaxLevel, 1);
       // The value in effect is held between the base level and the last level, here 2 and 3, so 1
       // is raised to 2.
       EXPECT_EQ(t.maxLevel, 2);
     }},
    {"immutable max 9 of 4 levels", k2D, GL_TEXTURE_MAX_LEVEL, Form::I, {}, {9}, GL_NO_ERROR, false,
     immutableFourLevels, [](const TextureObject& t) { EXPECT_EQ(t.maxLevel, 3); }},
    {"immutable base 2.5 requested as truncated", k2D, GL_TEXTURE_BASE_LEVEL, Form::F, {2.5f}, {},
     GL_NO_ERROR, false, immutableFourLevels, [](const TextureObject& t) {
       // The request drops the fraction, so 2.5 becomes 2.
       EXPECT_EQ(t.requestedBaseLevel, 2);
       // The value in effect is rounded instead, 2.5 to 3, and 3 is still within the four levels.
       // The two fields therefore differ after one call, and a change to either conversion shows
       // up here.
       EXPECT_EQ(t.baseLevel, 3);
     }},
    {"base level 2.5 rounds to 3", k2D, GL_TEXTURE_BASE_LEVEL, Form::F, {2.5f}, {}, GL_NO_ERROR,
     false, noPreparation, [](const TextureObject& t) { EXPECT_EQ(t.baseLevel, 3); }},
    {"base level 2.49 rounds to 2", k2D, GL_TEXTURE_BASE_LEVEL, Form::Fv, {2.49f}, {}, GL_NO_ERROR,
     false, noPreparation, [](const TextureObject& t) { EXPECT_EQ(t.baseLevel, 2); }},
    {"base level -0.25", k2D, GL_TEXTURE_BASE_LEVEL, Form::F, {-0.25f}, {}, GL_INVALID_VALUE, false,
     noPreparation, [](const TextureObject& t) { EXPECT_EQ(t.baseLevel, 0); }},
    {"max level -1", k2D, GL_TEXTURE_MAX_LEVEL, Form::I, {}, {-1}, GL_INVALID_VALUE, false,
     noPreparation, [](const TextureObject& t) { EXPECT_EQ(t.maxLevel, 1000); }},
    {"base level 2.5 in fixed point", k2D, GL_TEXTURE_BASE_LEVEL, Form::X, {}, {5 * kFixedOne / 2},
     GL_NO_ERROR, false, noPreparation, [](const TextureObject& t) { EXPECT_EQ(t.baseLevel, 3); }},
    {"immutable base in fixed point requests the integer part", k2D, GL_TEXTURE_BASE_LEVEL,
     Form::Xv, {}, {5 * kFixedOne / 2}, GL_NO_ERROR, false, immutableFourLevels,
     [](const TextureObject& t) { EXPECT_EQ(t.requestedBaseLevel, 2); }},
    {"unsigned max level beyond 31 bits", k2D, GL_TEXTURE_MAX_LEVEL, Form::Iuiv, {}, {0xFFFFFFFF},
     GL_NO_ERROR, false, immutableFourLevels, [](const TextureObject& t) {
       // 0xFFFFFFFF is read as a large unsigned number, not as -1, so there is no
       // GL_INVALID_VALUE. It doesn't fit a signed field and is stored as the largest int.
       EXPECT_EQ(t.requestedMaxLevel, 2147483647);
       // The saturated request is then limited to the last of the four levels like any other.
       EXPECT_EQ(t.maxLevel, 3);
     }},
    // Values no integer stands for (mended: no undefined conversion).
    {"base level 1e20 clamps", k2D, GL_TEXTURE_BASE_LEVEL, Form::F, {1e20f}, {}, GL_NO_ERROR, false,
     noPreparation, [](const TextureObject& t) { EXPECT_EQ(t.baseLevel, 2147483647); }},
    {"max level +infinity clamps", k2D, GL_TEXTURE_MAX_LEVEL, Form::Fv, {kInf}, {}, GL_NO_ERROR,
     false, immutableFourLevels, [](const TextureObject& t) {
       // Infinity takes the same way as 1e20: it saturates at the largest int. Minus infinity is
       // refused as a negative level instead.
       EXPECT_EQ(t.requestedMaxLevel, 2147483647);
       EXPECT_EQ(t.maxLevel, 3);
     }},
    {"base level -1e20", k2D, GL_TEXTURE_BASE_LEVEL, Form::F, {-1e20f}, {}, GL_INVALID_VALUE, false,
     noPreparation, noCheck},
    {"max level -infinity", k2D, GL_TEXTURE_MAX_LEVEL, Form::F, {-kInf}, {}, GL_INVALID_VALUE,
     false, noPreparation, noCheck},
    {"base level NaN", k2D, GL_TEXTURE_BASE_LEVEL, Form::F, {kNaN}, {}, GL_INVALID_VALUE, false,
     noPreparation, [](const TextureObject& t) { EXPECT_EQ(t.baseLevel, 0); }},
    {"ms base level NaN", kMs, GL_TEXTURE_BASE_LEVEL, Form::F, {kNaN}, {}, GL_INVALID_VALUE, false,
     noPreparation, noCheck},
    {"mag filter 1e20", k2D, GL_TEXTURE_MAG_FILTER, Form::F, {1e20f}, {}, GL_INVALID_ENUM, false,
     noPreparation, noCheck},
    {"mag filter -infinity", k2D, GL_TEXTURE_MAG_FILTER, Form::Fv, {-kInf}, {}, GL_INVALID_ENUM,
     false, noPreparation, noCheck},
    {"mag filter NaN", k2D, GL_TEXTURE_MAG_FILTER, Form::F, {kNaN}, {}, GL_INVALID_ENUM, false,
     noPreparation, noCheck},
    {"mag filter GL_NEAREST as a float", k2D, GL_TEXTURE_MAG_FILTER, Form::F,
     {float(GL_NEAREST) + 0.75f}, {}, GL_NO_ERROR, true, noPreparation,
     [](const TextureObject& t) { EXPECT_EQ(t.sampler.magFilter, 0u); }},
    {"seamless flag NaN", kCube, GL_TEXTURE_CUBE_MAP_SEAMLESS, Form::F, {kNaN}, {}, GL_INVALID_ENUM,
     false, enableSeamless, noCheck},
    {"memory layout 1e20", k2D, kGlTextureMemoryLayout, Form::F, {1e20f}, {}, GL_INVALID_ENUM,
     false, enableMapTexture, noCheck},
    {"generate mipmap +infinity", k2D, kGlGenerateMipmap, Form::F, {kInf}, {}, GL_INVALID_ENUM,
     false, noPreparation, noCheck},
    {"LOD bias NaN stores a zero fixed-point bias", k2D, GL_TEXTURE_LOD_BIAS, Form::F, {kNaN}, {},
     GL_NO_ERROR, true, noPreparation, [](const TextureObject& t) {
       // The float field takes the NaN as it is; only the derived fixed-point field needs a
       // number.
       EXPECT_TRUE(std::isnan(t.sampler.lodBias));
       // A NaN has no fixed-point value, so 0 is stored, which means no bias.
       EXPECT_EQ(t.sampler.lodBiasFixed, 0u);
     }},
    {"LOD bias 1e20 saturates the fixed-point bias", k2D, GL_TEXTURE_LOD_BIAS, Form::F, {1e20f}, {},
     GL_NO_ERROR, true, noPreparation,
     [](const TextureObject& t) { EXPECT_EQ(t.sampler.lodBiasFixed, 15u * 256u); }},
    {"LOD bias -infinity", k2D, GL_TEXTURE_LOD_BIAS, Form::F, {-kInf}, {}, GL_NO_ERROR, true,
     noPreparation,
     [](const TextureObject& t) { EXPECT_EQ(int32_t(t.sampler.lodBiasFixed), -16 * 256); }},
    {"LOD bias -1.5", k2D, GL_TEXTURE_LOD_BIAS, Form::F, {-1.5f}, {}, GL_NO_ERROR, true,
     noPreparation,
     [](const TextureObject& t) { EXPECT_EQ(int32_t(t.sampler.lodBiasFixed), -384); }},
    // Filters and the switch point.
    {"linear mag over nearest-mipmap-linear min", k2D, GL_TEXTURE_MAG_FILTER, Form::I, {},
     {GL_LINEAR}, GL_NO_ERROR, true, magNearest,
     [](const TextureObject& t) { EXPECT_EQ(t.lodSwitchPoint, 0.5f); }},
    {"nearest mag", k2D, GL_TEXTURE_MAG_FILTER, Form::I, {}, {GL_NEAREST}, GL_NO_ERROR, true,
     noPreparation, [](const TextureObject& t) { EXPECT_EQ(t.lodSwitchPoint, 0.0f); }},
    {"linear-mipmap-linear min", k2D, GL_TEXTURE_MIN_FILTER, Form::I, {}, {GL_LINEAR_MIPMAP_LINEAR},
     GL_NO_ERROR, true, noPreparation, [](const TextureObject& t) {
       // Filters are stored as small codes, not as their GLenum. The rows and tests here show 0
       // for nearest, 1 for linear, 3 for linear-mipmap-nearest, 4 for nearest-mipmap-linear and 5
       // for this one.
       EXPECT_EQ(t.sampler.minFilter, 5u);
       // The point is 0.5 when a linear mag filter meets a min filter such as
       // nearest-mipmap-linear, the fresh state. The new min filter is linear within a level, so
       // the point falls back to 0 and has to be worked out again on a change of either filter.
       EXPECT_EQ(t.lodSwitchPoint, 0.0f);
       // Whether a texture is complete depends on its min filter, since a mipmap filter needs the
       // whole chain of levels. A result cached under the old filter must therefore be dropped.
       EXPECT_EQ(t.completeSamplerStamp, kNoGenerationStamp);
       EXPECT_EQ(t.ownParamsCompleteness, 0);
     }},
    {"unchanged min filter", k2D, GL_TEXTURE_MIN_FILTER, Form::I, {}, {GL_NEAREST_MIPMAP_LINEAR},
     GL_NO_ERROR, false, noPreparation, noCheck},
    {"mipmap min filter on a rectangle", kRect, GL_TEXTURE_MIN_FILTER, Form::I, {},
     {GL_NEAREST_MIPMAP_NEAREST}, GL_INVALID_ENUM, false, noPreparation, noCheck},
    {"mipmap min filter on external", kExternal, GL_TEXTURE_MIN_FILTER, Form::I, {},
     {GL_LINEAR_MIPMAP_NEAREST}, GL_INVALID_ENUM, false, noPreparation, noCheck},
    {"unknown filter", k2D, GL_TEXTURE_MAG_FILTER, Form::I, {}, {GL_LINEAR_MIPMAP_LINEAR},
     GL_INVALID_ENUM, false, noPreparation, noCheck},
    // Wraps.
    {"repeat on a rectangle", kRect, GL_TEXTURE_WRAP_T, Form::I, {}, {GL_REPEAT}, GL_INVALID_ENUM,
     false, noPreparation, noCheck},
    {"clamp on external S", kExternal, GL_TEXTURE_WRAP_S, Form::I, {}, {kGlClamp}, GL_INVALID_ENUM,
     false, noPreparation, noCheck},
    {"clamp on external R", kExternal, GL_TEXTURE_WRAP_R, Form::I, {}, {kGlClamp}, GL_NO_ERROR,
     true, noPreparation, [](const TextureObject& t) { EXPECT_EQ(t.sampler.wrapR, 0u); }},
    {"mirror clamp to edge", k2D, GL_TEXTURE_WRAP_S, Form::I, {}, {GL_MIRROR_CLAMP_TO_EDGE},
     GL_NO_ERROR, true, noPreparation,
     [](const TextureObject& t) { EXPECT_EQ(t.sampler.wrapS, 5u); }},
    {"unchanged wrap", k2D, GL_TEXTURE_WRAP_S, Form::I, {}, {GL_REPEAT}, GL_NO_ERROR, false,
     noPreparation, noCheck},
    // Border colour.
    {"integer border converts", k2D, GL_TEXTURE_BORDER_COLOR, Form::Iv, {},
     {INT32_MIN, INT32_MAX, 0, 1073741824}, GL_NO_ERROR, true, noPreparation,
     [](const TextureObject& t) {
       // The iv form normalises by 2147483647. INT32_MIN lies just beyond -1 after the division
       // and comes out as exactly -1.
       EXPECT_EQ(asFloat(t.sampler.borderColor[0]), -1.0f);
       EXPECT_EQ(asFloat(t.sampler.borderColor[1]), 1.0f);
       EXPECT_EQ(asFloat(t.sampler.borderColor[2]), 0.0f);
       // The quotient is a hair above 0.5 as a double and rounds to 0.5f. Writing it as a division
       // keeps the divisor 2147483647 visible in the test.
       EXPECT_EQ(asFloat(t.sampler.borderColor[3]), float(1073741824.0 / 2147483647.0));
     }},
    {"fixed border divides", k2D, GL_TEXTURE_BORDER_COLOR, Form::Xv, {},
     {kFixedOne, kFixedOne / 4, -kFixedOne, 0}, GL_NO_ERROR, true, noPreparation,
     [](const TextureObject& t) {
       // Fixed-point colours are divided by 65536, not normalised like integers: 16384 / 65536 is
       // 0.25.
       EXPECT_EQ(asFloat(t.sampler.borderColor[1]), 0.25f);
       EXPECT_EQ(asFloat(t.sampler.borderColor[2]), -1.0f);
     }},
    {"scalar border", k2D, GL_TEXTURE_BORDER_COLOR, Form::F, {1.0f}, {}, GL_INVALID_ENUM, false,
     noPreparation, noCheck},
    // Comparison, LOD, sRGB, priority.
    {"compare func", k2D, GL_TEXTURE_COMPARE_FUNC, Form::I, {}, {GL_GEQUAL}, GL_NO_ERROR, true,
     noPreparation, [](const TextureObject& t) { EXPECT_EQ(t.sampler.compareFunc, 6u); }},
    {"compare mode", k2D, GL_TEXTURE_COMPARE_MODE, Form::I, {}, {GL_COMPARE_REF_TO_TEXTURE},
     GL_NO_ERROR, true, noPreparation, [](const TextureObject& t) {
       // The compare mode is stored as the GLenum itself, unlike the compare function in the row
       // above, which is stored as its distance from GL_NEVER: GL_GEQUAL gives 6.
       EXPECT_EQ(t.sampler.compareMode, GLenum(GL_COMPARE_REF_TO_TEXTURE));
     }},
    {"min LOD in fixed point", k2D, GL_TEXTURE_MIN_LOD, Form::Xv, {}, {3 * kFixedOne / 2},
     GL_NO_ERROR, true, noPreparation,
     [](const TextureObject& t) { EXPECT_EQ(t.sampler.minLod, 1.5f); }},
    {"min LOD NaN renews", k2D, GL_TEXTURE_MIN_LOD, Form::F, {kNaN}, {}, GL_NO_ERROR, true,
     noPreparation, noCheck},
    {"sRGB skip decode keeps the stamp", k2D, GL_TEXTURE_SRGB_DECODE_EXT, Form::I, {},
     {GL_SKIP_DECODE_EXT}, GL_NO_ERROR, false, noPreparation,
     [](const TextureObject& t) { EXPECT_EQ(t.sampler.srgbDecode, 0); }},
    {"priority clamps", k2D, kGlTexturePriority, Form::F, {2.5f}, {}, GL_NO_ERROR, false,
     noPreparation, [](const TextureObject& t) { EXPECT_EQ(t.priority, 1.0f); }},
    {"depth texture mode", k2D, kGlDepthTextureMode, Form::I, {}, {kGlIntensity}, GL_NO_ERROR,
     false, noPreparation, [](const TextureObject& t) { EXPECT_EQ(t.depthTextureModeIndex, 3); }},
    {"seamless needs its extension", kCube, GL_TEXTURE_CUBE_MAP_SEAMLESS, Form::I, {}, {1},
     GL_INVALID_ENUM, false, [](GlContext* ctx, TextureObject&) {
       // The test has just switched the extension on for this row, so the preparation has to take
       // it away again.
       disable(ctx, {Ext_GL_ARB_seamless_cubemap_per_texture});
     }, noCheck},
    {"seamless in fixed point is the integer part", kCube, GL_TEXTURE_CUBE_MAP_SEAMLESS, Form::X,
     {}, {kFixedOne / 2}, GL_NO_ERROR, false, enableSeamless,
     [](const TextureObject& t) { EXPECT_EQ(t.sampler.cubeMapSeamless, 0); }},
    // Crop rectangle, layout.
    {"crop rectangle outside ES 1 with the map extension", k2D, kGlTextureCropRectOes, Form::Iv, {},
     {1, 2, 3, 4}, GL_INVALID_ENUM, false, enableMapTexture,
     [](const TextureObject& t) { EXPECT_EQ(t.cropRect[0], 0); }},
    {"memory layout 2", k2D, kGlTextureMemoryLayout, Form::I, {}, {2}, GL_NO_ERROR, false,
     enableMapTexture, [](const TextureObject& t) { EXPECT_EQ(t.memoryLayout, 2); }},
    {"memory layout -1 is a huge unsigned", k2D, kGlTextureMemoryLayout, Form::I, {}, {-1},
     GL_INVALID_ENUM, false, enableMapTexture, noCheck},
    {"memory layout without the extension", k2D, kGlTextureMemoryLayout, Form::I, {}, {1},
     GL_INVALID_ENUM, false, noPreparation, noCheck},
    // Swizzles.
    {"swizzle RGBA with one bad value", k2D, GL_TEXTURE_SWIZZLE_RGBA, Form::Iv, {},
     {GL_ONE, GL_ZERO, GL_RED, GL_RGBA}, GL_INVALID_ENUM, false, noPreparation,
     [](const TextureObject& t) {
       // The first three values are valid on their own, yet the defaults are still there: all four
       // are checked before any is written.
       EXPECT_EQ(t.swizzle[0], GLenum(GL_RED));
       EXPECT_EQ(t.swizzle[1], GLenum(GL_GREEN));
       EXPECT_EQ(t.swizzle[2], GLenum(GL_BLUE));
     }},
    {"swizzle RGBA in fixed point", k2D, GL_TEXTURE_SWIZZLE_RGBA, Form::Xv, {},
     {GL_ALPHA * kFixedOne, GL_BLUE* kFixedOne, GL_ONE* kFixedOne, GL_ZERO}, GL_NO_ERROR, false,
     noPreparation, [](const TextureObject& t) {
       // Each word is brought back to its integer part before it is compared with the swizzle
       // names, so GL_ALPHA * 65536 is read as GL_ALPHA.
       EXPECT_EQ(t.swizzle[0], GLenum(GL_ALPHA));
       // GL_ZERO is 0 and needs no scaling to stand for itself in fixed point.
       EXPECT_EQ(t.swizzle[3], GLenum(GL_ZERO));
     }},
    {"swizzle G", k2D, GL_TEXTURE_SWIZZLE_G, Form::I, {}, {GL_ONE}, GL_NO_ERROR, false,
     noPreparation, [](const TextureObject& t) { EXPECT_EQ(t.swizzle[1], GLenum(GL_ONE)); }},
    {"scalar swizzle RGBA", k2D, GL_TEXTURE_SWIZZLE_RGBA, Form::I, {}, {GL_RED}, GL_INVALID_ENUM,
     false, noPreparation, noCheck},
    // Depth-stencil mode.
    {"stencil mode of a depth-stencil format", k2D, GL_DEPTH_STENCIL_TEXTURE_MODE, Form::X, {},
     {GL_STENCIL_INDEX * kFixedOne}, GL_NO_ERROR, false, depthStencilFormat,
     [](const TextureObject& t) {
       // Three results of one call are checked: the mode as passed, the plane derived from it and
       // the format, and the plane that sampling then picks.
       EXPECT_EQ(t.depthStencilMode, GLenum(GL_STENCIL_INDEX));
       EXPECT_EQ(t.depthStencilPlane, 1);
       EXPECT_EQ(t.selectedDepthStencilPlane(), 1);
     }},
    {"stencil mode of a colour format", k2D, GL_DEPTH_STENCIL_TEXTURE_MODE, Form::I, {},
     {GL_STENCIL_INDEX}, GL_NO_ERROR, false, noPreparation,
     [](const TextureObject& t) { EXPECT_EQ(t.depthStencilPlane, 0); }},
    // Byte flags and sparse.
    {"generate mipmap fixed takes the low byte", k2D, kGlGenerateMipmap, Form::X, {}, {0x10001},
     GL_NO_ERROR, false, noPreparation,
     [](const TextureObject& t) { EXPECT_EQ(t.generateMipmap, 1); }},
    {"generate mipmap on external", kExternal, kGlGenerateMipmap, Form::I, {}, {1}, GL_INVALID_ENUM,
     false, noPreparation, noCheck},
    {"sparse fixed takes the low byte", k2D, GL_TEXTURE_SPARSE_ARB, Form::Xv, {}, {0x100},
     GL_NO_ERROR, false, [](GlContext* ctx, TextureObject& t) {
       // The extension has to be on, or the name would be refused before the value is looked at.
       enableSparse(ctx, t);
       // Starting from 1 makes the store visible. 0x100 has a low byte of 0 and so clears the
       // flag, whereas a plain test for non-zero would have left it set.
       t.sparse = 1;
     }, [](const TextureObject& t) { EXPECT_EQ(t.sparse, 0); }},
    {"sparse 1D", k1D, GL_TEXTURE_SPARSE_ARB, Form::I, {}, {1}, GL_INVALID_VALUE, false,
     enableSparse, noCheck},
    {"sparse immutable", k2D, GL_TEXTURE_SPARSE_ARB, Form::I, {}, {1}, GL_INVALID_OPERATION, false,
     [](GlContext* ctx, TextureObject& t) {
       // With the extension on, the name is accepted and the refusal can only concern the texture.
       enableSparse(ctx, t);
       // Immutable storage can't change to sparse any more, hence GL_INVALID_OPERATION instead of
       // the GL_INVALID_ENUM of a missing extension.
       t.immutable = 1;
     }, noCheck},
    {"page-size index -1", k2D, GL_VIRTUAL_PAGE_SIZE_INDEX_ARB, Form::I, {}, {-1}, GL_INVALID_VALUE,
     false, enableSparse, noCheck},
    {"page-size index without the extension", k2D, GL_VIRTUAL_PAGE_SIZE_INDEX_ARB, Form::I, {}, {1},
     GL_INVALID_ENUM, false,
     [](GlContext* ctx, TextureObject&) { disable(ctx, {Ext_GL_ARB_sparse_texture}); }, noCheck},
    {"parameter 0x950F", k2D, kGlTextureParameter950F, Form::F, {0.5f}, {}, GL_NO_ERROR, false,
     noPreparation, [](const TextureObject& t) { EXPECT_EQ(t.sampler.parameter950F, 0); }},
    {"unknown name", k2D, GL_TEXTURE_WIDTH, Form::I, {}, {1}, GL_INVALID_ENUM, false, noPreparation,
     noCheck},
};
// clang-format on

class TextureSetterTest : public CurrentContextTest {
protected:
  /// A texture of a target index made for a fresh name.
  TextureObject* texture(GlContext* ctx, uint32_t targetIndex) {
    // Names count up and are not used twice, so each call yields a texture with default state and
    // no row sees what an earlier one stored.
    TextureObject* t = createTextureForName(ctx, targetIndex, ++lastName);
    if (t)
      t->releaseTextureReference(ctx);
    // The pointer stays usable after the release because the name table keeps a reference of its
    // own. It is null if the creation failed, and callers assert on that.
    return t;
  }
  // The first name handed out is 101. The fixture is built anew for each test, so the count starts
  // over with it.
  uint32_t lastName = 100;
};

TEST_F(TextureSetterTest, EveryRowStoresItsEncodingOrRecordsItsError) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  enable(ctx, {Ext_GL_OES_EGL_image_external});
  for (const SetterCase& c : kSetterCases) {
    SCOPED_TRACE(c.what);
    TextureObject* t = texture(ctx, c.targetIndex);
    ASSERT_NE(t, nullptr);
    // This line and the next put the shared context back to one baseline, since an earlier
    // preparation may have switched an extension on or off. They have to run before prepare, which
    // may change the flags again for its own row.
    enable(ctx, {Ext_GL_ARB_seamless_cubemap_per_texture});
    disable(ctx, {Ext_GL_ZAREL_map_texture, Ext_GL_ARB_sparse_texture});
    c.prepare(ctx, *t);
    // Taken after the preparation and right before the call, so a difference below comes from the
    // setter alone.
    uint32_t stamp = t->sampler.stateStamp;
    // Clears all the bits, including those left by making the texture, so that the flags can be
    // compared for equality.
    ctx->flags = 0;
    call(ctx, t, c);
    EXPECT_EQ(error(ctx), c.error);
    // Compared in both directions: a change that keeps the stamp is as wrong as a repeated value
    // that renews it.
    EXPECT_EQ(t->sampler.stateStamp != stamp, c.stampRenewed);
    // A successful call marks the state even if the value was already there, as in "unchanged min
    // filter", where the stamp stays but the bits are raised. The priority raises none, and a
    // refused value leaves the flags at 0.
    bool dirty = c.error == GL_NO_ERROR && c.pname != kGlTexturePriority;
    EXPECT_EQ(ctx->flags, dirty ? kStateBits : 0u);
    c.check(*t);
  }
}

// The crop rectangle exists in ES 1 contexts only.
TEST_F(TextureSetterTest, CropRectangleInAnEs1Context) {
  GlContext* ctx = make({1, 1, ProfileGles1});
  ASSERT_NE(ctx, nullptr);
  TextureObject* t = texture(ctx, k2D);
  ASSERT_NE(t, nullptr);
  // The first two show that floats are cut towards zero, 1.5 to 1 and -2.5 to -2. The last two
  // have no int and saturate at either end.
  const GLfloat rect[4] = {1.5f, -2.5f, 1e20f, -kInf};
  texParameterfvCore(ctx, t, k2D, kGlTextureCropRectOes, rect);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(t->cropRect[0], 1);
  EXPECT_EQ(t->cropRect[1], -2);
  EXPECT_EQ(t->cropRect[2], 2147483647);
  // Spells the smallest int. 2147483648 doesn't fit an int, so the negative literal can't be
  // written directly.
  EXPECT_EQ(t->cropRect[3], -2147483647 - 1);
  // A scalar form carries one value and the rectangle needs four, so the name is refused even in
  // ES 1.
  texParameterfCore(ctx, t, k2D, kGlTextureCropRectOes, 1.0f);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_ENUM));
  // A NaN has no integer: nothing is stored.
  const GLfloat nan[4] = {7.0f, kNaN, 7.0f, 7.0f};
  // The NaN is the second value, after a valid 7.0. That cropRect[0] is still 1 below shows that
  // all four are converted before the first is written.
  texParameterfvCore(ctx, t, k2D, kGlTextureCropRectOes, nan);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(t->cropRect[0], 1);
}

// Stamps move only on a change of the stored value; a NaN always counts as
// one, the border colour always renews.
TEST_F(TextureSetterTest, RepeatedValuesRenewTheStampOnce) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  TextureObject* t = texture(ctx, k2D);
  ASSERT_NE(t, nullptr);
  // One float store and whether it should move the stamp.
  struct Step {
    GLenum pname;
    float value;
    bool renews;
  };
  // The order matters, since each value is compared with the one stored by an earlier step. The
  // second NaN renews because NaN is unequal to itself. -0.0 replaces the default max LOD and
  // renews, but 0.0 after it does not, as the two zeros compare equal.
  const Step steps[] = {
      {GL_TEXTURE_MIN_LOD, 2.0f, true},  {GL_TEXTURE_MIN_LOD, 2.0f, false},
      {GL_TEXTURE_MIN_LOD, kNaN, true},  {GL_TEXTURE_MIN_LOD, kNaN, true},
      {GL_TEXTURE_LOD_BIAS, 1.0f, true}, {GL_TEXTURE_LOD_BIAS, 1.0f, false},
      {GL_TEXTURE_MAX_LOD, -0.0f, true}, {GL_TEXTURE_MAX_LOD, 0.0f, false},
  };
  for (const Step& step : steps) {
    uint32_t stamp = t->sampler.stateStamp;
    texParameterfCore(ctx, t, k2D, step.pname, step.value);
    EXPECT_EQ(t->sampler.stateStamp != stamp, step.renews) << step.pname << " " << step.value;
  }
  // Already the colour of a fresh texture, so even the first pass stores no new value, and the
  // stamp moves all the same.
  const GLfloat colour[4] = {0, 0, 0, 0};
  for (int i = 0; i < 2; ++i) {
    uint32_t stamp = t->sampler.stateStamp;
    texParameterfvCore(ctx, t, k2D, GL_TEXTURE_BORDER_COLOR, colour);
    EXPECT_NE(t->sampler.stateStamp, stamp);
  }
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

// Flag 2 drops the surface state and reaches the image units of a texture
// bound to one; flag 1 forgets the completeness cache.
TEST_F(TextureSetterTest, InvalidationFlags) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  TextureObject* t = texture(ctx, k2D);
  ASSERT_NE(t, nullptr);
  // Gives every cached field a value that differs from its cleared one. A field that should be
  // dropped and a field that should be kept can then both be told from the result.
  auto dirtyAll = [t] {
    t->surfaceStateValid = 1;
    t->completeSamplerStamp = 5;
    t->incompleteSamplerStamp = 6;
    t->ownParamsCompleteness = 2;
    t->incomplete = 1;
  };
  dirtyAll();
  // Any count above 0 will do; it adds the image-unit bits to the two state bits.
  t->imageUnitBindCount = 1;
  ctx->flags = 0;
  t->invalidateState(ctx, kInvalidateHardwareState);
  EXPECT_EQ(ctx->flags, kStateBits | kImageUnitBits);
  EXPECT_EQ(t->surfaceStateValid, 0u);
  // The completeness cache is not touched by this flag.
  EXPECT_EQ(t->completeSamplerStamp, 5u);

  dirtyAll();
  // With no image unit holding the texture, the image-unit bits must stay away.
  t->imageUnitBindCount = 0;
  ctx->flags = 0;
  t->invalidateState(ctx, kInvalidateCompleteness);
  // The state bits are raised for either flag, so they say nothing about which cache was dropped.
  EXPECT_EQ(ctx->flags, kStateBits);
  // The reverse of the first half: the surface state survives while all the completeness fields
  // are reset.
  EXPECT_EQ(t->surfaceStateValid, 1u);
  EXPECT_EQ(t->completeSamplerStamp, kNoGenerationStamp);
  EXPECT_EQ(t->incompleteSamplerStamp, kNoGenerationStamp);
  EXPECT_EQ(t->ownParamsCompleteness, 0);
  EXPECT_EQ(t->incomplete, 0);
}

// The plane a texture samples: one allocation has no planes to choose
// from; a stencil-only format samples stencil whatever the mode.
TEST_F(TextureSetterTest, SelectedPlane) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  TextureObject* t = texture(ctx, k2D);
  ASSERT_NE(t, nullptr);
  // With both planes present, the choice follows depthStencilPlane: 1 selects stencil and 0
  // selects depth.
  t->format = pixelFormat(PixelFormatRow::Depth24Stencil8);
  t->depthStencilPlane = 1;
  EXPECT_EQ(t->selectedDepthStencilPlane(), 1);
  t->depthStencilPlane = 0;
  EXPECT_EQ(t->selectedDepthStencilPlane(), 0);
  t->format = pixelFormat(PixelFormatRow::StencilIndex8);
  // depthStencilPlane is still 0 here, so the answer 1 comes from the format alone.
  EXPECT_EQ(t->selectedDepthStencilPlane(), 1);
  // Set to 1 so that the 0 expected below can come neither from this field nor from the
  // stencil-only format, both of which call for 1.
  t->depthStencilPlane = 1;
  // The selection just needs the storage to hold a non-null resource, so the address of a small
  // aligned buffer is enough. No GpuResource lives there, and nothing may use it as one.
  alignas(8) static uint8_t resourceStandIn[8];
  t->storage->resource = reinterpret_cast<GpuResource*>(resourceStandIn);
  EXPECT_EQ(t->selectedDepthStencilPlane(), 0);
  // Taken out before the test ends, so that tearing down the texture doesn't try to free a buffer
  // that is no GpuResource.
  t->storage->resource = nullptr;
  // Puts back a neutral format, so that the texture isn't torn down as a stencil texture without
  // matching storage.
  t->format = placeholderPixelFormat;
}

// The integer border colour: signed normalised, -1 at the bottom.
TEST(ConvertIntBorderColorTest, SignedNormalised) {
  // Covers both ends, zero and a value in between. The divisor is 2147483647, so INT32_MAX is
  // exactly 1, while INT32_MIN has to be held at -1.
  const int32_t in[4] = {INT32_MIN, INT32_MAX, -1073741824, 0};
  float out[4];
  convertIntBorderColor(out, in);
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_EQ(out[1], 1.0f);
  EXPECT_EQ(out[2], float(-1073741824.0 / 2147483647.0));
  EXPECT_EQ(out[3], 0.0f);
}

TEST(ClampLodToFixedPointTest, EightPointEight) {
  // The result is the LOD times 256, cut towards zero: 0.5 gives 128, and 1/512 gives half a step
  // and so 0 from either side. The range is -16 to 15, so -16.5 becomes -4096 and 15.999 becomes
  // 15 * 256 = 3840, not 4095. NaN gives 0.
  const struct {
    float lod;
    int32_t fixed;
  } cases[] = {{0.5f, 128},     {-0.5f, -128},    {-16.5f, -4096}, {15.999f, 3840},
               {1.0f / 512, 0}, {-1.0f / 512, 0}, {kNaN, 0},       {kInf, 3840}};
  for (const auto& c : cases)
    EXPECT_EQ(clampLodToFixedPoint(c.lod), c.fixed) << c.lod;
}

// ---------------------------------------------------------------------------
// Entry points.

class TextureParameterEntryTest : public CurrentContextTest {};

TEST_F(TextureParameterEntryTest, InsideBeginEndStoresNothing) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  // In a fresh context the active unit has this default texture bound, so glTexParameteri on
  // GL_TEXTURE_2D reaches it without a glBindTexture.
  TextureObject* t = ctx->texture.defaultTexture[k2D];
  // Sets the bit by hand instead of calling glBegin, so just the check itself is under test.
  ctx->flags |= kContextFlagInsideBeginEnd;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION));
  // 4 is the code of the default nearest-mipmap-linear filter: the call was refused before it
  // stored anything.
  EXPECT_EQ(t->sampler.minFilter, 4u);
  ctx->flags &= ~kContextFlagInsideBeginEnd;
  // Pending vertices are drawn first, then the value is stored.
  ctx->flags |= kContextFlagPendingVertices;
  // Vertices already collected must be drawn with the old filter. That the pending bit is gone
  // afterwards shows that they were flushed by this call.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->flags & kContextFlagPendingVertices, 0u);
  EXPECT_EQ(t->sampler.minFilter, 1u);
}

TEST_F(TextureParameterEntryTest, FindingTheTexture) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  // Name 0: the default texture, which every unit shares.
  glTextureParameteriEXT(0, GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  // The first unit, one in between and the last one. Slot 3 is GL_TEXTURE_3D, so one call without
  // a bind has reached the texture that all three share.
  for (uint32_t unit : {0u, 7u, 191u})
    EXPECT_EQ(ctx->texture.textureUnits[unit].boundTexture[3]->sampler.magFilter, 0u) << unit;

  // A name without an object gets one of the target; the call keeps no
  // reference.
  glTextureParameteriEXT(40, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  // findObject adds no reference; the pointer is borrowed from the table, and the counts checked
  // below rely on that.
  auto* named = static_cast<TextureObject*>(findObject(ctx->textureTable, 40));
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->targetIndex, k2D);
  EXPECT_EQ(named->sampler.magFilter, 0u);
  // The one reference left is the table's. A second one would mean that the entry point kept its
  // own.
  EXPECT_EQ(named->refCount.load(), 1);
  // Another target's name.
  glTextureParameteriEXT(40, GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // The name already belongs to a 2D texture. The count is checked again because this path leaves
  // by the error and still has to give back what the look-up took.
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(named->refCount.load(), 1);

  // A unit: the last one, then one past it, checked before the target.
  glMultiTexParameteriEXT(GL_TEXTURE0 + 191, GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  // Slot 0 is the 1D target, and 2 is the code for GL_CLAMP_TO_EDGE.
  EXPECT_EQ(ctx->texture.textureUnits[191].boundTexture[0]->sampler.wrapS, 2u);
  // GL_TEXTURE is no valid target either. GL_INVALID_OPERATION instead of GL_INVALID_ENUM proves
  // that the unit is looked at first.
  glMultiTexParameteriEXT(GL_TEXTURE0 + 192, GL_TEXTURE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION));
  // A name just below GL_TEXTURE0 must be refused like one past the end, not taken as a unit
  // number.
  glMultiTexParameteriEXT(GL_TEXTURE0 - 1, GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION));

  // The active unit.
  ctx->texture.activeTextureUnit = 5;
  // Binds to unit 5, the active one. The parameter set next must reach texture 40 through that
  // unit.
  glBindTexture(GL_TEXTURE_2D, 40);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, 3.0f);
  EXPECT_EQ(named->sampler.minLod, 3.0f);
  // -1000 is the initial min LOD, so the default texture of the same target was left alone.
  EXPECT_EQ(ctx->texture.defaultTexture[k2D]->sampler.minLod, -1000.0f);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

// The named forms give back the reference their look-up took once the
// setter is done (the two-thread driver test shows why it is kept that
// long).
TEST_F(TextureParameterEntryTest, NamedFormsGiveBackTheirReference) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  auto* t = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
  ASSERT_NE(t, nullptr);
  // One reference from the name table and one from the binding.
  EXPECT_EQ(t->refCount.load(), 2);
  glTextureParameterfEXT(name, GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, 4.0f);
  // Back to 2: the look-up held a third during the call. One more here would keep the texture
  // alive after its deletion, one fewer would free it while it is still bound.
  EXPECT_EQ(t->refCount.load(), 2);
  EXPECT_EQ(t->sampler.maxLod, 4.0f);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Unbinding gives up the binding's reference and leaves the table's.
  EXPECT_EQ(t->refCount.load(), 1);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

// One entry-point call and the error it records in a core profile. In a compatibility profile the
// same call has to succeed, so a row must be valid there.
struct CoreRuleCase {
  const char* what;
  // Takes no context: the call acts on the current one, which the test has just made.
  void (*call)();
  GLenum coreError;
};

// The core-profile rule on each form: the refused names and GL_CLAMP as
// the first value after the form's conversion.
// clang-format off
const CoreRuleCase kCoreRuleCases[] = {
    {"f MAX_LOD 10496.0", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, 10496.0f); },
     GL_INVALID_ENUM},
    {"f MAX_LOD 10496.9 truncates to GL_CLAMP",
     [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, 10496.9f); }, GL_INVALID_ENUM},
    {"f MAX_LOD NaN", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, kNaN); },
     GL_NO_ERROR},
    {"f MAX_LOD 10497.0", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, 10497.0f); },
     GL_NO_ERROR},
    {"iv wrap GL_CLAMP", [] {
       // GL_CLAMP is 10496, the same number as in the float rows above. The rule compares the
       // first value, whatever the name.
       const GLint v[1] = {GLint(kGlClamp)};
       glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, v);
     }, GL_INVALID_ENUM},
    {"i priority", [] { glTexParameteri(GL_TEXTURE_2D, kGlTexturePriority, 1); }, GL_INVALID_ENUM},
    {"i generate mipmap", [] { glTexParameteri(GL_TEXTURE_2D, kGlGenerateMipmap, 0); },
     GL_INVALID_ENUM},
    {"i depth texture mode", [] { glTexParameteri(GL_TEXTURE_2D, kGlDepthTextureMode, GL_RED); },
     GL_INVALID_ENUM},
    {"Iuiv wrap GL_CLAMP", [] {
       // The unsigned form goes through the same comparison as iv.
       const GLuint v[1] = {kGlClamp};
       glTexParameterIuiv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, v);
     }, GL_INVALID_ENUM},
    {"Iiv border colour skips the rule", [] {
       // The first component equals GL_CLAMP as a number, but here it is a colour, so the
       // comparison must not be applied to it.
       const GLint v[4] = {GLint(kGlClamp), 0, 0, 0};
       glTexParameterIiv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, v);
     }, GL_NO_ERROR},
    {"xv compares the raw word", [] {
       // As a fixed-point LOD this word means about 0.16, and it is still refused: the comparison
       // sees the word before the conversion. The last row is the reverse, where 10496.0 in fixed
       // point passes because its word is 10496 << 16.
       const GLfixed v[1] = {GLfixed(kGlClamp)};
       glTexParameterxv(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, v);
     }, GL_INVALID_ENUM},
    {"x compares the raw word",
     [] { glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, GLfixed(kGlClamp)); },
     GL_INVALID_ENUM},
    {"x whose integer part is GL_CLAMP",
     [] { glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, GLfixed(kGlClamp << 16)); },
     GL_NO_ERROR},
};
// clang-format on

TEST_F(TextureParameterEntryTest, CoreProfileRule) {
  // The same rows run in both profiles, which shows that the refusals come from the profile and
  // not from the values.
  for (int32_t profile : {ProfileCore, ProfileCompatibility}) {
    GlContext* ctx = make({4, 4, profile});
    ASSERT_NE(ctx, nullptr);
    for (const CoreRuleCase& c : kCoreRuleCases) {
      SCOPED_TRACE(testing::Message() << c.what << " profile " << profile);
      c.call();
      EXPECT_EQ(error(ctx), profile == ProfileCore ? c.coreError : GLenum(GL_NO_ERROR));
    }
    // The two refused values stored nothing, and the NaN that was accepted has been replaced by
    // 10497.0, the last max LOD in the table.
    if (profile == ProfileCore) {
      EXPECT_EQ(ctx->texture.defaultTexture[k2D]->sampler.maxLod, 10497.0f);
    }
  }
}

// The integer forms store the border colour as passed and mark the image
// units of a texture bound to one, whatever the setter's outcome otherwise.
TEST_F(TextureParameterEntryTest, IntegerFormsAndTheirDirtyBits) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  // The last part of the test needs the multisample target to exist. Otherwise its GL_INVALID_ENUM
  // could come from the target instead of from the name.
  enable(ctx, {Ext_GL_ARB_texture_storage_multisample});
  TextureObject* t = ctx->texture.defaultTexture[k2D];
  // Makes the texture count as bound to an image unit, so that the extra bits can be seen without
  // a real binding.
  t->imageUnitBindCount = 1;
  const GLint colour[4] = {INT32_MIN, -1, 7, INT32_MAX};
  // Read before the call, as a border colour has to renew the stamp even when it repeats the old
  // one.
  uint32_t stamp = t->sampler.stateStamp;
  ctx->flags = 0;
  glTexParameterIiv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, colour);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  // Words are compared, not floats: -1 is expected as 0xFFFFFFFF, where the iv form would have
  // stored a normalised float.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(t->sampler.borderColor[i], uint32_t(colour[i]));
  EXPECT_NE(t->sampler.stateStamp, stamp);
  EXPECT_EQ(ctx->flags, kStateBits | kImageUnitBits);

  // A refused value still marks the state.
  ctx->flags = 0;
  const GLuint bad[1] = {GL_RGBA};
  // GL_RGBA is no filter, so the setter refuses the value, but the integer form has marked the
  // state anyway. The float and plain integer setters leave the flags at 0 on an error.
  glTexParameterIuiv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, bad);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(ctx->flags, kStateBits | kImageUnitBits);
  // Takes the invented binding away again, so the count matches the image units, none of which
  // holds this texture.
  t->imageUnitBindCount = 0;

  // Multisample targets have no border colour.
  ctx->flags = 0;
  glTexParameterIuiv(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BORDER_COLOR, bad);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_ENUM));
  // Here even the integer form marks nothing: the name is refused for the target before the point
  // where the bits are raised, unlike the bad filter above.
  EXPECT_EQ(ctx->flags, 0u);
}

// ---------------------------------------------------------------------------
// Samplers.

class SamplerParameterTest : public CurrentContextTest {
protected:
  // Makes a sampler and returns the object with its name in the out parameter. glGenSamplers
  // creates the object at once, so no bind is needed before the look-up. The pointer is borrowed
  // from the table and must not be used after the name is deleted.
  SamplerObject* newSampler(GlContext* ctx, GLuint& name) {
    glGenSamplers(1, &name);
    return static_cast<SamplerObject*>(findObject(ctx->samplerTable, name));
  }
};

// Differs from the texture forms: samplers have no fixed-point calls, and both integer forms are
// covered here.
enum class SForm { F, Fv, I, Iv, Iiv, Iuiv };

// Like SetterCase but without a target and a preparation, since a sampler has no target and each
// row starts from a new object.
struct SamplerCase {
  const char* what;
  GLenum pname;
  SForm form;
  float floats[4];
  int64_t words[4];
  GLenum error;
  bool stampRenewed;
  // Gets the parameter block alone; name and reference count are checked by the test itself.
  void (*check)(const SamplerParams& p);
};

// Unlike call(), this goes through the gl entry points by name, so the look-up, its reference and
// the marking of the state are part of what each row tests.
void callSampler(GLuint name, const SamplerCase& c) {
  GLint ints[4];
  GLuint uints[4];
  for (int i = 0; i < 4; ++i) {
    // The same cut to 32 bits as in call(), so -5 and 0xFFFFFFFF reach the signed and unsigned
    // forms with their bits intact.
    ints[i] = GLint(int32_t(uint32_t(c.words[i])));
    uints[i] = GLuint(uint32_t(c.words[i]));
  }
  switch (c.form) {
  case SForm::F:
    glSamplerParameterf(name, c.pname, c.floats[0]);
    break;
  case SForm::Fv:
    glSamplerParameterfv(name, c.pname, c.floats);
    break;
  case SForm::I:
    glSamplerParameteri(name, c.pname, ints[0]);
    break;
  case SForm::Iv:
    glSamplerParameteriv(name, c.pname, ints);
    break;
  case SForm::Iiv:
    glSamplerParameterIiv(name, c.pname, ints);
    break;
  case SForm::Iuiv:
    glSamplerParameterIuiv(name, c.pname, uints);
    break;
  }
}

void noSamplerCheck(const SamplerParams&) {}

// clang-format off
const SamplerCase kSamplerCases[] = {
    {"anisotropy 64 is kept", GL_TEXTURE_MAX_ANISOTROPY, SForm::I, {}, {64}, GL_NO_ERROR, true,
     [](const SamplerParams& p) { EXPECT_EQ(p.maxAnisotropy, 64.0f); }},
    {"anisotropy 0.5", GL_TEXTURE_MAX_ANISOTROPY, SForm::F, {0.5f}, {}, GL_INVALID_VALUE, false,
     noSamplerCheck},
    {"anisotropy NaN", GL_TEXTURE_MAX_ANISOTROPY, SForm::Fv, {kNaN}, {}, GL_INVALID_VALUE, false,
     noSamplerCheck},
    {"base level is no sampler name", GL_TEXTURE_BASE_LEVEL, SForm::I, {}, {0}, GL_INVALID_ENUM,
     false, noSamplerCheck},
    {"swizzle is no sampler name", GL_TEXTURE_SWIZZLE_R, SForm::I, {}, {GL_RED}, GL_INVALID_ENUM,
     false, noSamplerCheck},
    {"priority is no sampler name", kGlTexturePriority, SForm::F, {1.0f}, {}, GL_INVALID_ENUM,
     false, noSamplerCheck},
    {"unchanged min filter", GL_TEXTURE_MIN_FILTER, SForm::I, {}, {GL_NEAREST_MIPMAP_LINEAR},
     GL_NO_ERROR, false, noSamplerCheck},
    {"min filter", GL_TEXTURE_MIN_FILTER, SForm::F, {float(GL_LINEAR_MIPMAP_NEAREST)}, {},
     GL_NO_ERROR, true, [](const SamplerParams& p) { EXPECT_EQ(p.minFilter, 3u); }},
    {"min filter 1e20", GL_TEXTURE_MIN_FILTER, SForm::F, {1e20f}, {}, GL_INVALID_ENUM, false,
     noSamplerCheck},
    {"mirror clamp needs no extension", GL_TEXTURE_WRAP_R, SForm::I, {}, {GL_MIRROR_CLAMP_TO_EDGE},
     GL_NO_ERROR, true, [](const SamplerParams& p) { EXPECT_EQ(p.wrapR, 5u); }},
    {"unchanged bias rewrites the fixed-point bias", GL_TEXTURE_LOD_BIAS, SForm::F, {0.0f}, {},
     GL_NO_ERROR, false, [](const SamplerParams& p) { EXPECT_EQ(p.lodBiasFixed, 0u); }},
    {"bias 2", GL_TEXTURE_LOD_BIAS, SForm::I, {}, {2}, GL_NO_ERROR, true,
     [](const SamplerParams& p) { EXPECT_EQ(p.lodBiasFixed, 512u); }},
    {"Iuiv border unconverted", GL_TEXTURE_BORDER_COLOR, SForm::Iuiv, {},
     {0xFFFFFFFF, 0x80000000, 1, 0}, GL_NO_ERROR, true, [](const SamplerParams& p) {
       // The Iuiv form stores the words untouched. Read as floats they would be meaningless, so
       // they are compared as integers.
       EXPECT_EQ(p.borderColor[0], 0xFFFFFFFFu);
       EXPECT_EQ(p.borderColor[1], 0x80000000u);
       EXPECT_EQ(p.borderColor[2], 1u);
     }},
    {"Iiv border unconverted", GL_TEXTURE_BORDER_COLOR, SForm::Iiv, {}, {-5, 6, 7, 8}, GL_NO_ERROR,
     true, [](const SamplerParams& p) { EXPECT_EQ(p.borderColor[0], uint32_t(-5)); }},
    {"iv border converts on the desktop", GL_TEXTURE_BORDER_COLOR, SForm::Iv, {},
     {INT32_MAX, 0, 0, INT32_MIN}, GL_NO_ERROR, true, [](const SamplerParams& p) {
       // The plain iv form normalises on a desktop context, just as for textures: INT32_MAX gives
       // 1.0 and INT32_MIN gives -1.0.
       EXPECT_EQ(asFloat(p.borderColor[0]), 1.0f);
       EXPECT_EQ(asFloat(p.borderColor[1]), 0.0f);
       EXPECT_EQ(asFloat(p.borderColor[2]), 0.0f);
       EXPECT_EQ(asFloat(p.borderColor[3]), -1.0f);
     }},
    {"fv border as floats", GL_TEXTURE_BORDER_COLOR, SForm::Fv, {0.25f, 0.5f, kNaN, -2.0f}, {},
     GL_NO_ERROR, true, [](const SamplerParams& p) { EXPECT_EQ(asFloat(p.borderColor[1]), 0.5f); }},
    {"scalar border", GL_TEXTURE_BORDER_COLOR, SForm::I, {}, {0}, GL_INVALID_ENUM, false,
     noSamplerCheck},
    {"sRGB decode renews", GL_TEXTURE_SRGB_DECODE_EXT, SForm::I, {}, {GL_SKIP_DECODE_EXT},
     GL_NO_ERROR, true, [](const SamplerParams& p) { EXPECT_EQ(p.srgbDecode, 0); }},
    {"seamless renews", GL_TEXTURE_CUBE_MAP_SEAMLESS, SForm::I, {}, {3}, GL_NO_ERROR, true,
     [](const SamplerParams& p) { EXPECT_EQ(p.cubeMapSeamless, 1); }},
    {"0x950F renews", kGlTextureParameter950F, SForm::I, {}, {0}, GL_NO_ERROR, true,
     [](const SamplerParams& p) { EXPECT_EQ(p.parameter950F, 0); }},
    {"0x950F NaN", kGlTextureParameter950F, SForm::F, {kNaN}, {}, GL_INVALID_ENUM, false,
     noSamplerCheck},
    {"compare func", GL_TEXTURE_COMPARE_FUNC, SForm::I, {}, {GL_NEVER}, GL_NO_ERROR, true,
     [](const SamplerParams& p) { EXPECT_EQ(p.compareFunc, 0u); }},
    {"max LOD from an unsigned", GL_TEXTURE_MAX_LOD, SForm::Iuiv, {}, {0xFFFFFFFF}, GL_NO_ERROR,
     true, [](const SamplerParams& p) { EXPECT_EQ(p.maxLod, 4294967295.0f); }},
};
// clang-format on

TEST_F(SamplerParameterTest, EveryRowStoresItsEncodingOrRecordsItsError) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  // Once is enough here, since no row switches the extension off again.
  enable(ctx, {Ext_GL_ARB_seamless_cubemap_per_texture});
  for (const SamplerCase& c : kSamplerCases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    SamplerObject* s = newSampler(ctx, name);
    ASSERT_NE(s, nullptr);
    // A marker that no row is expected to leave behind where the bias is checked. With "unchanged
    // bias" the value 0.0 is already stored and the stamp stays, yet the fixed-point field must
    // change from 0x5555 to 0, which shows that it is written regardless.
    s->params.lodBiasFixed = 0x5555;
    uint32_t stamp = s->params.stateStamp;
    ctx->flags = 0;
    callSampler(name, c);
    EXPECT_EQ(error(ctx), c.error);
    // The rule isn't quite that of textures. Setting the sRGB decode or the seamless flag renews a
    // sampler's stamp, while the texture rows for those names expect it to stay.
    EXPECT_EQ(s->params.stateStamp != stamp, c.stampRenewed);
    // The integer forms mark the state whatever the outcome.
    bool integerForm = c.form == SForm::Iiv || c.form == SForm::Iuiv;
    // The conditional binds more loosely than ||, so the bits are expected if the call succeeded
    // or the form is an integer one.
    EXPECT_EQ(ctx->flags, c.error == GL_NO_ERROR || integerForm ? kStateBits : 0u);
    // Only the table's reference is left, for refused calls as well, so each path through the
    // entry point gives back the one from the look-up.
    EXPECT_EQ(s->refCount.load(), 1);
    c.check(s->params);
  }
}

TEST_F(SamplerParameterTest, LookupAndContextDifferences) {
  GlContext* core = make({4, 4, ProfileCore});
  ASSERT_NE(core, nullptr);
  GLuint name = 0;
  SamplerObject* s = newSampler(core, name);
  ASSERT_NE(s, nullptr);
  // No core-profile rule for samplers.
  glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GLint(kGlClamp));
  // The same value is refused for a texture wrap in this profile; samplers accept it.
  EXPECT_EQ(error(core), GLenum(GL_NO_ERROR));
  // 0 is the code of GL_CLAMP. The default wrap is a different one, so the value really was
  // stored.
  EXPECT_EQ(s->params.wrapS, 0u);
  // Name 0, a name never made, a deleted one.
  glSamplerParameteri(0, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  // Name 0 stands for no sampler. There is no default object behind it, unlike texture name 0,
  // which reaches the default texture.
  EXPECT_EQ(error(core), GLenum(GL_INVALID_OPERATION));
  glSamplerParameteri(name + 1, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  EXPECT_EQ(error(core), GLenum(GL_INVALID_OPERATION));
  glDeleteSamplers(1, &name);
  // The name was valid a moment ago; deleting it takes it out of the table, and s must not be used
  // from here until it is set again.
  glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  EXPECT_EQ(error(core), GLenum(GL_INVALID_OPERATION));
  // Seamless without its extension.
  disable(core, {Ext_GL_ARB_seamless_cubemap_per_texture});
  // The first sampler is gone, so the remaining checks need a new one. The name and s are both
  // replaced.
  s = newSampler(core, name);
  glSamplerParameteri(name, GL_TEXTURE_CUBE_MAP_SEAMLESS, 1);
  EXPECT_EQ(error(core), GLenum(GL_INVALID_ENUM));
  // Inside glBegin/glEnd.
  core->flags |= kContextFlagInsideBeginEnd;
  glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  EXPECT_EQ(error(core), GLenum(GL_INVALID_OPERATION));
  // Still 1, the linear default, so the call was refused before the store.
  EXPECT_EQ(s->params.magFilter, 1u);
  core->flags &= ~kContextFlagInsideBeginEnd;

  // An ES context without the border-clamp extension keeps iv integers.
  GlContext* es = make({3, 1, ProfileGles2});
  ASSERT_NE(es, nullptr);
  disable(es, {Ext_GL_EXT_texture_border_clamp});
  // Making the ES context has also made it current, so the sampler and the calls below belong to
  // it and no longer to the core context.
  s = newSampler(es, name);
  ASSERT_NE(s, nullptr);
  const GLint colour[4] = {INT32_MAX, 0, 0, INT32_MIN};
  glSamplerParameteriv(name, GL_TEXTURE_BORDER_COLOR, colour);
  EXPECT_EQ(error(es), GLenum(GL_NO_ERROR));
  // The words are kept as passed, where the desktop would have stored the floats 1.0 and -1.0 for
  // the same call.
  EXPECT_EQ(s->params.borderColor[0], uint32_t(INT32_MAX));
  EXPECT_EQ(s->params.borderColor[3], uint32_t(INT32_MIN));
}

// The look-up's reference keeps a sampler deleted meanwhile alive until it
// is given back.
TEST_F(SamplerParameterTest, LookupHoldsTheSampler) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  GLuint name = 0;
  SamplerObject* s = newSampler(ctx, name);
  ASSERT_NE(s, nullptr);
  SamplerObject* held = nullptr;
  // Returns the error code and hands the sampler out through held, together with a reference that
  // the caller has to give back.
  EXPECT_EQ(lookupSamplerForParameter(ctx, name, held), GLenum(GL_NO_ERROR));
  EXPECT_EQ(held, s);
  // The table's reference plus the one now owned by held.
  EXPECT_EQ(s->refCount.load(), 2);
  glDeleteSamplers(1, &name);
  // Deleting the name gave up the table's reference, and the one from the look-up alone keeps the
  // object alive.
  EXPECT_EQ(s->refCount.load(), 1);
  // A setter that is midway when the sampler is deleted does just this: it writes to an object
  // that no longer has a name.
  held->params.minLod = 1.0f;
  // Gives back the last reference. Neither s nor held may be used as an object after this.
  releaseSamplerReference(ctx, held);
  ctx->contextLost = 1;
  // In a lost context the returned code and the recorded error differ: the caller gets
  // GL_INVALID_OPERATION, while the context reports GL_CONTEXT_LOST.
  EXPECT_EQ(lookupSamplerForParameter(ctx, name, held), GLenum(GL_INVALID_OPERATION));
  // The failed look-up has to clear the pointer, which still pointed at the released sampler. A
  // caller that releases whatever it finds in held then has nothing to release.
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(error(ctx), GLenum(GL_CONTEXT_LOST));
  // Put back so that the context is torn down as an ordinary one.
  ctx->contextLost = 0;
}

} // namespace
} // namespace qa
