// The computed rows of the state getter (StateGetterComputedRows.def) and
// the capability lookup every name outside the table falls back to.
#include "core/context/ContextVersion.h"
#include "core/context/DrawableBinding.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/draw/EnableQueries.h"
#include "core/draw/detail/StateGetterRows.h"
#include "core/glsl/ProgramManager.h"
#include "core/queries/QueryManager.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "metrics/MetricsClientOperations.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace qa {
namespace {

bool offered(const GlContext* ctx, ExtensionIndex extension) { return ctx->info.extensions.enabled[extension] != 0; }

/// One group of the compressed-format list: its formats in list order.
struct CompressedGroup {
  const GLenum* formats;
  uint32_t count;
};

constexpr GLenum kS3tcFormats[] = {0x83F0, 0x83F2, 0x83F3, 0x83F1};
constexpr GLenum kFxt1Formats[] = {0x86B0, 0x86B1};
constexpr GLenum kBptcFormats[] = {0x8E8C, 0x8E8D, 0x8E8E, 0x8E8F};
constexpr GLenum kPalettedFormats[] = {0x8B90, 0x8B91, 0x8B92, 0x8B93, 0x8B94,
                                       0x8B95, 0x8B96, 0x8B97, 0x8B98, 0x8B99};
constexpr GLenum kEtc1Formats[] = {0x8D64};
constexpr GLenum kEtc2Formats[] = {0x9270, 0x9272, 0x9271, 0x9273, 0x9274, 0x9275, 0x9276, 0x9277, 0x9278, 0x9279};
// The two-dimensional ASTC blocks, linear then sRGB, then the
// three-dimensional ones; the LDR and HDR profiles list the first two runs.
constexpr GLenum kAstcFormats[] = {
    0x93B0, 0x93B1, 0x93B2, 0x93B3, 0x93B4, 0x93B5, 0x93B6, 0x93B7, 0x93B8, 0x93B9, 0x93BA, 0x93BB,
    0x93BC, 0x93BD, 0x93D0, 0x93D1, 0x93D2, 0x93D3, 0x93D4, 0x93D5, 0x93D6, 0x93D7, 0x93D8, 0x93D9,
    0x93DA, 0x93DB, 0x93DC, 0x93DD, 0x93C0, 0x93C1, 0x93C2, 0x93C3, 0x93C4, 0x93C5, 0x93C6, 0x93C7,
    0x93C8, 0x93C9, 0x93E0, 0x93E1, 0x93E2, 0x93E3, 0x93E4, 0x93E5, 0x93E6, 0x93E7, 0x93E8, 0x93E9,
};
constexpr uint32_t kAstcTwoDimensionalCount = 28;

template <size_t N> constexpr CompressedGroup group(const GLenum (&formats)[N]) { return {formats, uint32_t(N)}; }

/// The groups the context offers, in list order; returns their number.
uint32_t enabledCompressedGroups(const GlContext* ctx, CompressedGroup (&out)[7]) {
  uint32_t n = 0;
  if (offered(ctx, Ext_GL_EXT_texture_compression_s3tc))
    out[n++] = group(kS3tcFormats);
  if (offered(ctx, Ext_GL_3DFX_texture_compression_FXT1))
    out[n++] = group(kFxt1Formats);
  if (offered(ctx, Ext_GL_ARB_texture_compression_bptc))
    out[n++] = group(kBptcFormats);
  if (offered(ctx, Ext_GL_OES_compressed_paletted_texture))
    out[n++] = group(kPalettedFormats);
  if (offered(ctx, Ext_GL_OES_compressed_ETC1_RGB8_texture))
    out[n++] = group(kEtc1Formats);
  if (ctx->version.gles2OrLater || offered(ctx, Ext_GL_ARB_ES3_compatibility))
    out[n++] = group(kEtc2Formats);
  if (offered(ctx, Ext_GL_OES_texture_compression_astc))
    out[n++] = group(kAstcFormats);
  else if (offered(ctx, Ext_GL_KHR_texture_compression_astc_ldr) || offered(ctx, Ext_GL_KHR_texture_compression_astc_hdr))
    out[n++] = {kAstcFormats, kAstcTwoDimensionalCount};
  return n;
}

constexpr GLenum kNumCompressedTextureFormats = 0x86A2;
constexpr GLenum kNumProgramBinaryFormats = 0x87FE;

/// The framebuffer-object colour slots the bit-depth rows look at.
constexpr uint32_t kColorBitsSlots = 8;

/// The renderbuffer size query of a colour bit-depth row.
GLenum colorSizeQuery(GLenum pname) {
  switch (pname) {
  case 0x0D52: // GL_RED_BITS
    return GL_RENDERBUFFER_RED_SIZE;
  case 0x0D53: // GL_GREEN_BITS
    return GL_RENDERBUFFER_GREEN_SIZE;
  case 0x0D54: // GL_BLUE_BITS
    return GL_RENDERBUFFER_BLUE_SIZE;
  default: // GL_ALPHA_BITS
    return GL_RENDERBUFFER_ALPHA_SIZE;
  }
}

uint32_t windowColorBits(const FramebufferVisual& visual, GLenum pname) {
  switch (pname) {
  case 0x0D52:
    return visual.redBits;
  case 0x0D53:
    return visual.greenBits;
  case 0x0D54:
    return visual.blueBits;
  default:
    return visual.alphaBits;
  }
}

/// The size \p query answers for the surface in \p slot; 0 without one.
int32_t surfaceSize(const Framebuffer& framebuffer, int32_t slot, GLenum query) {
  const RenderSurface* surface = framebuffer.state.slots[slot];
  int32_t value = 0;
  if (surface)
    surface->queryParameter(query, &value);
  return value;
}

/// GL's context-flag bits.
constexpr uint32_t kContextFlagForwardCompatible = 0x1;
constexpr uint32_t kContextFlagDebug = 0x2;
constexpr uint32_t kContextFlagRobustAccess = 0x4;

uint32_t contextFlags(const ContextVersion& version) {
  return (version.forwardCompatible ? kContextFlagForwardCompatible : 0u) |
         (version.debug ? kContextFlagDebug : 0u) | (version.robustAccess ? kContextFlagRobustAccess : 0u);
}

/// The capabilities a core-profile context no longer has.
constexpr GLenum kCoreRemovedCapabilities[] = {
    0x0B10, 0x0B24, 0x0B50, 0x0B57, 0x0B60, 0x0BA1, 0x0BC0,                         // point smooth ... alpha test
    0x0C60, 0x0C61, 0x0C62, 0x0C63,                                                 // coordinate generation
    0x0DE0, 0x0DE1,                                                                 // 1D, 2D textures
    0x4000, 0x4001, 0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4007,                 // lights 0-7
    0x4008, 0x4009, 0x400A, 0x400B, 0x400C, 0x400D, 0x400E, 0x400F,                 // lights 8-15
    0x803A, 0x806F, 0x8458, 0x8513, 0x8643, 0x8861, 0x8C18, 0x8C1A,                 // rescale ... 2D array
};

/// The only capabilities an OpenGL ES context answers.
constexpr GLenum kEsCapabilities[] = {
    0x0BC0, 0x803A, 0x0DE1,                                                         // alpha test, rescale, 2D
    0x3000, 0x3001, 0x3002, 0x3003, 0x3004, 0x3005,                                 // clip planes 0-5
    0x4000, 0x4001, 0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4007,                 // lights 0-7
    0x0B10, 0x0B20, 0x0B50, 0x0B57, 0x0B60, 0x0BA1,                                 // point smooth ... normalize
    0x0B44, 0x0B71, 0x0B90, 0x0BE2, 0x0BD0, 0x0BF2, 0x0C11, 0x8037,                 // cull ... offset fill
    0x8074, 0x8075, 0x8076, 0x8078,                                                 // client arrays
    0x809D, 0x809E, 0x809F, 0x80A0, 0x8E51,                                         // multisample
    0x8513, 0x8861, 0x8B9C, 0x8D60, 0x8D65, 0x92E0, 0x9285,                         // cube map ... coherent
};

constexpr GLenum kImplementationColorReadFormat = 0x8B9B;

/// A format and type pair of glReadPixels.
struct ReadPair {
  GLenum format;
  GLenum type;
};

constexpr ReadPair kDefaultReadPair{GL_RGBA, GL_UNSIGNED_BYTE};

/// A surface's stored format, or its renderbuffer's without storage.
const PixelFormatDescriptor* surfaceFormat(const RenderSurface* surface) {
  if (!surface)
    return nullptr;
  return surface->storage ? surface->storage->format : surface->format;
}

/// The format of the read framebuffer's read buffer (the stored format,
/// or the renderbuffer's without storage); null without a read buffer or
/// surface.
const PixelFormatDescriptor* readBufferFormat(const GlContext* ctx) {
  const Framebuffer* framebuffer = ctx->readFramebuffer;
  if (!framebuffer || framebuffer->state.readSlot < 0)
    return nullptr;
  return surfaceFormat(framebuffer->state.slots[framebuffer->state.readSlot]);
}

/// The pair a normalised format reads back in without conversion: its
/// channels by its base format, its type by its bit layout.
ReadPair preferredReadPair(const PixelFormatDescriptor& f) {
  const GLenum base = f.baseInternalFormat;
  const bool bytes = (f.redBits == 8 || f.redBits == 0) && (f.greenBits == 8 || f.greenBits == 0) &&
                     (f.blueBits == 8 || f.blueBits == 0) && (f.alphaBits == 8 || f.alphaBits == 0);
  if (bytes)
    return {base, GL_UNSIGNED_BYTE};
  if (f.redBits == 5 && f.greenBits == 6 && f.blueBits == 5)
    return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
  if (f.redBits == 4 && f.alphaBits == 4)
    return {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4};
  if (f.redBits == 5 && f.alphaBits == 1)
    return {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1};
  if (f.redBits == 10 && f.alphaBits == 2)
    return {GL_BGR, GL_UNSIGNED_INT_2_10_10_10_REV};
  return {base, 0};
}

/// The OpenGL ES rule for a normalised read buffer: the preferred pair
/// where ES reads it directly, else the default pair.
ReadPair esNormalizedReadPair(const GlContext* ctx, const PixelFormatDescriptor& f) {
  const ReadPair p = preferredReadPair(f);
  const bool rgbBytes = (p.format == GL_RGB || p.format == GL_RGBA) && p.type == GL_UNSIGNED_BYTE;
  const bool packedRgba = p.format == GL_RGBA && (p.type == GL_UNSIGNED_SHORT_4_4_4_4 || p.type == GL_UNSIGNED_SHORT_5_5_5_1);
  const bool packedRgb = p.format == GL_RGB && p.type == GL_UNSIGNED_SHORT_5_6_5;
  const bool alpha = p.format == GL_ALPHA && p.type == GL_UNSIGNED_BYTE;
  const bool redGreen = offered(ctx, Ext_GL_EXT_texture_rg) && (p.format == GL_RED || p.format == GL_RG) &&
                        (p.type == GL_UNSIGNED_BYTE || p.type == GL_FLOAT || p.type == GL_HALF_FLOAT);
  if (rgbBytes || packedRgba || packedRgb || alpha || redGreen)
    return p;
  if (p.format == GL_BGR && p.type == GL_UNSIGNED_INT_2_10_10_10_REV)
    return {GL_BGRA, GL_UNSIGNED_BYTE};
  return kDefaultReadPair;
}

template <size_t N> bool listed(const GLenum (&list)[N], GLenum pname) {
  return std::find(std::begin(list), std::end(list), pname) != std::end(list);
}

} // namespace

