// GL strings, assembly-program limits and implementation limits.
#include "core/context/ContextLimits.h"

#include "core/context/GlContext.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/Settings.h"
#include "core/draw/ImmediateVertexStore.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace qa {
namespace {

// Fills a context's strings and limits from constant tables, its API version and the settings, and
// binds or unbinds its hardware half. initContextInfo writes values that are the same for every
// API, while initContextLimits reads ctx->version, which must be set by then. The functions after
// them keep the hardwareContextCurrent flag and release the stream stores; the hardware is bound
// or unbound only when kernelDevice is set.
struct ArbLimitRow {
  int32_t vertex;
  int32_t fragment;
};

// Row i fills entry i of both limit arrays in initContextInfo, so the order of the rows is part of
// the meaning. Row 2, for example, gives 31 for vertex programs and 256 for fragment programs.
constexpr ArbLimitRow kArbProgramLimits[kArbProgramLimitCount] = {
    {1024, 1447}, // GL_MAX_PROGRAM_INSTRUCTIONS_ARB
    {1024, 1447}, // GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB
    {31, 256},    // GL_MAX_PROGRAM_TEMPORARIES_ARB
    {31, 256},    // GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB
    {512, 512},   // GL_MAX_PROGRAM_PARAMETERS_ARB
    {400, 32},    // GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB
    {16, 13},     // GL_MAX_PROGRAM_ATTRIBS_ARB
    {16, 13},     // GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB
    {256, 256},   // GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB
    {300, 256},   // GL_MAX_PROGRAM_ENV_PARAMETERS_ARB
};

// One row per API family: ES contexts, desktop contexts.
struct ApiLimits {
  // The number of mipmap levels down to 1x1, so it has to change together with maxTextureSize:
  // 8192 is 2^13 and has 14 levels, 16384 is 2^14 and has 15.
  uint32_t textureLevels;
  uint32_t maxTextureSize;
  uint32_t maxRenderbufferSize;
};

constexpr ApiLimits kEsLimits = {14, 8192, 8192};
constexpr ApiLimits kDesktopLimits = {15, 16384, 16384};

constexpr LimitKindIndex kKindIndexPairs[8] = {{15, 0}, {15, 1}, {15, 2}, {15, 3},
                                               {16, 0}, {16, 1}, {16, 2}, {16, 3}};
constexpr uint8_t kSmallTable[6] = {1, 2, 2, 3, 3, 2};
constexpr uint32_t kWordTable[6] = {9, 11, 11, 15, 15, 11};
constexpr uint32_t kLastFormatRecord = 193;

// Compared signed, so that a negative setting takes the low bound.
uint32_t clampUnsigned(int32_t value, uint32_t low, uint32_t high) {
  // With bounds 256 and 524288, -5 gives 256; compared as unsigned it would be huge and give
  // 524288. low must not exceed high, as std::clamp requires.
  return uint32_t(std::clamp<int64_t>(value, low, high));
}

} // namespace

// The result comes from initExtensionTable alone; the scales, limits and strings are filled in
// even when it is false.
bool initContextInfo(GlContext* ctx) {
  ContextInfo& info = ctx->info;
  bool haveMutex = initExtensionTable(info.extensions);
  for (uint32_t i = 0; i < 4; ++i) {
    info.colorScale[i] = 255.0f;
    info.colorScaleInverse[i] = 1.0f / 255.0f;
  }
  for (uint32_t i = 0; i < kArbProgramLimitCount; ++i) {
    info.vertexProgramLimits[i] = kArbProgramLimits[i].vertex;
    info.fragmentProgramLimits[i] = kArbProgramLimits[i].fragment;
  }
  info.vendor = "Zarel";
  info.renderer = "Unknown renderer";
  return haveMutex;
}

void initContextLimits(GlContext* ctx) {
  const ContextVersion& version = ctx->version;
  const ApiLimits& api = version.gles ? kEsLimits : kDesktopLimits;
  ContextLimits& limits = ctx->info.limits;
  limits.textureLevelCount = api.textureLevels;
  limits.maxTextureSize = api.maxTextureSize;
  limits.maxRectangleTextureSize = api.maxTextureSize;
  limits.maxFramebufferWidth = api.maxTextureSize;
  limits.maxFramebufferHeight = api.maxTextureSize;
  // Matches the 2048 below: 2^11 has 12 levels.
  limits.texture3DLevelCount = 12;
  limits.max3DTextureSize = 2048;
  limits.maxCubeMapTextureSize = api.maxTextureSize;
  limits.maxArrayTextureLayers = 2048;
  limits.maxTextureBufferSize = 134217728;
  limits.maxRenderbufferSize = api.maxRenderbufferSize;
  // The condition groups as (not ES, or ES 3.1 and later): those contexts get 192, earlier ES
  // versions 64.
  limits.maxCombinedTextureImageUnits = !version.gles || version.gles31OrLater ? 192 : 64;
  // ES 1 and ES 2.0 get 1, so an ES 3.0 context takes the low value above but the high one here.
  limits.countLimit = version.gles && (version.gles1 || version.gles20) ? 1 : 8;
  std::copy(std::begin(kKindIndexPairs), std::end(kKindIndexPairs), limits.kindIndexPairs);
  limits.lastFormatRecord = kLastFormatRecord;
  limits.pointSizeRange[0] = 1.0f;
  limits.pointSizeRange[1] = 20.0f;
  limits.pointSizeGranularity = 0.125f;
  const SettingsValues& values = settings();
  limits.dispListBlockSize = clampUnsigned(values.OGL_dispListBlockSize, 256, 524288);
  limits.dispListDataBlockSize = clampUnsigned(values.OGL_dispListDataBlockSize, 256, 1048576);
  limits.dispListOptVertexCount = values.OGL_dispListOptVertexCount;
  limits.dispListConstant = 10000;
  // Never below the optimisation count: settings of 2000 and 1000 give 2000.
  limits.dispListBboxVertexCount =
      std::max(uint32_t(values.OGL_dispListOptVertexCount),
               uint32_t(values.OGL_dispListBboxVertexCount));
  std::copy(std::begin(kSmallTable), std::end(kSmallTable), limits.smallTable);
  std::copy(std::begin(kWordTable), std::end(kWordTable), limits.wordTable);
}

// The flag is set before bind and even without a kernel device, so it tells that the context was
// made current, not that hardware is bound.
bool makeHardwareContextCurrent(GlContext* ctx) {
  ctx->hardwareContextCurrent = 1;
  if (ctx->kernelDevice)
    hardwareContextOps().bind(ctx);
  return true;
}

void releaseImmediateStreamStores(GlContext* ctx) { destroyVertexStore(ctx); }

// The pointer is nulled after the free, so a second call frees nothing twice here.
void releaseContextStreamStores(GlContext* ctx) {
  releaseImmediateStreamStores(ctx);
  std::free(ctx->hardwareLimitsObject);
  ctx->hardwareLimitsObject = nullptr;
}

// Mirrors makeHardwareContextCurrent in reverse: unbind runs while the flag is still set.
bool releaseHardwareContextCurrent(GlContext* ctx) {
  if (ctx->kernelDevice)
    hardwareContextOps().unbind(ctx);
  ctx->hardwareContextCurrent = 0;
  return true;
}

} // namespace qa
