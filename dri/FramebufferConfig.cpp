// The configuration templates, the per-screen configuration lists and the
// drawable format records built from configurations.
#include "dri/FramebufferConfig.h"

#include "core/context/Settings.h"
#include "core/resources/PixelFormatTable.h"
#include "dri/DriScreen.h"

#include <cstdlib>
#include <cstring>

namespace qa::dri {
namespace {

// Expands a few small tables into process-wide configuration templates, then gives each screen its
// own heap copies of the templates the settings allow. The first screen to ask for a list triggers
// the expansion, and later screens reuse the result. Finished lists are chained in a registry that
// frees them when it is destroyed. A configuration is later turned into a drawable's format
// record, which recomputes the channel shifts because the configuration stores only sizes and
// masks. Both steps must therefore use the same shift rules.
struct ColourFormat {
  uint32_t red, green, blue, alpha;
};

constexpr uint32_t kDoubleBufferValues[] = {0, 1};
constexpr ColourFormat kColourFormats[] = {
    {8, 8, 8, 8}, {8, 8, 8, 0}, {5, 6, 5, 0}, {11, 11, 10, 0}, {16, 16, 16, 16}, {32, 32, 32, 32},
};
struct DepthStencil {
  uint32_t depth, stencil;
};
constexpr DepthStencil kDepthStencil[] = {{0, 0}, {24, 0}, {24, 8}};
constexpr uint32_t kSampleCounts[] = {0, 2, 4, 8, 16};
// Must equal the number of combinations, since the loop that fills the array has no bounds check:
// 2 buffer modes x (3 depth/stencil pairs x 5 sample counts for the first colour format + 5 other
// formats x 3 pairs) = 60. Adding a table entry means raising this too.
constexpr size_t kTemplateCapacity = 60;

constexpr uint32_t kTransparentTypeNone = 0x8000;
constexpr uint32_t kAllBits = 0xFFFFFFFF;
constexpr uint32_t kAllTextureTargets = 7;

// Shifts of red, green, blue and alpha.
struct Shifts {
  uint32_t value[4];
};

// Built at the first screen creation, which the loader does not overlap
// with another; read-only afterwards.
FramebufferConfig gTemplates[kTemplateCapacity];
size_t gTemplateCount = 0;

// Red alone decides the type: 11 selects packed float, 16 and 32 select float, and 5 and 8 stay
// RGBA.
uint32_t renderTypeFor(const ColourFormat& colour) {
  if (colour.red == 11) return RenderTypeUnsignedFloat;
  if (colour.red > 15) return RenderTypeFloat;
  return RenderTypeRgba;
}

bool isFloatKind(uint32_t renderType) {
  return (renderType & (RenderTypeFloat | RenderTypeUnsignedFloat)) != 0;
}

// The shifts of a colour layout; false when the layout has none.
bool shiftsFor(uint32_t renderType, uint32_t bufferSize, bool withStencil, Shifts& out) {
  if (!isFloatKind(renderType)) {
    if (bufferSize == 24 || bufferSize == 32) out = {{16, 8, 0, 24}};
    else if (bufferSize == 16) out = {{11, 5, 0, 0}};
    else return false;
    return true;
  }
  if (bufferSize == 64) out = withStencil ? Shifts{{0, 16, 32, 48}} : Shifts{{32, 16, 0, 48}};
  else if (bufferSize == 128) out = withStencil ? Shifts{{0, 32, 64, 96}} : Shifts{{64, 32, 0, 96}};
  else if (bufferSize == 32) out = withStencil ? Shifts{{22, 10, 0, 0}} : Shifts{{0, 10, 22, 0}};
  else return false;
  return true;
}

// ((1 << size) - 1) << shift in 64 bits, the shift count taken modulo 64;
// the low 32 bits are the mask.
uint32_t channelMask(uint32_t size, uint32_t shift) {
  // The 64-bit arithmetic lets a 32-bit channel yield 0xFFFFFFFF, where a 32-bit shift by 32 would
  // be undefined. For 5/6/5 red, size 5 and shift 11 give 0x1F << 11 = 0xF800.
  uint64_t ones = size >= 64 ? ~uint64_t(0) : (uint64_t(1) << size) - 1;
  return uint32_t(ones << (shift % 64));
}

FramebufferConfig makeTemplate(uint32_t doubleBuffer, const ColourFormat& colour,
                               const DepthStencil& ds, uint32_t samples) {
  // Zeroing first matters: fields not set below, such as the accumulation sizes, auxBuffers and
  // the pbuffer limits, stay 0 in every template.
  FramebufferConfig c = {};
  c.renderType = renderTypeFor(colour);
  c.doubleBuffer = doubleBuffer;
  c.redSize = colour.red;
  c.greenSize = colour.green;
  c.blueSize = colour.blue;
  c.alphaSize = colour.alpha;
  c.bufferSize = colour.red + colour.green + colour.blue + colour.alpha;
  Shifts shifts = {};
  // The result can be ignored because each colour format in the table has a sum that shiftsFor
  // knows: 32, 24, 16, 32, 64 and 128.
  shiftsFor(c.renderType, c.bufferSize, ds.stencil > 0, shifts);
  c.redMask = channelMask(colour.red, shifts.value[0]);
  c.greenMask = channelMask(colour.green, shifts.value[1]);
  c.blueMask = channelMask(colour.blue, shifts.value[2]);
  c.alphaMask = colour.alpha ? channelMask(colour.alpha, shifts.value[3]) : 0;
  c.depthSize = ds.depth;
  c.stencilSize = ds.stencil;
  c.transparentType = kTransparentTypeNone;
  c.transparentRed = c.transparentGreen = c.transparentBlue = c.transparentAlpha = kAllBits;
  c.sampleBuffers = samples ? 1 : 0;
  c.samples = samples;
  // Texture binding is advertised only for single-sampled RGBA templates, and exactly one of the
  // RGB and RGBA flags is set, depending on whether there is alpha.
  if (c.renderType == RenderTypeRgba && samples == 0) {
    c.bindToTextureRgb = colour.alpha == 0 ? 1 : 0;
    c.bindToTextureRgba = colour.alpha > 0 ? 1 : 0;
    c.bindToMipmapTexture = 1;
    c.bindToTextureTargets = kAllTextureTargets;
  }
  c.srgbCapable = colour.red == 8 && colour.green == 8 && colour.blue == 8 && samples == 0;
  return c;
}

// Only the first colour format has multisampled templates.
size_t sampleCountsFor(const ColourFormat& colour) {
  // Compares addresses, not values, so the argument must be a reference into kColourFormats. A
  // copy of the first entry would get only one sample count.
  return &colour == &kColourFormats[0] ? sizeof(kSampleCounts) / sizeof(kSampleCounts[0]) : 1;
}

bool offered(const FramebufferConfig& config) {
  const SettingsValues& s = settings();
  // Each float kind needs its own extension setting as well as the shared float-mode switch. RGBA
  // templates are offered whatever the settings say, so a list is not left empty.
  if (config.renderType & RenderTypeFloat)
    return s.OGL_support_GLX_ARB_fbconfig_float && s.OGL_oswmEnableFloatModes;
  if (config.renderType & RenderTypeUnsignedFloat)
    return s.OGL_support_GLX_EXT_fbconfig_packed_float && s.OGL_oswmEnableFloatModes;
  return true;
}

// Every list handed to a loader, chained through a header in front of its
// array. The loader may keep configuration handles after destroying the
// screen, so the lists live until the driver is unloaded.
struct ListHeader {
  ListHeader* next;
};

class ConfigListRegistry {
 public:
  ~ConfigListRegistry() {
    while (head_) {
      ListHeader* header = head_;
      head_ = header->next;
      FramebufferConfig** list = arrayOf(header);
      // Relies on the null terminator to find the end of the copies. They come from malloc, hence
      // free rather than delete.
      for (size_t i = 0; list[i]; ++i) std::free(list[i]);
      std::free(header);
    }
  }

