// The attachment formats of the anti-aliasing post-process.
#include "core/context/CmaaFormats.h"

#include <GL/glcorearb.h>

namespace qa {
namespace {

struct CmaaFormatRow {
  uint32_t hwFormat;
  CmaaAttachmentFormats formats;
};

// Four-channel 8-bit layouts in either channel order are viewed as RGBA8;
// the sRGB ones keep an sRGB copy so that the blend reads linear colours.
// Layouts without alpha bind as RGB8.
constexpr CmaaFormatRow kCmaaFormatRows[] = {
    {0xC0, {GL_RGBA8, GL_RGBA8}},          // B8G8R8A8_UNORM
    {0xC7, {GL_RGBA8, GL_RGBA8}},          // R8G8B8A8_UNORM
    {0xC1, {GL_RGBA8, GL_SRGB8_ALPHA8}},   // B8G8R8A8_UNORM_SRGB
    {0xC8, {GL_RGBA8, GL_SRGB8_ALPHA8}},   // R8G8B8A8_UNORM_SRGB
    {0xC2, {GL_RGB10_A2, GL_RGB10_A2}},    // R10G10B10A2_UNORM
    {0xE9, {GL_RGB8, GL_RGB8}},            // B8G8R8X8_UNORM
    {0xEB, {GL_RGB8, GL_RGB8}},            // R8G8B8X8_UNORM
    {0xEA, {GL_RGB8, GL_SRGB8}},           // B8G8R8X8_UNORM_SRGB
    {0xEC, {GL_RGB8, GL_SRGB8}},           // R8G8B8X8_UNORM_SRGB
    {0x100, {GL_RGB565, GL_RGB565}},       // B5G6R5_UNORM
    {0x102, {GL_RGB5_A1, GL_RGB5_A1}},     // B5G5R5A1_UNORM
    {0x104, {GL_RGBA4, GL_RGBA4}},         // B4G4R4A4_UNORM
    {0x106, {GL_RG8, GL_RG8}},             // R8G8_UNORM
    {0x140, {GL_R8, GL_R8}},               // R8_UNORM
};

} // namespace

bool cmaaAttachmentFormats(uint32_t hwFormat, CmaaAttachmentFormats& out) {
  for (const CmaaFormatRow& row : kCmaaFormatRows) {
    if (row.hwFormat == hwFormat) {
      out = row.formats;
      return true;
    }
  }
  return false;
}

} // namespace qa