StateRowResult answerCompressedFormats(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  CompressedGroup groups[7];
  const uint32_t count = enabledCompressedGroups(ctx, groups);
  int32_t written = 0;
  for (uint32_t g = 0; g < count; ++g)
    for (uint32_t i = 0; i < groups[g].count; ++i) {
      if (pname != kNumCompressedTextureFormats)
        putStateValue<StateKindInt>(sink, groups[g].formats[i], written);
      ++written;
    }
  if (pname == kNumCompressedTextureFormats)
    putStateValue<StateKindInt>(sink, written, 0);
  return StateRowResult::Answered;
}

StateRowResult answerProgramBinaryFormats(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  const ProgramManager* programs = ctx->programManager;
  const uint32_t count = programs ? programs->binaryFormatCount() : 0;
  if (pname == kNumProgramBinaryFormats) {
    putStateValue<StateKindUnsigned>(sink, count, 0);
    return StateRowResult::Answered;
  }
  for (uint32_t i = 0; i < count; ++i)
    putUnsignedListEntry(sink, programs->binaryFormat(i), int32_t(i));
  return StateRowResult::Answered;
}

StateRowResult answerColorBits(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  int32_t bits = 0;
  if (framebuffer && framebuffer->name == 0) {
    bits = int32_t(windowColorBits(framebuffer->state.visual, pname));
  } else if (framebuffer) {
    // The first colour attachment that exists answers.
    for (uint32_t slot = 0; slot < kColorBitsSlots; ++slot)
      if (framebuffer->state.slots[slot]) {
        bits = surfaceSize(*framebuffer, int32_t(slot), colorSizeQuery(pname));
        break;
      }
  }
  putStateValue<StateKindInt>(sink, bits, 0);
  return StateRowResult::Answered;
}

