// The image kernels of the block formats: bands of block-height rows, each
// cut into blocks left to right; the last band and the last block of a row
// may be partial.
#include "core/pixel/codecs/BlockImageKernels.h"

#include "core/pixel/codecs/BlockCodecTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qa::pixel {

namespace {

// The factor for a byte that is masked but not shifted down, so it also divides out the byte's
// position. For byte 2, 0x00FF0000 × 1 / (255 × 65536) gives 1.0.
constexpr float channelScale(uint32_t byte) { return 1.0f / (255.0f * float(1u << (8 * byte))); }

// Arguments are byte positions in the texel word, 0 being the least significant.
constexpr ChannelExtractLayout extractLayout(uint32_t rByte, uint32_t gByte, uint32_t bByte, uint32_t aByte) {
  return {{0xFFu << (8 * rByte), 0xFFu << (8 * gByte), 0xFFu << (8 * bByte)},
          {channelScale(rByte), channelScale(gByte), channelScale(bByte)},
          0xFFu << (8 * aByte),
          8 * aByte};
}

} // namespace

// The names list channels from the lowest byte up: here blue is byte 0, green 1, red 2 and alpha
// 3, so the red mask is 0x00FF0000 and the alpha shift 24.
const ChannelExtractLayout kExtractBgra = extractLayout(2, 1, 0, 3);
const ChannelExtractLayout kExtractRgba = extractLayout(0, 1, 2, 3);
const ChannelExtractLayout kExtractAbgr = extractLayout(3, 2, 1, 0);
const ChannelExtractLayout kExtractArgb = extractLayout(1, 2, 3, 0);

namespace {

// For block images the row is a band and the column a block, so the strides count bytes per band
// and per block. Offsets are formed in 64 bits.
const uint8_t* texelAt(const PixelConvImage& image, int32_t row, int32_t column) {
  return static_cast<const uint8_t*>(image.data) + int64_t(row) * image.rowStride + int64_t(column) * image.pixelStride;
}

uint8_t* texelAt(PixelConvImage& image, int32_t row, int32_t column) {
  return static_cast<uint8_t*>(image.data) + int64_t(row) * image.rowStride + int64_t(column) * image.pixelStride;
}

// Bit 4r + c for each valid texel of a 4-wide block; for the 8 x 4 blocks
// the right half's columns land on bits 16 + 4r + (c - 4), their slots.
uint32_t validBlockMask(int32_t rows, int32_t cols) {
  // Two rows of three columns give 0x77. One row of six columns in an 8 x 4 block gives 0xF plus
  // 0x3 << 16, or 0x3000F. The halves never overlap, because four rows of four bits fill exactly
  // 16.
  const int32_t left = std::min(cols, 4);
  uint32_t row = (1u << left) - 1;
  if (cols > 4) row |= ((1u << (cols - 4)) - 1) << 16;
  uint32_t mask = 0;
  for (int32_t r = 0; r < rows; ++r) mask |= row << (4 * r);
  return mask;
}

// The sRGB transfer curve, with the exponent 1 / 2.4. NaN fails all four comparisons and comes out
// as 1.
float encodeSrgb(float x) {
  if (x > 1.0f) return 1.0f;
  if (x < 0.0f) return 0.0f;
  if (x < 0.0031308f) return 12.92f * x;
  if (x < 1.0f) return 1.055f * std::pow(x, 0.41666666f) - 0.055f;
  return 1.0f;
}

uint8_t alphaByte(float a) {
  if (a < 0.0f) return 0;
  if (a < 1.0f) return uint8_t(std::lrint(a * 255.0f));
  return 255;
}

struct GatheredBlock {
  BlockTexel texels[kMaxBlockSlots];
  uint8_t alpha[kMaxBlockSlots];
};

// Cuts source into destination's blocks; read(texel bytes, block, slot)
// fills one slot.
template <typename ReadTexel>
void compressToBlocks(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                      bool withAlpha, ReadTexel read) {
  const BlockCodecRecord* codec = lookupBlockCodec(uint32_t(destination.format));
  // Without an encoder the destination is left as it was.
  if (!codec || !codec->encode) return;
  const int32_t bw = codec->blockWidth, bh = codec->blockHeight;
  const uint32_t slots = uint32_t(bw * bh);
  // A 10 x 6 source in 4 x 4 blocks makes two bands of three blocks. The last band has 2 valid
  // rows and the last block of each band 2 valid columns.
  for (int32_t band = 0, y = 0; y < source.height; ++band, y += bh) {
    const int32_t rows = std::min(bh, source.height - y);
    for (int32_t block = 0, x = 0; x < source.width; ++block, x += bw) {
      const int32_t cols = std::min(bw, source.width - x);
      GatheredBlock gathered;
      for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) read(texelAt(source, y + r, x + c), gathered, codec->slotOrder[r * bw + c]);
      const uint32_t mask = validBlockMask(rows, cols);
      // Slot 0 is the block's top left texel and is always valid, as both loops run only while a
      // row and a column remain. Copying it into the empty slots means the encoder never reads
      // uninitialised memory.
      for (uint32_t slot = 1; slot < slots; ++slot) {
        if (mask >> slot & 1u) continue;
        gathered.texels[slot] = gathered.texels[0];
        gathered.alpha[slot] = gathered.alpha[0];
      }
      codec->encode(context, texelAt(destination, band, block), gathered.texels, withAlpha ? gathered.alpha : nullptr,
                    mask, FormatId(destination.format));
    }
  }
}

