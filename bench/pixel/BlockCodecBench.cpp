//===- bench/pixel/BlockCodecBench.cpp - Block encoders and decoders -----===//
//
// Encodes and decodes the 1024 blocks of a 128 x 128 synthetic image
// (smooth colour and alpha ramps with a little noise, as a photograph's
// blocks are) through the codec table's entries; the 8 x 4 FXT1 blocks
// take two 4 x 4 blocks each, with and without the nicest hint's searches.
// BPTC decoding runs over random blocks, which reach every mode (a single
// encoder mode would time one path). Throughput is blocks.
//
//===----------------------------------------------------------------------===//

#include "core/pixel/codecs/BlockCodecTable.h"
#include "core/pixel/codecs/detail/Fxt1Encoders.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace qa::pixel {
namespace {

// 32 x 32 blocks of 4 x 4 texels make up the image. The encoding loops read it directly, the
// table-driven decoding loops first encode it outside the timed region, and the BPTC loop uses
// generated bytes instead. Source and destination buffers are all prepared before timing, and each
// iteration then passes over the whole set of blocks once.
constexpr uint32_t kBlocks = 1024;

// Colours and 8-bit alpha run in parallel, block after block: a slot of block b is at 16 * b +
// slot in both vectors.
struct SyntheticBlocks {
  std::vector<BlockTexel> texels;
  std::vector<uint8_t> alpha;
};

// Built on the first call and shared by later ones. The generator starts from a fixed state, so
// separate runs work on the same image.
const SyntheticBlocks& syntheticBlocks() {
  static const SyntheticBlocks blocks = [] {
    SyntheticBlocks b;
    b.texels.resize(kBlocks * 16);
    b.alpha.resize(kBlocks * 16);
    uint32_t state = 1;
    for (uint32_t block = 0; block < kBlocks; ++block) {
      for (uint32_t slot = 0; slot < 16; ++slot) {
        // The block index gives the tile and the slot gives the texel inside it, row by row. Block
        // 33, slot 6 is column 1 * 4 + 2 = 6 and row 1 * 4 + 1 = 5; the last slot of the last
        // block reaches 127 / 127 = 1.
        float x = float((block % 32) * 4 + slot % 4) / 127.0f;
        float y = float((block / 32) * 4 + slot / 4) / 127.0f;
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        // The noise is at most 0.05, so the largest channel value is 0.9 + 0.05 = 0.95 and none
        // needs clamping.
        float noise = float(state >> 24) / 255.0f * 0.05f;
        b.texels[16 * block + slot] = {x * 0.9f + noise, y * 0.8f + noise, (1.0f - x) * 0.7f + noise, 1.0f};
        // In effect column plus row, at most 254, so the value fits a byte.
        b.alpha[16 * block + slot] = uint8_t((x + y) * 127.0f);
      }
    }
    return b;
  }();
  return blocks;
}

void encodeBlocks(benchmark::State& state, FormatId formatId) {
  const SyntheticBlocks& source = syntheticBlocks();
  const BlockCodecRecord* codec = lookupBlockCodec(formatId);
  uint32_t bytes = blockCodecBlockBytes(formatId);
  std::vector<uint8_t> destination(uint64_t(kBlocks) * bytes);
  for (auto _ : state) {
    for (uint32_t block = 0; block < kBlocks; ++block)
      codec->encode(nullptr, destination.data() + uint64_t(block) * bytes, &source.texels[16 * block],
                    &source.alpha[16 * block], 0xFFFF, formatId);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
}

void decodeBlocks(benchmark::State& state, FormatId formatId) {
  const SyntheticBlocks& source = syntheticBlocks();
  const BlockCodecRecord* codec = lookupBlockCodec(formatId);
  uint32_t bytes = blockCodecBlockBytes(formatId);
  std::vector<uint8_t> blocks(uint64_t(kBlocks) * bytes);
  // Encoded once before timing, so the loop measures decoding alone, on the block modes this
  // encoder chose.
  for (uint32_t block = 0; block < kBlocks; ++block)
    codec->encode(nullptr, blocks.data() + uint64_t(block) * bytes, &source.texels[16 * block],
                  &source.alpha[16 * block], 0xFFFF, formatId);
  // Sixteen texels of four bytes, whatever the compressed size of the block.
  std::vector<uint8_t> texels(uint64_t(kBlocks) * 64);
  for (auto _ : state) {
    for (uint32_t block = 0; block < kBlocks; ++block)
      codec->decode(texels.data() + uint64_t(block) * 64, blocks.data() + uint64_t(block) * bytes, formatId);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
}

void decodeBptcBlocks(benchmark::State& state, FormatId formatId) {
  const BlockCodecRecord* codec = lookupBlockCodec(formatId);
  std::vector<uint8_t> blocks(uint64_t(kBlocks) * 16);
  uint32_t seed = 418;
  for (uint8_t& b : blocks) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  std::vector<float> floats(uint64_t(kBlocks) * 64);
  std::vector<uint8_t> bytes(uint64_t(kBlocks) * 64);
  for (auto _ : state) {
    for (uint32_t block = 0; block < kBlocks; ++block) {
      // A codec with a float decoder is timed through it and has room for 64 floats a block; the
      // others get 64 bytes. The test sits inside the timed loop.
      if (codec->decodeFloat)
        codec->decodeFloat(floats.data() + uint64_t(block) * 64, blocks.data() + uint64_t(block) * 16, formatId);
      else
        codec->decode(bytes.data() + uint64_t(block) * 64, blocks.data() + uint64_t(block) * 16, formatId);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
}

// Each FXT1 block takes 32 texels, so the last one, 511, reads texels 16352 to 16383, exactly the
// end of the image.
constexpr uint32_t kFxt1Blocks = kBlocks / 2;

void encodeFxt1Blocks(benchmark::State& state, FormatId formatId, bool nicest) {
  const SyntheticBlocks& source = syntheticBlocks();
  std::vector<uint8_t> destination(uint64_t(kFxt1Blocks) * 16);
  for (auto _ : state) {
    for (uint32_t block = 0; block < kFxt1Blocks; ++block) {
      const BlockTexel* texels = &source.texels[32 * block];
      // Calls the encoders directly because the table's encode entry is given no nicest argument.
      // Format 409 passes no alpha; any other id takes the alpha path.
      if (formatId == 409)
        encodeFxt1Rgb(destination.data() + uint64_t(block) * 16, texels, 0xFFFFFFFFu, nicest);
      else
        encodeFxt1Rgba(destination.data() + uint64_t(block) * 16, texels, &source.alpha[32 * block], 0xFFFFFFFFu,
                       nicest);
    }
    benchmark::ClobberMemory();
  }
  // Items are 8 x 4 blocks, so a given rate here covers twice the texels of the same rate for a 4
  // x 4 format.
  state.SetItemsProcessed(int64_t(state.iterations()) * kFxt1Blocks);
}

void decodeFxt1Blocks(benchmark::State& state, FormatId formatId) {
  const SyntheticBlocks& source = syntheticBlocks();
  const BlockCodecRecord* codec = lookupBlockCodec(formatId);
  std::vector<uint8_t> blocks(uint64_t(kFxt1Blocks) * 16);
  for (uint32_t block = 0; block < kFxt1Blocks; ++block)
    codec->encode(nullptr, blocks.data() + uint64_t(block) * 16, &source.texels[32 * block], &source.alpha[32 * block],
                  0xFFFFFFFFu, formatId);
  std::vector<uint8_t> texels(uint64_t(kFxt1Blocks) * 128);
  for (auto _ : state) {
    for (uint32_t block = 0; block < kFxt1Blocks; ++block)
      codec->decode(texels.data() + uint64_t(block) * 128, blocks.data() + uint64_t(block) * 16, formatId);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFxt1Blocks);
}

BENCHMARK_CAPTURE(encodeBlocks, dxt1, FormatId(400));
BENCHMARK_CAPTURE(encodeBlocks, dxt1_punch_through, FormatId(403));
BENCHMARK_CAPTURE(encodeBlocks, dxt3, FormatId(404));
BENCHMARK_CAPTURE(encodeBlocks, dxt5, FormatId(405));
BENCHMARK_CAPTURE(encodeBlocks, rgtc1, FormatId(411));
BENCHMARK_CAPTURE(encodeBlocks, rgtc2, FormatId(413));
BENCHMARK_CAPTURE(encodeBlocks, rgtc2_signed, FormatId(414));
BENCHMARK_CAPTURE(encodeBlocks, bptc_unorm, FormatId(415));
BENCHMARK_CAPTURE(encodeBlocks, bptc_unsigned_float, FormatId(418));
BENCHMARK_CAPTURE(decodeBlocks, dxt1, FormatId(400));
BENCHMARK_CAPTURE(decodeBlocks, dxt3, FormatId(404));
BENCHMARK_CAPTURE(decodeBlocks, dxt5, FormatId(405));
BENCHMARK_CAPTURE(decodeBlocks, rgtc1, FormatId(411));
BENCHMARK_CAPTURE(decodeBlocks, rgtc2, FormatId(413));
BENCHMARK_CAPTURE(decodeBlocks, rgtc2_signed, FormatId(414));
BENCHMARK_CAPTURE(decodeBptcBlocks, bptc_unorm, FormatId(415));
BENCHMARK_CAPTURE(decodeBptcBlocks, bptc_unsigned_float, FormatId(418));
BENCHMARK_CAPTURE(decodeBptcBlocks, bptc_signed_float, FormatId(417));
// Each pair runs the same image and format with the flag off and on, so the difference within a
// pair is the cost of the nicest searches.
BENCHMARK_CAPTURE(encodeFxt1Blocks, fxt1_rgb, FormatId(409), false);
BENCHMARK_CAPTURE(encodeFxt1Blocks, fxt1_rgb_nicest, FormatId(409), true);
BENCHMARK_CAPTURE(encodeFxt1Blocks, fxt1_rgba, FormatId(410), false);
BENCHMARK_CAPTURE(encodeFxt1Blocks, fxt1_rgba_nicest, FormatId(410), true);
BENCHMARK_CAPTURE(decodeFxt1Blocks, fxt1_rgb, FormatId(409));
BENCHMARK_CAPTURE(decodeFxt1Blocks, fxt1_rgba, FormatId(410));

} // namespace
} // namespace qa::pixel