StateRowResult answerDepthStencilBits(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  const bool depth = pname == 0x0D56; // GL_DEPTH_BITS
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  int32_t bits = 0;
  if (framebuffer && framebuffer->name == 0) {
    const FramebufferVisual& visual = framebuffer->state.visual;
    bits = int32_t(depth ? visual.depthBits : visual.stencilBits);
  } else if (framebuffer) {
    bits = depth ? surfaceSize(*framebuffer, kDepthSlot, GL_RENDERBUFFER_DEPTH_SIZE)
                 : surfaceSize(*framebuffer, kStencilSlot, GL_RENDERBUFFER_STENCIL_SIZE);
  }
  putStateValue<StateKindInt>(sink, bits, 0);
  return StateRowResult::Answered;
}

StateRowResult answerDrawableConfig(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  const DrawableBindingHooks& hooks = drawableBindingHooks();
  DrawableFormatView config{};
  if (ctx->drawDrawable && hooks.format)
    config = hooks.format(ctx->drawDrawable);
  // A framebuffer object has no back or accumulation buffer of its own;
  // the colour mode and auxiliary buffers are the configuration's.
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  const bool window = framebuffer && framebuffer->name == 0;
  switch (pname) {
  case 0x0C32: // GL_DOUBLEBUFFER
    putStateValue<StateKindUnsignedByte>(sink, window && config.doubleBuffered ? 1 : 0, 0);
    break;
  case 0x0C31: // GL_RGBA_MODE
    putStateValue<StateKindUnsignedByte>(sink, config.rgba ? 1 : 0, 0);
    break;
  case 0x0C30: // GL_INDEX_MODE
    putStateValue<StateKindInt>(sink, config.rgba ? 0 : 1, 0);
    break;
  case 0x0D51: // GL_INDEX_BITS: a colour-index configuration's buffer is all index
    putStateValue<StateKindInt>(sink, config.rgba ? 0 : config.colorBits, 0);
    break;
  case 0x0C00: // GL_AUX_BUFFERS
    putStateValue<StateKindInt>(sink, config.auxBuffers, 0);
    break;
  default: // GL_ACCUM_RED_BITS ... GL_ACCUM_ALPHA_BITS
    putStateValue<StateKindInt>(sink, window ? config.accumBits[pname - 0x0D58] : 0, 0);
    break;
  }
  return StateRowResult::Answered;
}

