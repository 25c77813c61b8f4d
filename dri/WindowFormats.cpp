// The pixel-format descriptors of the DRI layer.
#include "dri/WindowFormats.h"

namespace qa {
namespace {

using K = ComponentKind;

// A compatibility-profile base format that glcorearb.h does not define.
constexpr GLenum kGlLuminance = 0x1909;

// bitCount is the stored size, not the sum of the channels: FormatXRGB8888 takes 32 bits but has 8
// + 8 + 8 = 24 bits of colour and alpha 0. Depth and stencil rows leave the four channel sizes at
// zero, and FormatL8 puts its 8 bits in redBits.
constexpr PixelFormatDescriptor kDescriptors[] = {
    {FormatL8, kGlLuminance, K::Luminance, 8, 8, 0, 0, 0},
    {FormatR5G6B5, GL_RGB, K::UnsignedNormalized, 16, 5, 6, 5, 0},
    {FormatRGBA4444, GL_RGBA, K::UnsignedNormalized, 16, 4, 4, 4, 4},
    {FormatXBGR8888, GL_RGB, K::UnsignedNormalized, 32, 8, 8, 8, 0},
    {FormatXRGB8888, GL_RGB, K::UnsignedNormalized, 32, 8, 8, 8, 0},
    {FormatABGR8888, GL_RGBA, K::UnsignedNormalized, 32, 8, 8, 8, 8},
    {FormatARGB8888, GL_RGBA, K::UnsignedNormalized, 32, 8, 8, 8, 8},
    {FormatRGBA32F, GL_RGBA, K::Float, 128, 32, 32, 32, 32},
    {FormatRGBA16F, GL_RGBA, K::Float, 64, 16, 16, 16, 16},
    {FormatR11G11B10F, GL_RGB, K::Float, 32, 11, 11, 10, 0},
    {FormatR8, GL_RED, K::UnsignedNormalized, 8, 8, 0, 0, 0},
    {FormatRG88, GL_RG, K::UnsignedNormalized, 16, 8, 8, 0, 0},
    {FormatDepth24, GL_DEPTH_COMPONENT, K::Depth, 32, 0, 0, 0, 0},
    {FormatDepth32F, GL_DEPTH_COMPONENT, K::Depth, 32, 0, 0, 0, 0},
    {FormatStencil8, GL_STENCIL_INDEX, K::Stencil, 8, 0, 0, 0, 0},
};

}  // namespace

// Compares ids row by row, since they have gaps and cannot index the table. The result points into
// static storage: callers never free it, and equal ids give the same pointer.
const PixelFormatDescriptor* findPixelFormat(uint32_t formatId) {
  for (const PixelFormatDescriptor& d : kDescriptors)
    if (d.formatId == formatId) return &d;
  return nullptr;
}

}  // namespace qa