// Only a source marked 0 going to a destination marked 1 is converted; other pairs pass their
// values through unchanged.
bool encodesToSrgb(const PixelConvImage& source, const PixelConvImage& destination) {
  return source.colourSpace == 0 && destination.colourSpace == 1;
}

float readFloat(const uint8_t* bytes, uint32_t index) {
  float v;
  std::memcpy(&v, bytes + 4 * index, sizeof v);
  return v;
}

// Assembles the lowest byte first on any host: bytes 0x11, 0x22, 0x33 give 0x332211. Reading just
// count bytes keeps a 24-bit texel from touching the byte after the row's end.
uint32_t readWord(const uint8_t* bytes, uint32_t count) {
  uint32_t word = 0;
  for (uint32_t i = 0; i < count; ++i) word |= uint32_t(bytes[i]) << (8 * i);
  return word;
}

// Each masked value has at most eight significant bits, so its conversion to float is exact even
// in the top byte. Alpha is left for the caller to set.
void extractChannels(const ChannelExtractLayout& layout, uint32_t texel, BlockTexel& out) {
  out.r = float(texel & layout.mask[0]) * layout.scale[0];
  out.g = float(texel & layout.mask[1]) * layout.scale[1];
  out.b = float(texel & layout.mask[2]) * layout.scale[2];
}

// The float value of a decoded byte, per the formats' channel rules: the
// signed RGTC forms hold two's-complement bytes, -128 reading as -1.
float unsignedChannel(uint8_t v) { return float(double(v) * (1.0 / 255.0)); }
// Byte 0x81 is -127 and gives -1; 0x80 would give about -1.008, which the maximum lifts to -1.
float signedChannel(uint8_t v) { return float(std::max(-1.0, double(int8_t(v)) * (1.0 / 127.0))); }

void decodedTexelToFloat(FormatId format, const uint8_t* rgba8, float* out) {
  out[0] = unsignedChannel(rgba8[0]);
  out[1] = unsignedChannel(rgba8[1]);
  out[2] = unsignedChannel(rgba8[2]);
  out[3] = unsignedChannel(rgba8[3]);
  // Replaces the channels a format does not store, with 0 for colour and 1 for alpha, and rereads
  // signed ones. Ids not listed keep all four unsigned values.
  switch (format) {
  case 400: case 401: case 402: case 409: out[3] = 1.0f; break;
  case 411: out[1] = out[2] = 0.0f; out[3] = 1.0f; break;
  case 412: out[0] = signedChannel(rgba8[0]); out[1] = out[2] = 0.0f; out[3] = 1.0f; break;
  case 413: out[2] = 0.0f; out[3] = 1.0f; break;
  case 414:
    out[0] = signedChannel(rgba8[0]);
    out[1] = signedChannel(rgba8[1]);
    out[2] = 0.0f;
    out[3] = 1.0f;
    break;
  default: break;
  }
}

} // namespace

