// Where the texels of a texture level live outside the texture's GPU
// surface, and the description of that surface. A level keeps its texels
// either in a system-memory copy of its own (ImageLayout placement of its
// TextureImage, with one offset entry per layer or depth slice) or in the
// GPU surface that holds the texture's whole mip chain (subresourceLayout);
// activeLayout points at the one in use. The face masks say which:
// allocatedLevelMask the levels in the surface, stagedLevelMask the levels
// with a copy.
//
// This file owns the copies (their pitches, their offset tables, their
// blocks), the copy of a level between two records, and the rules that
// describe the surface a texture is laid out in: whether the CPU must be
// able to lock it, the compressed layout code of its format, the usage
// kind and the shape template of its target.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct ImageLayout;
struct PixelFormatDescriptor;
struct TextureFace;
struct TextureImage;
struct TextureObject;

/// The pitches and size of a level's system-memory copy, in 64 bits.
struct LevelCopySize {
  uint64_t rowPitch;
  /// 0 for targets of one slice.
  uint64_t slicePitch;
  uint64_t size;
  uint32_t slices;
};

/// The copy's sizes for \p image of a texture of target index
/// \p targetIndex: rows of the allocated width (blocks for compressed
/// formats) times the bytes of one texel of the image's layout, rounded up
/// to 4 bytes; the layered targets (3D, arrays, their proxies) lay out one
/// slice of the allocated height per depth or layer.
LevelCopySize levelSystemCopySize(uint32_t targetIndex, const TextureImage& image);

/// Gives \p image (level \p level of \p face) a system-memory copy: a block
/// of the copy's size whose data pointer lies 8 to 15 bytes into it, 8-byte
/// aligned, with the block's own address in the 8 bytes before; the offset
/// table has one entry per slice at slice x slice pitch. Sets the level's
/// bit in the face's copy mask. Null, with nothing kept, when the image has
/// no format or its FormatId lies outside the format table, the sizes do
/// not fit the record's 32-bit pitches, the size does not fit the address
/// space, or memory runs out.
void* allocateLevelSystemCopy(const TextureObject& texture, TextureFace& face, TextureImage& image);

/// Whether \p image has a system-memory copy laid out as a copy made for
/// it now would be (the same pitches, slices and size), whatever the
/// image held before: a new definition of the level can write into it.
bool levelSystemCopyFits(uint32_t targetIndex, const TextureImage& image);

/// Frees \p image's system-memory copy (nothing without one): its block,
/// pitches and offset table (back to the inline entry with no entries),
/// and the level's bit in the face's copy mask. An active record that was
/// the copy becomes null.
void freeLevelSystemCopy(TextureFace& face, TextureImage& image);

/// Copies the texels of \p image from \p source to \p destination, slice
/// by slice (the destination's offset entries): bytes per row are the
/// smaller of the two row pitches. Equal pitches and 16-byte aligned
/// slices are copied as one block of rows x pitch bytes, everything else
/// row by row, each side advancing by its own pitch. Rows are the image's
/// allocated height (blocks for compressed formats).
void copyLevelMemory(const TextureImage& image, ImageLayout& destination, const ImageLayout& source);

/// The six surface shapes a texture is laid out in.
struct LayoutTemplate {
  /// 1-3 dimensions; 4 for a cube map.
  uint32_t dimension;
  /// The memory library's resource type: 0 1D, 1 2D, 2 3D, 3 cube.
  uint32_t memoryType;
  uint32_t faces;
  bool array;
  bool multisample;
};

/// The templates by shape.
enum class LayoutShape : uint8_t { Linear1D, Array1D, Plane2D, Array2D, Volume3D, CubeMap };
const LayoutTemplate& layoutTemplate(LayoutShape shape);

/// Level sizes above which a 1D array asks for a storage of one level.
constexpr uint64_t kSingleLevel1DArrayBytes = 0x100000;

/// The template of target index \p targetIndex for \p format: 1D targets
/// the 1D shape (2D for depth or stencil formats when
/// \p depthStencil1DAs2D), 3D, cube (not cube arrays), 1D array (setting
/// \p singleLevel, when given, for a colour level of more than
/// kSingleLevel1DArrayBytes bytes unless \p noSingleLevel), the 2D array
/// shape for 2D arrays, 2D multisample arrays and cube arrays, none for
/// buffer textures and indexes past the proxies, 2D for the rest.
const LayoutTemplate* chooseLayoutTemplate(uint32_t targetIndex, const PixelFormatDescriptor& format,
                                           uint64_t levelBytes, bool noSingleLevel, bool depthStencil1DAs2D,
                                           bool* singleLevel);

/// 0 for uncompressed formats and compressed formats the layouts do not
/// know; else the layout code of the format's compressed family (2-73;
/// the 2D RGBA ASTC formats move to their high-dynamic-range codes while
/// that extension is enabled). Formats stored in hardware format 456 that
/// have no code of their own take 1.
uint32_t compressedLayoutCode(const GlContext* ctx, const PixelFormatDescriptor& format);

/// 1 for the depth internal formats (the surface is tiled for depth
/// access), else 2 for usage hint 1 and 3 for usage hint 2 (both linear),
/// else 0.
uint32_t resourceUsageKind(uint32_t usageHint, GLenum internalFormat);

/// Whether \p texture must keep a surface the CPU can lock, by the first
/// rule that answers: locking everywhere by setting, CPU pixel paths on a
/// target other than 2D, the driver's own textures, a usage hint, a CPU
/// pixel path's RGB layout without alpha, a 1 x 1 x 1 texture; then a last
/// compressed image (no), luminance layouts or a compressed level 0 (yes),
/// CPU pixel paths off (no), integer layouts and the small packed internal
/// formats (yes), unpack skips in force (yes), and last whether \p image
/// has a border. \p image may be null (the texture's base image is used).
bool mustStayLockable(const GlContext* ctx, const TextureObject& texture, const TextureImage* image);

} // namespace qa
