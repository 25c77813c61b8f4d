// The argument checks of the pixel and texture image transfers: client
// format and type, image sizes and border, internal format against target,
// sub-image targets, multisample images, compressed images and sub-image
// regions, paletted images, colour tables, and the OpenGL ES rules on
// format, type and internal format, on copies into textures and on reads.
//
// Every validator returns 0 when its arguments pass, else the GL error code
// (GL_INVALID_ENUM, GL_INVALID_VALUE or GL_INVALID_OPERATION), and never
// records it: the entry point that called it does. Where a check has a
// message of its own, the validator posts it through the debug output with
// the same code, and only while the context's debug output is enabled.
// In-out arguments are written only as far as the checks got.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct PixelFormatDescriptor;
struct TextureImage;

/// What a transfer does with the client pixels, as the format check sees
/// it. Values are fixed: callers of other layers pass them as numbers.
enum PixelOpKind : uint32_t {
  PixelOpDrawPixels = 0,
  /// glReadPixels and the buffer clears.
  PixelOpReadPixels = 1,
  /// Texture image specification, update, read-back, clear and colour
  /// tables.
  PixelOpTexImage = 3,
  PixelOpCopyTexSubImage = 4,
  /// glDrawPixels recorded into a display list.
  PixelOpDrawPixelsList = 5,
  /// Has rules of its own; no transfer passes it.
  PixelOpReserved = 6,
};

/// Reduces a client format and type for a transfer of kind \p op: format
/// receives its FormatClass and type its ClientTypeCode when each passes.
GLenum validateTexImageFormatType(GlContext* ctx, uint32_t& format, uint32_t& type, uint32_t op);

/// OpenGL ES: whether \p internalFormat may be specified from client data
/// of \p format and \p type (GL enums). Always true when \p checkEnabled is
/// false; never true for a format outside the table.
bool validateEsFormatTypeCombination(const GlContext* ctx, GLenum internalFormat, GLenum format, GLenum type,
                                     bool checkEnabled);

/// OpenGL ES glCopyTexImage2D: whether the read buffer can be copied into
/// \p internalFormat.
GLenum validateEsCopyTexImageFormat(GlContext* ctx, GLenum internalFormat);

/// OpenGL ES glReadPixels: whether \p format and \p type (GL enums) may be
/// read from the read buffer.
GLenum validateEsReadPixelsFormatType(GlContext* ctx, GLenum format, GLenum type);

/// Internal format, border and sizes of an image, then the client format
/// and type (reduced in place as validateTexImageFormatType does).
GLenum validateTexImageDimensions(GlContext* ctx, GLenum internalFormat, int32_t width, int32_t height,
                                  int32_t depth, int32_t border, uint32_t& format, uint32_t& type);

/// Sizes, sample count, OpenGL ES renderability and the sample counts the
/// format supports for a multisampled image of \p target (its
/// TextureTargetIndex \p targetIndex).
GLenum validateMultisampleTexImageArgs(GlContext* ctx, GLenum target, uint32_t targetIndex, int32_t samples,
                                       GLenum internalFormat, int32_t width, int32_t height, int32_t depth);

/// Whether the context offers the compressed format \p internalFormat:
/// the extension of its family is on, or its version has the family.
bool compressedFormatEnabled(const GlContext* ctx, GLenum internalFormat);

/// Level, border, sizes, the extension that enables \p internalFormat and
/// the image size a compressed image of that format needs. Sizes are the
/// image's without border.
GLenum validateCompressedTexImageArgs(GlContext* ctx, int32_t level, GLenum internalFormat, int32_t width,
                                      int32_t height, int32_t depth, int32_t border, int32_t imageSize);

/// Whether \p internalFormat may be given client data of format class
/// \p formatKind on the target \p targetIndex. \p specification is true for
/// image specification, false for read-back.
GLenum validateInternalFormatForTarget(GlContext* ctx, uint32_t targetIndex, GLenum internalFormat,
                                       uint32_t formatKind, bool specification);

/// A paletted image's level and border, then the client format and type.
GLenum validateTexImageLevelFormatType(GlContext* ctx, int32_t level, int32_t border, uint32_t& format,
                                       uint32_t& type);

/// Whether the image \p image of target \p targetIndex may be updated from
/// client data of format class \p formatKind.
GLenum validateTexSubImageTarget(GlContext* ctx, uint32_t targetIndex, const TextureImage* image,
                                 uint32_t formatKind);

/// glColorTableEXT: target (GL enum in, TextureTargetIndex out), width,
/// format and type; \p proxy says whether the target is a proxy.
GLenum validateColorTableArgs(GlContext* ctx, uint32_t& target, int32_t width, uint32_t& format, uint32_t& type,
                              bool& proxy);

/// glColorSubTableEXT: target (GL enum in, TextureTargetIndex out), start,
/// count, format and type.
GLenum validateColorSubTableArgs(GlContext* ctx, uint32_t& target, int32_t start, int32_t count,
                                 uint32_t& format, uint32_t& type);

/// The bytes width x height x depth texels of the descriptor's compressed
/// format take, partial blocks at the edges counted whole; false when the
/// count does not fit in 64 bits.
bool compressedImageBytes(const PixelFormatDescriptor& descriptor, int32_t width, int32_t height, int32_t depth,
                          uint64_t& bytes);

/// Whether a region of a compressed image lies on its block grid (image
/// edges excepted where the format allows partial blocks).
GLenum validateCompressedSubImageRegion(const TextureImage* image, int32_t x, int32_t y, int32_t z, int32_t width,
                                        int32_t height, int32_t depth);

/// The region check of uncompressed texels into a compressed image: the
/// rule above, and then the region must start on the block grid and cover
/// whole blocks except where it ends at the image's edge, whatever its
/// offset. Its blocks are encoded anew from the given texels alone, so a
/// region covering part of a block would lose the rest of that block's
/// texels, and one off the grid would land shifted onto it. A failure
/// gives the format's code of the rule above.
GLenum validateEncodedSubImageRegion(const TextureImage* image, int32_t x, int32_t y, int32_t z, int32_t width,
                                     int32_t height, int32_t depth);

} // namespace qa