void compressImageToBlocks(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                           const void*, uint8_t) {
  const bool srgb = encodesToSrgb(source, destination);
  compressToBlocks(context, source, destination, true, [srgb](const uint8_t* texel, GatheredBlock& block, uint32_t slot) {
    BlockTexel& t = block.texels[slot];
    t = {readFloat(texel, 0), readFloat(texel, 1), readFloat(texel, 2), readFloat(texel, 3)};
    // Alpha stays linear. The curve also clamps the colours to [0, 1]; without it they reach the
    // encoder as read.
    if (srgb) t = {encodeSrgb(t.r), encodeSrgb(t.g), encodeSrgb(t.b), t.a};
    block.alpha[slot] = alphaByte(t.a);
  });
}

void compressRgbFloatToBlocks(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                              const void*, uint8_t) {
  const bool srgb = encodesToSrgb(source, destination);
  // Passing false hands the encoder a null alpha array, which marks the whole block as opaque.
  compressToBlocks(context, source, destination, false, [srgb](const uint8_t* texel, GatheredBlock& block, uint32_t slot) {
    BlockTexel& t = block.texels[slot];
    t = {readFloat(texel, 0), readFloat(texel, 1), readFloat(texel, 2), 1.0f};
    if (srgb) t = {encodeSrgb(t.r), encodeSrgb(t.g), encodeSrgb(t.b), 1.0f};
    block.alpha[slot] = 255;
  });
}

void compressPacked32ToBlocks(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                              const void* descriptor, uint8_t) {
  // The descriptor must point to a ChannelExtractLayout. It is held by reference, which suffices
  // because the lambda runs only within this call.
  const ChannelExtractLayout& layout = *static_cast<const ChannelExtractLayout*>(descriptor);
  compressToBlocks(context, source, destination, true, [&layout](const uint8_t* texel, GatheredBlock& block, uint32_t slot) {
    const uint32_t word = readWord(texel, 4);
    extractChannels(layout, word, block.texels[slot]);
    // The alpha byte is taken directly and the float derived from it, so both forms agree. With
    // kExtractBgra, 0x80FF0000 gives alpha byte 128, about 0.502, and red 1.0.
    block.alpha[slot] = uint8_t((word & layout.alphaMask) >> layout.alphaShift);
    block.texels[slot].a = float(block.alpha[slot]) / 255.0f;
  });
}

void compressPacked24ToBlocks(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                              const void* descriptor, uint8_t) {
  const ChannelExtractLayout& layout = *static_cast<const ChannelExtractLayout*>(descriptor);
  compressToBlocks(context, source, destination, false, [&layout](const uint8_t* texel, GatheredBlock& block, uint32_t slot) {
    extractChannels(layout, readWord(texel, 3), block.texels[slot]);
    block.texels[slot].a = 1.0f;
    block.alpha[slot] = 255;
  });
}

void decompressBlocksToFloat(GlContext*, const PixelConvImage& source, PixelConvImage& destination, const void*,
                             uint8_t) {
  const FormatId format = FormatId(source.format);
  const BlockCodecRecord* codec = lookupBlockCodec(format);
  if (!codec || !codec->decode) return;
  const int32_t bw = codec->blockWidth, bh = codec->blockHeight;
  const int32_t height = source.height, width = source.width;
  for (int32_t band = 0, y = 0; y < height; ++band, y += bh) {
    const int32_t rows = std::min(bh, height - y);
    for (int32_t block = 0, x = 0; x < width; ++block, x += bw) {
      const int32_t cols = std::min(bw, width - x);
      // Only one of the two buffers is filled for a format, and the copy below tests the same
      // pointer to pick it.
      uint8_t rgba8[4 * kMaxBlockSlots];
      float rgba[4 * kMaxBlockSlots];
      if (codec->decodeFloat)
        codec->decodeFloat(rgba, texelAt(source, band, block), format);
      else
        codec->decode(rgba8, texelAt(source, band, block), format);
      for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
          // Blocks are decoded whole, but only the rows and columns inside the image are copied,
          // so a partial block writes nothing beyond the edge. Each texel written is four floats,
          // 16 bytes.
          const uint32_t slot = codec->slotOrder[r * bw + c];
          float texel[4];
          if (codec->decodeFloat)
            std::memcpy(texel, rgba + 4 * slot, sizeof texel);
          else
            decodedTexelToFloat(format, rgba8 + 4 * slot, texel);
          std::memcpy(texelAt(destination, y + r, x + c), texel, sizeof texel);
        }
    }
  }
}

} // namespace qa::pixel
