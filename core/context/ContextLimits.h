// The GL strings, assembly-program limits and implementation limits of a
// context, with its extension table: everything a context reports about
// what it can do. The constructor installs the strings and program limits
// (initContextInfo); creation installs the implementation limits once the
// command buffer exists (initContextLimits).
#pragma once

#include "core/context/Extensions.h"

#include <cstdint>

namespace qa {

struct GlContext;

/// Order of the ten limits of each assembly-program target.
enum ArbProgramLimit : uint32_t {
  ArbMaxInstructions,
  ArbMaxNativeInstructions,
  ArbMaxTemporaries,
  ArbMaxNativeTemporaries,
  ArbMaxParameters,
  ArbMaxNativeParameters,
  ArbMaxAttribs,
  ArbMaxNativeAttribs,
  ArbMaxLocalParameters,
  ArbMaxEnvParameters,
  kArbProgramLimitCount
};

/// A (kind, index) pair of the limits block read by other subsystems.
struct LimitKindIndex {
  uint32_t kind;
  uint32_t index;
};

/// The implementation limits (initContextLimits).
struct ContextLimits {
  uint32_t textureLevelCount;
  uint32_t maxTextureSize;
  uint32_t maxRectangleTextureSize;
  uint32_t maxFramebufferWidth;
  uint32_t maxFramebufferHeight;
  uint32_t texture3DLevelCount;
  uint32_t max3DTextureSize;
  uint32_t maxCubeMapTextureSize;
  uint32_t maxArrayTextureLayers;
  uint32_t maxTextureBufferSize;
  uint32_t maxRenderbufferSize;
  uint32_t maxCombinedTextureImageUnits;
  /// 1 in ES 1 and ES 2.0 contexts, else 8.
  uint32_t countLimit;
  LimitKindIndex kindIndexPairs[8];
  /// FormatId of the pixel-format record every context points at.
  uint32_t lastFormatRecord;
  float pointSizeRange[2];
  float pointSizeGranularity;
  uint32_t dispListBlockSize;
  uint32_t dispListDataBlockSize;
  int32_t dispListOptVertexCount;
  uint32_t dispListConstant;
  uint32_t dispListBboxVertexCount;
  uint8_t smallTable[6];
  uint32_t wordTable[6];
};

/// The hardware limits of the command-buffer layer.
struct HardwareLimits {
  uint32_t familyLimits[3];
  float pointSizeRange[2];
  /// The smooth line-width range.
  float lineWidthRange[2];
  float aliasedLineWidthRange[2];
  float lineWidthGranularity;
  /// Fixed-function texture units: OGL_maxTextureUnits, at most 8.
  uint32_t fixedFunctionTextureUnits;
};

/// Region 3 of the context.
struct ContextInfo {
  const char* vendor;
  /// "Unknown renderer" until the hardware half gives the device's name.
  const char* renderer;
  float colorScale[4];
  float colorScaleInverse[4];
  int32_t vertexProgramLimits[kArbProgramLimitCount];
  int32_t fragmentProgramLimits[kArbProgramLimitCount];
  ContextLimits limits;
  HardwareLimits hardwareLimits;
  /// Depth-buffer scale 1 - 2^-bits and its reciprocal.
  float depthBufferScale;
  float depthBufferScaleInverse;
  ExtensionTable extensions;
};

/// The constructor's part: the extension table's empty state and mutex,
/// the colour scale factors, the program limits and the strings. False
/// when the table's mutex cannot be allocated.
bool initContextInfo(GlContext* ctx);

/// The implementation limits, by the context's version.
void initContextLimits(GlContext* ctx);

/// Make-current and release of the context's hardware half: marks it
/// current (or not), binds it to the context's draw drawable and tells the
/// kernel layer that its command buffer is in use (or no longer); always
/// true.
bool makeHardwareContextCurrent(GlContext* ctx);
bool releaseHardwareContextCurrent(GlContext* ctx);

/// Part of the hardware half's teardown: gives back the data stores of the
/// immediate-mode vertex streams, then deletes the small per-context object
/// made with the hardware limits and clears its pointer.
void releaseContextStreamStores(GlContext* ctx);

/// The first step of the hardware half's teardown, before the buffer-store
/// tracker factory goes: frees the immediate-mode vertex store
/// (destroyVertexStore).
void releaseImmediateStreamStores(GlContext* ctx);

} // namespace qa