StateRowResult answerIntegerMode(GlContext* ctx, GLenum, const StateValueSink& sink) {
  // Whether draw buffer 0 of a framebuffer object is an integer surface.
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  bool integer = false;
  if (framebuffer && framebuffer->name != 0) {
    const uint32_t slot = framebuffer->state.drawBuffers[0] - GL_COLOR_ATTACHMENT0;
    const PixelFormatDescriptor* format =
        slot < kColorBitsSlots ? surfaceFormat(framebuffer->state.slots[slot]) : nullptr;
    integer = format && (format->componentType == GL_INT || format->componentType == GL_UNSIGNED_INT);
  }
  putStateValue<StateKindUnsignedByte>(sink, integer ? 1 : 0, 0);
  return StateRowResult::Answered;
}

StateRowResult answerContextInfo(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  const ContextVersion& version = ctx->version;
  switch (pname) {
  case 0x821B: // GL_MAJOR_VERSION
    putStateValue<StateKindInt>(sink, getContextMajorVersion(version), 0);
    break;
  case 0x821C: // GL_MINOR_VERSION
    putStateValue<StateKindInt>(sink, getContextMinorVersion(version), 0);
    break;
  case 0x821D: // GL_NUM_EXTENSIONS
    countEnabledExtensions(ctx->info.extensions);
    putStateValue<StateKindInt>(sink, ctx->info.extensions.enabledCount + int32_t(getExtraExtensionCount(ctx)), 0);
    break;
  case 0x821E: // GL_CONTEXT_FLAGS
    putStateValue<StateKindInt>(sink, contextFlags(version), 0);
    break;
  case 0x9126: // GL_CONTEXT_PROFILE_MASK
    putStateValue<StateKindInt>(sink, version.profile == ProfileCore ? GL_CONTEXT_CORE_PROFILE_BIT
                                                                     : GL_CONTEXT_COMPATIBILITY_PROFILE_BIT,
                                0);
    break;
  case 0x82E9: // GL_NUM_SHADING_LANGUAGE_VERSIONS
    putStateValue<StateKindUnsigned>(sink, getShadingLanguageVersionCount(version), 0);
    break;
  case 0x8256: // GL_RESET_NOTIFICATION_STRATEGY
    putStateValue<StateKindInt>(sink, version.loseContextOnReset ? GL_LOSE_CONTEXT_ON_RESET : GL_NO_RESET_NOTIFICATION,
                                0);
    break;
  default: // GL_PRIMITIVE_RESTART_FOR_PATCHES_SUPPORTED
    putStateValue<StateKindInt>(sink, 0, 0);
    break;
  }
  return StateRowResult::Answered;
}

