/*
 * Hands out space for a list under construction from three chains of malloc'ed blocks: nodes, bulk
 * data and captured arrays. Each request advances its stream's cursor while the block has room,
 * and otherwise a new block is linked behind the last one. A failed allocation sets listError,
 * which blocks further chaining, while the blocks already made stay linked so that they can be
 * freed.
 */
#include "core/draw/DisplayListStore.h"
#include "core/draw/DisplayListSizes.h"

#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qa {

namespace {

constexpr uint64_t kLinkBytes = 8;
/// The link word and the end marker a block always has room for.
constexpr uint64_t kBlockOverhead = kLinkBytes + 4;

constexpr uint64_t roundUpTo4(uint64_t bytes) { return (bytes + 3) & ~uint64_t(3); }

// A null cursor means no block yet, or a failed allocation, so nothing fits and the caller goes on
// to chainBlock.
bool fits(const DisplayListStream& stream, uint64_t bytes) {
  return stream.cursor != nullptr && bytes <= uint64_t(stream.endOfRoom - stream.cursor);
}

/// Chains a new block or chunk of max(blockSize, bytes + 12) bytes and
/// reserves bytes at its start.
uint8_t* chainBlock(GlContext* ctx, DisplayListStream& stream, uint64_t blockSize,
                    uint64_t bytes) {
  if (ctx->listError == GL_OUT_OF_MEMORY)
    return nullptr;
  // A request larger than the usual block gets one of its own: with blockSize 256 and 300 bytes,
  // size is 312 and the area fills it exactly up to the marker's place.
  const uint64_t size = std::max(blockSize, bytes + kBlockOverhead);
  uint8_t* block = size <= SIZE_MAX ? static_cast<uint8_t*>(std::malloc(size_t(size))) : nullptr;
  if (!block) {
    ctx->listError = GL_OUT_OF_MEMORY;
    // Without a cursor nothing more is placed in this stream; first and last are kept for freeing.
    stream.cursor = stream.endOfRoom = nullptr;
    return nullptr;
  }
  // A zero link ends the chain, which freeBlockChain depends on, and malloc leaves the memory
  // unset.
  std::memset(block, 0, kLinkBytes);
  if (stream.first)
    std::memcpy(stream.last, &block, sizeof block);
  else
    stream.first = block;
  stream.last = block;
  // The last 4 bytes are held back, so an end marker can be written at the cursor even when the
  // block is full.
  stream.endOfRoom = block + size - 4;
  stream.cursor = block + kLinkBytes + bytes;
  return block + kLinkBytes;
}

uint8_t* reserveArea(GlContext* ctx, DisplayListStream& stream, uint64_t bytes) {
  // Larger areas are never reserved: rounding and the block overhead
  // would wrap their sizes.
  if (bytes > kLargestListArea) {
    ctx->listError = GL_OUT_OF_MEMORY;
    return nullptr;
  }
  const uint64_t rounded = roundUpTo4(bytes);
  // A request for 0 bytes before any block exists returns null without setting listError, so null
  // alone does not prove a failure here.
  if (fits(stream, rounded) || (rounded == 0 && stream.cursor == nullptr)) {
    uint8_t* area = stream.cursor;
    stream.cursor += rounded;
    return area;
  }
  return chainBlock(ctx, stream, ctx->info.limits.dispListDataBlockSize, rounded);
}

} // namespace

uint8_t* allocDisplayListBlock(GlContext* ctx, DisplayListStream& stream, uint32_t blockSize,
                               uint32_t nodeSize) {
  // Closes the old block first, because chainBlock moves the cursor to the new one and the
  // interpreter needs the marker to stop.
  if (stream.cursor)
    std::memcpy(stream.cursor, &kDisplayListEndMarker, 4);
  return chainBlock(ctx, stream, blockSize, nodeSize);
}

uint8_t* allocDisplayListNode(GlContext* ctx, uint32_t size, uint32_t opcode) {
  const uint32_t rounded = uint32_t(roundUpTo4(size));
  DisplayListStream& nodes = ctx->activeListWriter->nodes;
  uint8_t* node;
  if (fits(nodes, rounded)) {
    node = nodes.cursor;
    nodes.cursor += rounded;
  } else {
    node = allocDisplayListBlock(ctx, nodes, ctx->info.limits.dispListBlockSize, rounded);
    if (!node)
      return nullptr;
  }
  // The rounded size is stored, as replay steps by it to the next node. It must stay below 65536,
  // or it would run into the opcode bits.
  const uint32_t header = displayListHeader(rounded, opcode);
  std::memcpy(node, &header, 4);
  return node;
}

uint8_t* allocDisplayListData(GlContext* ctx, uint64_t bytes) {
  return reserveArea(ctx, ctx->activeListWriter->data, bytes);
}

uint8_t* allocDisplayListArrayData(GlContext* ctx, uint64_t bytes) {
  return reserveArea(ctx, ctx->activeListWriter->capturedArrays, bytes);
}

uint8_t* saveErrorNode(GlContext* ctx, uint32_t error) {
  uint8_t* node = allocDisplayListNode(ctx, kDisplayListErrorNodeSize, kDisplayListErrorOpcode);
  if (node)
    std::memcpy(node + 4, &error, 4);
  return node;
}

void freeBlockChain(uint8_t* first) {
  while (first) {
    uint8_t* next;
    // The link is read before its block is freed.
    std::memcpy(&next, first, sizeof next);
    std::free(first);
    first = next;
  }
}

// The writer still holds the old pointers afterwards, so it must not be used or freed again until
// they are reset.
void freeDisplayListWriterChains(DisplayListWriter& writer) {
  freeBlockChain(writer.nodes.first);
  freeBlockChain(writer.data.first);
  freeBlockChain(writer.capturedArrays.first);
}

void releaseDisplayList(DisplayList* list, GlContext* ctx) {
  releaseObjectReference(ctx, list);
}

} // namespace qa
