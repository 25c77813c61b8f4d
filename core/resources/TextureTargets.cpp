// The target table, the masks of the function kinds and the target checks.
#include "core/resources/TextureTargets.h"

#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/resources/TextureRecords.h"

#include <initializer_list>

namespace qa {
namespace {

// The first three texts print the GL enumerant in decimal, so GL_TEXTURE_2D (0x0DE1) shows as
// 3553. The last one prints the internal target index, a different numbering; keep that in mind
// when reading a log.
constexpr const char* kTargetNotValid = "<target> %i is not valid.";
constexpr const char* kTargetNotSupported = "<target> %i is not supported.";
constexpr const char* kWrongFunctionForTarget = "Wrong <func> %i provided for <target> %i.";
constexpr const char* kTargetNotAllowed =
    "<internalTarget> %i is not allowed for given function type.";

/// What a target needs from the context to exist there.
enum class TargetSupport { Always, Rectangle, External, Multisample, CubeMapArray };

// The mapping from target to index is many to one: the cube map and its six faces share an index.
// A check that must tell them apart has to look at the GL target, not at the index.
struct TargetRow {
  GLenum target;
  uint32_t index;
  TargetSupport support;
};

// Each target appears once, so row order has no effect on the look-up. A target without a row is
// refused for every function kind.
constexpr TargetRow kTargets[] = {
    {GL_TEXTURE_1D, TextureTarget1D, TargetSupport::Always},
    {GL_TEXTURE_2D, TextureTarget2D, TargetSupport::Always},
    {GL_TEXTURE_RECTANGLE, TextureTargetRectangle, TargetSupport::Rectangle},
    {GL_TEXTURE_3D, TextureTarget3D, TargetSupport::Always},
    {GL_TEXTURE_CUBE_MAP, TextureTargetCubeMap, TargetSupport::Always},
    {GL_TEXTURE_CUBE_MAP_POSITIVE_X, TextureTargetCubeMap, TargetSupport::Always},
    {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, TextureTargetCubeMap, TargetSupport::Always},
    {GL_TEXTURE_CUBE_MAP_POSITIVE_Y, TextureTargetCubeMap, TargetSupport::Always},
    {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, TextureTargetCubeMap, TargetSupport::Always},
    {GL_TEXTURE_CUBE_MAP_POSITIVE_Z, TextureTargetCubeMap, TargetSupport::Always},
    {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, TextureTargetCubeMap, TargetSupport::Always},
    {kGlTextureExternal, TextureTargetExternal, TargetSupport::External},
    {GL_TEXTURE_1D_ARRAY, TextureTarget1DArray, TargetSupport::Always},
    {GL_TEXTURE_2D_ARRAY, TextureTarget2DArray, TargetSupport::Always},
    {GL_TEXTURE_BUFFER, TextureTargetBuffer, TargetSupport::Always},
    {GL_TEXTURE_2D_MULTISAMPLE, TextureTarget2DMultisample, TargetSupport::Multisample},
    {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, TextureTarget2DMultisampleArray, TargetSupport::Multisample},
    {GL_TEXTURE_CUBE_MAP_ARRAY, TextureTargetCubeMapArray, TargetSupport::CubeMapArray},
    {GL_PROXY_TEXTURE_1D, TextureTargetProxy1D, TargetSupport::Always},
    {GL_PROXY_TEXTURE_2D, TextureTargetProxy2D, TargetSupport::Always},
    {GL_PROXY_TEXTURE_RECTANGLE, TextureTargetProxyRectangle, TargetSupport::Rectangle},
    {GL_PROXY_TEXTURE_3D, TextureTargetProxy3D, TargetSupport::Always},
    {GL_PROXY_TEXTURE_CUBE_MAP, TextureTargetProxyCubeMap, TargetSupport::Always},
    {GL_PROXY_TEXTURE_1D_ARRAY, TextureTargetProxy1DArray, TargetSupport::Always},
    {GL_PROXY_TEXTURE_2D_ARRAY, TextureTargetProxy2DArray, TargetSupport::Always},
    {GL_PROXY_TEXTURE_2D_MULTISAMPLE, TextureTargetProxy2DMultisample, TargetSupport::Multisample},
    {GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY, TextureTargetProxy2DMultisampleArray,
     TargetSupport::Multisample},
    {GL_PROXY_TEXTURE_CUBE_MAP_ARRAY, TextureTargetProxyCubeMapArray, TargetSupport::CubeMapArray},
};

// Sets one bit per listed index: {0, 12} gives 0x1001. Indices must stay below 32, the width of
// the mask; a larger one in the constant tables below would not compile, as the shift would be
// undefined.
constexpr uint32_t indices(std::initializer_list<uint32_t> list) {
  uint32_t mask = 0;
  for (uint32_t index : list)
    mask |= 1u << index;
  return mask;
}

// Both ends are included: indexRange(0, 11) gives 0xFFF, twelve bits. The kind masks built from
// these helpers use plain index numbers, so renumbering the target indices means revising every
// row.
constexpr uint32_t indexRange(uint32_t first, uint32_t last) {
  uint32_t mask = 0;
  for (uint32_t index = first; index <= last; ++index)
    mask |= 1u << index;
  return mask;
}

/// Per function kind, in kind order.
constexpr uint32_t kKindMasks[kTextureFunctionKindCount] = {
    indexRange(0, 11),                             // 0 bind
    indices({0, 12}),                              // 1 image 1D
    indices({1, 2, 4, 6, 13, 14, 16, 17}),         // 2 image 2D
    indices({3, 7, 11, 15, 18, 21}),               // 3 image 3D
    indices({0}),                                  // 4 sub-image 1D
    indices({1, 2, 4, 6}),                         // 5 sub-image 2D
    indices({3, 7, 11}),                           // 6 sub-image 3D
    indices({0, 12}),                              // 7 compressed image 1D
    indices({1, 4, 6, 13, 16, 17}),                // 8 compressed image 2D
    indices({3, 7, 11, 15, 18, 21}),               // 9 compressed image 3D
    indices({0}),                                  // 10 compressed sub-image 1D
    indices({1, 4, 6}),                            // 11 compressed sub-image 2D
    indices({3, 7, 11}),                           // 12 compressed sub-image 3D
    indices({0}),                                  // 13 copy image 1D
    indices({1, 2, 4, 6}),                         // 14 copy image 2D
    indexRange(0, 7) | indices({11}),              // 15 get image
    indexRange(0, 21),                             // 16 get level parameter
    indexRange(0, 7) | indices({9, 10, 11}),       // 17 parameters
    indexRange(0, 11),                             // 18 internal-format query
    indexRange(0, 7) | indices({9, 10, 11}),       // 19 copy image sub-data
    indices({0, 12}),                              // 20 storage 1D
    indices({1, 2, 4, 6, 13, 14, 16, 17}),         // 21 storage 2D
    indices({3, 7, 11, 15, 18, 21}),               // 22 storage 3D
    indices({9, 19}),                              // 23 storage 2D multisample
    indices({10, 20}),                             // 24 storage 3D multisample
    indexRange(0, 4) | indices({6, 7, 9, 10, 11}), // 25 view
    indices({1, 2, 3, 4, 7, 11}),                  // 26 page commitment
};

/// The kinds that treat a cube map as one object: they take
/// GL_TEXTURE_CUBE_MAP and refuse the faces; every other kind the reverse.
constexpr uint32_t kWholeCubeMapKinds = indices({0, 17, 18, 19, 20, 21, 22, 25, 26});

bool extensionEnabled(const GlContext* ctx, ExtensionIndex index) {
  return ctx->info.extensions.enabled[index] != 0;
}

// Depends on the context alone, not on the function called; whether a function takes the target is
// decided later by the kind masks.
bool supported(const GlContext* ctx, TargetSupport support) {
  switch (support) {
  case TargetSupport::Always:
    return true;
  case TargetSupport::Rectangle:
    return extensionEnabled(ctx, Ext_GL_ARB_texture_rectangle) ||
           extensionEnabled(ctx, Ext_GL_EXT_texture_rectangle);
  case TargetSupport::External:
    return extensionEnabled(ctx, Ext_GL_OES_EGL_image_external) ||
           extensionEnabled(ctx, Ext_GL_OES_EGL_image_external_essl3);
  case TargetSupport::Multisample:
    // An ES 3.1 context has these targets without an extension; any other context needs the ARB
    // storage extension, even for calls that are not storage calls.
    return ctx->version.gles31OrLater ||
           extensionEnabled(ctx, Ext_GL_ARB_texture_storage_multisample);
  case TargetSupport::CubeMapArray:
    // Any one of the three is enough here. An entry point with a stricter rule for ES tests that
    // itself, as glTexStorage3D does.
    return extensionEnabled(ctx, Ext_GL_ARB_texture_cube_map_array) ||
           extensionEnabled(ctx, Ext_GL_EXT_texture_cube_map_array) ||
           extensionEnabled(ctx, Ext_GL_OES_texture_cube_map_array);
  }
  // Reached only by a value without a case, so a new TargetSupport value refuses its targets until
  // it gets one.
  return false;
}

// A linear search that ends at the first match. The pointer leads into the constant table, so it
// stays valid and nobody frees it; null means the target is unknown.
const TargetRow* findTarget(GLenum target) {
  for (const TargetRow& row : kTargets)
    if (row.target == target)
      return &row;
  return nullptr;
}

// Works because the six face enumerants are consecutive, 0x8515 to 0x851A. GL_TEXTURE_CUBE_MAP
// (0x8513) and its proxy (0x851B) lie just outside the range.
bool isFaceTarget(GLenum target) {
  return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

/// Whether the cube-map rule lets the kind name target.
bool cubeMapRuleAllows(GLenum target, uint32_t kind) {
  // The bound is tested first because shifting by 32 or more is undefined; a kind out of range
  // counts as one that takes faces. For example, kind 21 (storage 2D) has its bit set and takes
  // GL_TEXTURE_CUBE_MAP, while kind 2 (image 2D) has none and takes the faces.
  bool wholeCubeKind = kind < kTextureFunctionKindCount && ((kWholeCubeMapKinds >> kind) & 1u);
  if (target == GL_TEXTURE_CUBE_MAP)
    return wholeCubeKind;
  if (isFaceTarget(target))
    return !wholeCubeKind;
  // Other targets, the cube map proxy among them, are not bound by this rule and are left to the
  // kind's mask.
  return true;
}

} // namespace

uint32_t textureFunctionKindMask(uint32_t kind) {
  // An unknown kind gets an empty mask, so validateTextureTarget refuses every target for it
  // instead of reading past the table.
  return kind < kTextureFunctionKindCount ? kKindMasks[kind] : 0;
}

// Runs four tests and stops at the first failure, so one error at most is recorded, with the
// caller's error code and a text naming the failed test. The result is the target index, or -1.
// Since all faces give the cube map's index, a caller that needs the face must keep the target.
int32_t validateTextureTarget(GlContext* ctx, GLenum target, uint32_t kind, GLenum error) {
  const TargetRow* row = findTarget(target);
  if (!row) {
    recordGlErrorWithMessage(ctx, error, kTargetNotValid, int(target));
    return -1;
  }
  if (!supported(ctx, row->support)) {
    recordGlErrorWithMessage(ctx, error, kTargetNotSupported, int(target));
    return -1;
  }
  // The mask below cannot replace this test: a face has the same index as the whole cube map, so
  // storage 2D would accept GL_TEXTURE_CUBE_MAP_POSITIVE_X if only the mask were consulted.
  if (!cubeMapRuleAllows(target, kind)) {
    recordGlErrorWithMessage(ctx, error, kWrongFunctionForTarget, int(kind), int(target));
    return -1;
  }
  // Picks the index's bit out of the kind's mask. For kind 20 the mask is 0x1001: index 12 yields
  // 1 and passes, index 3 yields 0 and is refused.
  if (!((textureFunctionKindMask(kind) >> row->index) & 1u)) {
    recordGlErrorWithMessage(ctx, error, kTargetNotAllowed, int(row->index));
    return -1;
  }
  return int32_t(row->index);
}

} // namespace qa
