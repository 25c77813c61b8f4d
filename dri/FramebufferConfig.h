// Framebuffer configurations: the records the loader chooses window-system
// visuals from, the process-wide list they are copied from, the answers to
// the loader's attribute queries, and the conversion of a configuration into
// the format record a window-system drawable is built from.
#pragma once

#include "platform/interface/DriInterface.h"

#include <cstddef>
#include <cstdint>

namespace qa {
struct PixelFormatDescriptor;
}

namespace qa::dri {

class DriScreen;

/// Render-type bits of a configuration.
enum : uint32_t {
  RenderTypeRgba = 0x1,
  RenderTypeFloat = 0x8,
  RenderTypeUnsignedFloat = 0x10,
};

/// The record the loader receives as a configuration handle. The comment of
/// each field names the loader attribute that reads it.
struct FramebufferConfig {
  uint32_t renderType;           // 17
  uint32_t doubleBuffer;         // 20
  uint32_t stereo;               // 21
  uint32_t redSize;              // 3
  uint32_t greenSize;            // 4
  uint32_t blueSize;             // 5
  uint32_t alphaSize;            // 7
  uint32_t redMask;              // 30
  uint32_t greenMask;            // 31
  uint32_t blueMask;             // 32
  uint32_t alphaMask;            // 33
  uint32_t bufferSize;           // 1
  uint32_t accumRedSize;         // 11
  uint32_t accumGreenSize;       // 12
  uint32_t accumBlueSize;        // 13
  uint32_t accumAlphaSize;       // 14
  uint32_t depthSize;            // 9
  uint32_t stencilSize;          // 10
  uint32_t auxBuffers;           // 22
  uint32_t level;                // 2
  uint32_t configCaveat;         // 18
  uint32_t transparentType;      // 23 and 24
  uint32_t transparentRed;       // 25
  uint32_t transparentGreen;     // 26
  uint32_t transparentBlue;      // 27
  uint32_t transparentAlpha;     // 28
  uint32_t sampleBuffers;        // 15
  uint32_t samples;              // 16
  uint32_t maxPbufferWidth;      // 34
  uint32_t maxPbufferHeight;     // 35
  uint32_t maxPbufferPixels;     // 36
  uint32_t optimalPbufferWidth;  // 37
  uint32_t optimalPbufferHeight; // 38
  uint32_t swapMethod;           // 40
  uint32_t bindToTextureRgb;     // 43
  uint32_t bindToTextureRgba;    // 44
  uint32_t bindToMipmapTexture;  // 45
  uint32_t bindToTextureTargets; // 46
  uint32_t yInverted;            // 47
  /// Attribute 48 answers 0 whatever this byte holds.
  uint8_t srgbCapable;
  /// Pads the record to the 164 bytes drawables copy.
  uint8_t reserved[7];
};
static_assert(sizeof(FramebufferConfig) == 164, "the configuration record is 164 bytes");

/// The format record a window-system drawable is built from.
struct DrawableFormatInfo {
  uint8_t isColor;
  uint8_t doubleBuffered;
  uint8_t stereo;
  uint8_t srgbCapable;
  uint8_t hasColor;
  uint8_t hasAccum;
  uint8_t hasDepth;
  uint8_t hasStencil;
  uint8_t multisampled;
  uint32_t colorSizes[4];
  uint32_t colorShifts[4];
  uint32_t colorMasks[4];
  uint32_t colorBits;
  uint32_t reserved;
  uint32_t colorBitsAgain;
  uint32_t accumSizes[4];
  uint32_t depthBits;
  uint32_t stencilBits;
  uint32_t sampleCount;
  uint32_t auxBuffers;
  /// DrawableKindConfigured or DrawableKindNoConfig.
  int32_t kind;
  uint32_t bufferMask;
  const PixelFormatDescriptor* colorFormat;
  const PixelFormatDescriptor* depthFormat;
  const PixelFormatDescriptor* stencilFormat;
};

/// Kinds of drawables: made from a configuration, or without one.
constexpr int32_t DrawableKindConfigured = 0;
constexpr int32_t DrawableKindNoConfig = 6;

/// Number of rows of the attribute table; indexConfigAttrib answers by row.
constexpr int kConfigAttributeRows = 46;

/// Fills the process-wide templates (once per process) and returns their
/// count.
size_t buildConfigTemplates();

/// Copies the templates the settings offer into a null-terminated array,
/// stores it in the screen and returns it; null when none is offered or an
/// allocation fails. The copies live as long as the process.
const FramebufferConfig** buildConfigList(DriScreen& screen);

/// The default contents of a drawable's configuration before its own is
/// copied in.
void initDefaultConfig(FramebufferConfig& config);

/// The format record of a drawable of this kind (the configuration is not
/// read for DrawableKindNoConfig).
void buildDrawableFormatInfo(const FramebufferConfig& config, int32_t kind,
                             DrawableFormatInfo& info);

/// The loader's image format code of a surface format; false for formats
/// without one.
bool imageFormatForSurfaceFormat(uint32_t formatId, uint32_t& code);

/// The configuration behind a loader handle.
inline const FramebufferConfig* toConfig(const DriConfigHandle* handle) {
  return reinterpret_cast<const FramebufferConfig*>(handle);
}

}  // namespace qa::dri
