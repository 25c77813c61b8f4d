// The texel dumps of texture transfers: with OGL_texDataDumpCount above 0
// the uploads and read-backs print the first texels they move, split into
// the component widths OGL_texDataDumpFormat gives, as a debugging aid.
#pragma once

#include <cstdint>
#include <cstdio>

namespace qa {

/// Most components a dump format names.
constexpr uint32_t kMaxDumpComponents = 20;

/// The component widths of a dump format, least significant first: each
/// non-zero pair of decimal digits from the least significant end is one
/// width, zero pairs skipped; when the widths do not fill whole bytes a
/// padding width comes first. count 0: the format names no component.
struct TexelDumpLayout {
  uint32_t widths[kMaxDumpComponents + 1];
  uint32_t count;
  /// Bytes of one texel.
  uint32_t texelBytes;
};
TexelDumpLayout parseTexelDumpFormat(int64_t format);

/// Writes one dump line to \p out: "### <tag>: (w, ..., w)" with the widths
/// from the most significant to the least, then per texel a space and each
/// component " %X", the first printed component taken from the lowest bits
/// of the texel. At most \p texelCount texels (the number the buffer
/// holds) and at most OGL_texDataDumpCount of them; nothing when the
/// setting is not above 0, the buffer is null, or the format names no
/// component.
void writeClientTexels(std::FILE* out, const void* texels, const char* tag, int64_t texelCount);

/// writeClientTexels to standard output.
void dumpClientTexels(const void* texels, const char* tag, int64_t texelCount);

struct GlContext;
struct TextureImage;
struct TextureObject;

/// Dumps \p image (a level of \p texture) from where it lives: the
/// GPU surface, mapped for reading unless the image is mapped already, or
/// its system-memory copy. Its rows are first gathered into a block of
/// their own (stored width x bytes per texel each); the dump covers stored
/// width x stored height texels. Nothing for a null image, with dumps off,
/// or when the level cannot be read.
void dumpTextureLevel(GlContext* ctx, TextureObject* texture, TextureImage* image, const char* tag);

} // namespace qa
