// Compressed texture images moved whole blocks at a time: the loads of
// glCompressedTexImage* and glCompressedTexSubImage* and the read-back of
// glGetCompressedTexImage, each a pixel operation whose two sides share
// the level's compressed layout. Client images are laid out by the
// compressed rules of the pixel-store record (block width, height, depth
// and size; a rule whose block values are unset is not applied).
//
// The GPU block routes have no executors yet: every path but the error
// copies the blocks on the CPU.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct PixelStoreState;
struct TextureImage;
struct TextureObject;

/// Where the blocks of a compressed client image lie: the bytes from one
/// row of blocks to the next and from the client pointer to the first
/// block.
struct CompressedClientLayout {
  int64_t rowStride;
  int64_t skipBytes;
};

/// The client layout of a region of widthBlocks x heightBlocks blocks of
/// \p blockBytes bytes under \p record's compressed rules. Slices follow
/// one another without a gap.
CompressedClientLayout compressedClientLayout(const PixelStoreState& record, int64_t widthBlocks, int64_t heightBlocks,
                                              int64_t blockBytes);

/// Bytes of one ASTC block.
constexpr uint32_t kAstcBlockBytes = 16;

/// Whether blocks loaded into a level of \p internalFormat get the
/// void-extent colour patch on this context's device: the device's
/// astcVoidExtentColorWa is set and the format is one of the 2D linear
/// ASTC formats (GL_COMPRESSED_RGBA_ASTC_4x4_KHR to _12x12_KHR; neither
/// the sRGB nor the 3D ones).
bool astcVoidExtentPatchApplies(const GlContext* ctx, uint32_t internalFormat);

/// The void-extent colour patch over \p count 16-byte ASTC blocks: in
/// each LDR void-extent block (byte 0 0xFC, bit 0 of byte 1 set, bit 1
/// clear) every colour component (the little-endian 16-bit values at bytes
/// 8, 10, 12 and 14) whose value is 1, 2 or 3 becomes 0. Other components
/// and blocks are left as they are.
void patchAstcVoidExtentBlocks(uint8_t* blocks, uint64_t count);

/// Loads the whole compressed image of level \p level of face \p face from
/// \p data (or from offset 0 of a non-empty unpack buffer when it is
/// null). Sizes in texels. A zero size leaves the level without storage;
/// GL_OUT_OF_MEMORY, the image reset, when it cannot be given storage.
void loadCompressedTextureImage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, int32_t width,
                                int32_t height, int32_t depth, const void* data);

/// Loads the blocks of the region at (x, y, z), width x height x depth
/// texels, of an existing compressed level; offsets lie on the block grid.
void loadCompressedTextureSubImage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, int32_t x,
                                   int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth, const void* data,
                                   bool ignoreUnpackBuffer);

/// glCompressedTexImage2D of a paletted format (GL_PALETTE4_RGB8_OES ...
/// GL_PALETTE8_RGB5_A1_OES): \p level 0 or below gives 1 - level levels,
/// each decoded into its palette entries and defined from them as client
/// texels of the palette's layout. GL_INVALID_VALUE for a level above 0 or
/// an imageSize other than the palette and every level's indices,
/// GL_INVALID_ENUM for a target other than GL_TEXTURE_2D; the levels are
/// checked and defined in turn, those before a failing one staying defined.
void definePalettedTexImage(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, uint32_t face, int32_t level,
                            int32_t width, int32_t height, int32_t border, int32_t imageSize, uint32_t internalFormat,
                            const void* data);

/// Whether \p internalFormat is an ETC1, ETC2 or EAC format, which no
/// device of this driver samples: its images are decoded on the CPU.
bool isEtcDecodedFormat(const GlContext* ctx, uint32_t internalFormat);

/// glCompressedTexImage2D or 3D of an ETC1, ETC2 or EAC image whose
/// arguments passed their checks: the blocks of each of the \p depth
/// slices (from \p data, or at that offset into the unpack buffer), one
/// slice after another, are decoded and level \p level of face \p face is
/// defined from the texels in the format chooseEtcFallbackFormat gives.
/// Without data the level is defined without texels. GL_OUT_OF_MEMORY when
/// the decoding or the buffer mapping fails.
void defineEtcDecodedImage(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, uint32_t face, uint32_t level,
                           int32_t width, int32_t height, int32_t depth, int32_t border, int32_t imageSize,
                           uint32_t internalFormat, const void* data);

/// glCompressedTexSubImage2D or 3D of an ETC1, ETC2 or EAC region of
/// \p image (level of face \p face, null when not defined), which holds
/// the decoding of \p format's blocks (else GL_INVALID_OPERATION): offsets
/// on the block grid and sizes of whole blocks unless they reach the
/// image's edge (GL_INVALID_OPERATION), the region inside the image, its
/// slices too, and imageSize its blocks' bytes (GL_INVALID_VALUE). The
/// blocks are decoded and the region replaced by their texels. The caller
/// holds the texture lock.
void updateEtcDecodedImage(GlContext* ctx, TextureObject* texture, uint32_t face, const TextureImage* image, int32_t x,
                           int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth, int32_t imageSize,
                           uint32_t format, const void* data);

/// Reads every block of level \p level of face \p face into \p data (an
/// offset into a non-empty pack buffer while one is bound) under the pack
/// record's compressed rules. Levels marked for generation are brought up
/// to date first; a level that this defines anew (from an uncompressed
/// base) is not copied, since the caller bounded the read by its blocks.
void getCompressedTexImage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, void* data);

} // namespace qa