StateRowResult answerTimestamp(GlContext* ctx, GLenum, const StateValueSink& sink) {
  putStateValue<StateKindUnsigned64>(sink, scaleGpuTimestamp(ctx, readContextGpuTimestamp(ctx)), 0);
  return StateRowResult::Answered;
}

StateRowResult answerReadFormat(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  const PixelFormatDescriptor* format = readBufferFormat(ctx);
  const GLenum type = format ? GLenum(format->componentType) : 0;
  ReadPair pair = kDefaultReadPair;
  if (!ctx->version.gles) {
    // Desktop reads convert anything but float and integer buffers.
    if (type == GL_FLOAT || type == GL_INT || type == GL_UNSIGNED_INT) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return StateRowResult::Answered;
    }
  } else if (!format) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return StateRowResult::Answered;
  } else if (type == GL_INT) {
    pair = {GL_RGBA_INTEGER, GL_INT};
  } else if (type == GL_UNSIGNED_INT) {
    pair = {GL_RGBA_INTEGER, GL_UNSIGNED_INT};
  } else if (type == GL_UNSIGNED_NORMALIZED || type == GL_SIGNED_NORMALIZED) {
    pair = esNormalizedReadPair(ctx, *format);
    if (pair.format != kDefaultReadPair.format || pair.type != kDefaultReadPair.type) {
      // The format table's own pair is an unsigned entry.
      putStateValue<StateKindUnsigned>(sink, pname == kImplementationColorReadFormat ? pair.format : pair.type, 0);
      return StateRowResult::Answered;
    }
  } else if (type == GL_FLOAT) {
    pair = {GL_RGBA, GL_FLOAT};
  }
  putStateValue<StateKindInt>(sink, pname == kImplementationColorReadFormat ? pair.format : pair.type, 0);
  return StateRowResult::Answered;
}

StateRowResult answerExtendedCounters(GlContext* ctx, GLenum, const StateValueSink& sink) {
  // Bit 4 of the metrics device's feature bits; a device that cannot
  // answer every frequency read answers nothing.
  constexpr uint32_t kExtendedCountersBit = 4;
  uint32_t features = 0;
  if (!getDeviceFrequencyInfo(&features, nullptr, nullptr, nullptr)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return StateRowResult::Answered;
  }
  putStateValue<StateKindUnsignedByte>(sink, (features >> kExtendedCountersBit) & 1, 0);
  return StateRowResult::Answered;
}

StateRowResult answerCapability(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  if (ctx->version.core32 && listed(kCoreRemovedCapabilities, pname))
    return StateRowResult::GateClosed;
  if (ctx->version.gles && !listed(kEsCapabilities, pname))
    return StateRowResult::GateClosed;
  const int32_t bit = readCapability(ctx, pname);
  if (bit < 0)
    return StateRowResult::NotInGroup;
  putStateValue<StateKindInt>(sink, bit, 0);
  return StateRowResult::Answered;
}

} // namespace qa