  // A zeroed array of count pointers; null when out of memory.
  FramebufferConfig** allocate(size_t count) {
    // The header and the array share one block, so freeing the header frees both. Zeroing provides
    // the terminator and lets a partly filled list be walked at any moment.
    void* block = std::calloc(1, sizeof(ListHeader) + count * sizeof(FramebufferConfig*));
    return block ? arrayOf(static_cast<ListHeader*>(block)) : nullptr;
  }

  // Takes ownership of the list and its copies. It must be called once per list, and only for one
  // obtained from allocate, since the header is found by stepping back from the array.
  void keep(FramebufferConfig** list) {
    ListHeader* header = headerOf(list);
    header->next = head_;
    head_ = header;
  }

  static void release(FramebufferConfig** list) { std::free(headerOf(list)); }

 private:
  static FramebufferConfig** arrayOf(ListHeader* header) {
    return reinterpret_cast<FramebufferConfig**>(header + 1);
  }
  static ListHeader* headerOf(FramebufferConfig** list) {
    return reinterpret_cast<ListHeader*>(list) - 1;
  }

  ListHeader* head_ = nullptr;
};

ConfigListRegistry gLists;

// For lists not yet passed to keep; a kept list freed here would be freed again by the registry's
// destructor.
void freeCopies(FramebufferConfig** list) {
  for (size_t i = 0; list[i]; ++i) std::free(list[i]);
  ConfigListRegistry::release(list);
}

}  // namespace

size_t buildConfigTemplates() {
  // Restarting from 0 makes a repeated call rewrite the same entries instead of running past the
  // array.
  gTemplateCount = 0;
  for (uint32_t doubleBuffer : kDoubleBufferValues)
    for (const ColourFormat& colour : kColourFormats)
      for (const DepthStencil& ds : kDepthStencil)
        for (size_t s = 0; s < sampleCountsFor(colour); ++s)
          gTemplates[gTemplateCount++] = makeTemplate(doubleBuffer, colour, ds, kSampleCounts[s]);
  return gTemplateCount;
}

const FramebufferConfig** buildConfigList(DriScreen& screen) {
  if (gTemplateCount == 0) buildConfigTemplates();
  if (gTemplateCount == 0) return nullptr;
  // Room for all templates plus the terminator. With float modes off, 42 of the 60 are copied and
  // the remaining 19 slots stay null.
  FramebufferConfig** list = gLists.allocate(gTemplateCount + 1);
  if (!list) return nullptr;
  size_t used = 0;
  for (size_t i = 0; i < gTemplateCount; ++i) {
    if (!offered(gTemplates[i])) continue;
    auto* copy = static_cast<FramebufferConfig*>(std::malloc(sizeof(FramebufferConfig)));
    if (!copy) {
      freeCopies(list);
      return nullptr;
    }
    *copy = gTemplates[i];
    list[used++] = copy;
  }
  // Registered only once complete, so the failure path above can free the list without unlinking
  // it.
  gLists.keep(list);
  screen.configs = const_cast<const FramebufferConfig**>(list);
  return screen.configs;
}

void initDefaultConfig(FramebufferConfig& config) {
  config = {};
  config.renderType = RenderTypeRgba;
  config.doubleBuffer = 1;
  config.redSize = config.greenSize = config.blueSize = config.alphaSize = 8;
  config.bufferSize = 32;
  config.transparentType = kTransparentTypeNone;
  config.transparentRed = config.transparentGreen = config.transparentBlue =
      config.transparentAlpha = kAllBits;
}

namespace {

// The render type separates the two 32-bit layouts: RGBA gives Rgba8Bgra, unsigned float gives
// R11fG11fB10f. An unlisted size, including 0, gives null.
const PixelFormatDescriptor* colourDescriptor(uint32_t renderType, uint32_t bufferSize) {
  if (isFloatKind(renderType)) {
    switch (bufferSize) {
      case 64: return pixelFormat(PixelFormatRow::Rgba16f);
      case 128: return pixelFormat(PixelFormatRow::Rgba32f);
      case 32: return pixelFormat(PixelFormatRow::R11fG11fB10f);
      default: return nullptr;
    }
  }
  switch (bufferSize) {
    case 24: return pixelFormat(PixelFormatRow::Rgb8Bgrx);
    case 32: return pixelFormat(PixelFormatRow::Rgba8Bgra);
    case 16: return pixelFormat(PixelFormatRow::Rgb565);
    default: return nullptr;
  }
}

}  // namespace

void buildDrawableFormatInfo(const FramebufferConfig& c, int32_t kind, DrawableFormatInfo& info) {
  if (kind == DrawableKindNoConfig) {
    info = {};
    info.kind = DrawableKindNoConfig;
    return;
  }
  Shifts shifts = {};
  // Same inputs as in makeTemplate, so the shifts agree with the masks copied from a template's
  // configuration.
  shiftsFor(c.renderType, c.bufferSize, c.stencilSize > 0, shifts);
  info.colorFormat = colourDescriptor(c.renderType, c.bufferSize);

  const bool floatKind = isFloatKind(c.renderType);
  info.isColor = (c.renderType & (RenderTypeRgba | RenderTypeFloat | RenderTypeUnsignedFloat)) != 0;
  // The setting overrides the configuration, and bufferMask below follows this result rather than
  // c.doubleBuffer.
  info.doubleBuffered = settings().OGL_forceSingleBuffer ? 0 : c.doubleBuffer == 1;
  info.stereo = uint8_t(c.stereo);
  info.srgbCapable = c.srgbCapable;
  info.hasColor = c.bufferSize > 0;
  info.hasAccum = c.accumRedSize + c.accumGreenSize + c.accumBlueSize + c.accumAlphaSize > 0;
  info.hasDepth = c.depthSize > 0;
  info.hasStencil = c.stencilSize > 0;
  info.multisampled = c.sampleBuffers > 0;
  const uint32_t sizes[4] = {c.redSize, c.greenSize, c.blueSize, c.alphaSize};
  const uint32_t masks[4] = {c.redMask, c.greenMask, c.blueMask, c.alphaMask};
  const uint32_t accum[4] = {c.accumRedSize, c.accumGreenSize, c.accumBlueSize, c.accumAlphaSize};
  for (int i = 0; i < 4; ++i) {
    info.colorSizes[i] = sizes[i];
    info.colorShifts[i] = shifts.value[i];
    info.colorMasks[i] = masks[i];
    info.accumSizes[i] = accum[i];
  }
  // A 24-bit colour buffer is stored in 32 bits.
  info.colorBits = c.bufferSize == 24 && !floatKind ? 32 : c.bufferSize;
  info.reserved = 0;
  info.colorBitsAgain = info.colorBits;
  info.depthBits = c.depthSize;
  info.stencilBits = c.stencilSize;
  // A configuration says 0 for no multisampling, while the drawable record counts at least one
  // sample per pixel.
  info.sampleCount = c.samples ? c.samples : 1;
  info.auxBuffers = c.auxBuffers;

  // Templates use only depths 0 and 24. A size outside these cases leaves the field as the caller
  // passed it, because info is cleared only for DrawableKindNoConfig.
  if (c.depthSize == 24) info.depthFormat = pixelFormat(PixelFormatRow::DepthComponent24);
  else if (c.depthSize == 32) info.depthFormat = pixelFormat(PixelFormatRow::DepthComponent32f);
  else if (c.depthSize == 0) info.depthFormat = nullptr;
  if (c.stencilSize == 8) info.stencilFormat = pixelFormat(PixelFormatRow::StencilIndex8);
  else if (c.stencilSize == 0) info.stencilFormat = nullptr;

  // A double-buffered, multisampled drawable with 24-bit depth and 8-bit stencil gets 3 | 0x800 |
  // 0x1000 | 0x4000 = 0x5803.
  info.bufferMask = info.doubleBuffered ? 3 : 1;
  if (info.hasDepth) info.bufferMask |= 0x800;
  if (info.hasStencil) info.bufferMask |= 0x1000;
  if (info.multisampled) info.bufferMask |= 0x4000;
  info.kind = kind;
}

namespace {

struct SurfaceImageCodeRow {
  uint32_t formatId;
  uint32_t code;
};

// Each code here is also a driCode in the image format table of dri/ImageFormats.cpp, so
// setUpImageFormat accepts it.
constexpr SurfaceImageCodeRow kSurfaceImageCodes[] = {
    {314, 0x1001},  // RGB 5/6/5
    {315, 0x100C},  // RGBA 4/4/4/4
    {319, 0x1005},  // XBGR 8/8/8/8
    {320, 0x1002},  // XRGB 8/8/8/8
    {322, 0x1004},  // ABGR 8/8/8/8
    {323, 0x1003},  // ARGB 8/8/8/8
};

}  // namespace

// Leaves code unchanged when it returns false.
bool imageFormatForSurfaceFormat(uint32_t formatId, uint32_t& code) {
  for (const SurfaceImageCodeRow& row : kSurfaceImageCodes)
    if (row.formatId == formatId) {
      code = row.code;
      return true;
    }
  return false;
}

}  // namespace qa::dri
