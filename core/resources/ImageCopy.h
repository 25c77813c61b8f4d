// glCopyImageSubData: the view classes that decide which formats copy into
// each other, the resolution of each operand (a texture level and face or
// layer, or a renderbuffer) with its checks, the compatibility rules
// between compressed and uncompressed operands, and the choice of the copy
// operation for each pair of operand kinds.
//
// View classes are GL enum values, the driver's own values for the ETC2/EAC
// pairs and the ASTC block sizes, or 0 for a format without a class.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct Renderbuffer;
struct TextureObject;

/// The driver's own view classes.
constexpr uint32_t kViewClassEacR11 = 0x82D30000;
constexpr uint32_t kViewClassEacRg11 = 0x82D30001;
constexpr uint32_t kViewClassEtc2Rgb8 = 0x82D30002;
constexpr uint32_t kViewClassEtc2PunchThrough = 0x82D30003;
constexpr uint32_t kViewClassEtc2Rgba8 = 0x82D30004;
/// The two-dimensional ASTC block sizes, 4x4 to 12x12 in enum order, then
/// the three-dimensional ones, 3x3x3 to 6x6x6.
constexpr uint32_t kViewClassAstcFirst = 0x82D40000;
constexpr uint32_t kAstc2DBlockSizes = 14;
constexpr uint32_t kAstc3DBlockSizes = 10;

/// The class of OpenGL's texture-view table for the formats it lists; the
/// S3TC classes while GL_EXT_texture_compression_s3tc is enabled; 0 for
/// every other format.
uint32_t viewClassOfInternalFormat(const GlContext* ctx, GLenum internalFormat);

/// viewClassOfInternalFormat, and the driver's own classes: the ETC2/EAC
/// pairs always, the two-dimensional ASTC formats with any ASTC extension,
/// the three-dimensional ones with GL_OES_texture_compression_astc.
uint32_t viewClassOfFormatExtended(const GlContext* ctx, GLenum internalFormat);

/// The class of a format whatever the context enables (texture views
/// reinterpret storage that exists already).
uint32_t viewClassOfAnyFormat(GLenum internalFormat);

/// What one operand of a copy resolves to.
struct CopyImageOperand {
  TextureObject* texture;
  Renderbuffer* renderbuffer;
  uint32_t viewClass;
  int32_t samples;
  /// The source region reaches into the image's border.
  bool touchesBorder;
  /// Cube maps: the first face; else 0.
  uint32_t face;
};

/// A region of one operand, in its own texels.
struct CopyImageRegion {
  int32_t level;
  int32_t x, y, z;
  int64_t width, height, depth;
};

/// Resolves the operand \p name of \p target (a texture target index, or
/// GL_RENDERBUFFER) and checks \p region against it. 0, or the GL error
/// to record. The caller holds the name tables' locks.
GLenum resolveCopyImageOperand(GlContext* ctx, uint32_t name, uint32_t target, const CopyImageRegion& region,
                               CopyImageOperand& out);

/// Whether the two resolved operands may copy into each other.
bool copyImageOperandsCompatible(const CopyImageOperand& source, const CopyImageOperand& destination);

/// glCopyImageSubData after the lost-context check: every check in order
/// (each records its error and ends the call), then the copy.
void copyImageSubDataCore(GlContext* ctx, GLuint srcName, GLenum srcTarget, GLint srcLevel, GLint srcX,
                          GLint srcY, GLint srcZ, GLuint dstName, GLenum dstTarget, GLint dstLevel, GLint dstX,
                          GLint dstY, GLint dstZ, GLsizei srcWidth, GLsizei srcHeight, GLsizei srcDepth);

} // namespace qa
