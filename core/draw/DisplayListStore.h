// The storage of display lists being compiled.
//
// A node starts with a 32-bit header: its size in bytes (a multiple of 4,
// header included) in the low 16 bits and its opcode in the high 16 bits.
// Nodes lie back to back in blocks of the node chain; a block is an 8-byte
// link to the next block, the nodes, and the end marker 0xFFFFFFFF after
// the last node. Bulk payloads go to areas of the data chains, which have
// the same link word but no marker. Blocks are never moved or grown: a
// node that does not fit starts a new block. Nodes are 4-byte aligned, so
// their 8-byte fields are read and written with memcpy.
//
// Every allocator here works on the writer of the context it is given and
// runs on the thread to which that context is current. Once an allocation
// has failed, the context's listError is GL_OUT_OF_MEMORY and no further
// block is chained until glEndList discards the list.
#pragma once

#include "core/context/DisplayListWriter.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct DisplayList;

/// The header word of a node.
constexpr uint32_t displayListHeader(uint32_t size, uint32_t opcode) {
  return size | opcode << 16;
}

/// The word after a block's last node.
constexpr uint32_t kDisplayListEndMarker = 0xFFFFFFFFu;

/// The recorded-error node: header, then the GL error code.
constexpr uint16_t kDisplayListErrorOpcode = 780;
constexpr uint32_t kDisplayListErrorNodeSize = 8;

/// Appends a node of (size + 3) & ~3 bytes with its header written; the
/// caller fills the payload. Null when no block can be chained.
uint8_t* allocDisplayListNode(GlContext* ctx, uint32_t size, uint32_t opcode);

/// Block sizes are the context limits dispListBlockSize (nodes) and
/// dispListDataBlockSize (data chunks), read from the settings when the
/// context is created.
///
/// Chains a block of max(blockSize, nodeSize + 12) bytes to stream and
/// returns the place of a node of nodeSize bytes at its start, the cursor
/// already behind it; the caller writes the header. Null, with
/// GL_OUT_OF_MEMORY kept in listError, when the block cannot be made or an
/// earlier allocation of the list failed.
uint8_t* allocDisplayListBlock(GlContext* ctx, DisplayListStream& stream, uint32_t blockSize,
                               uint32_t nodeSize);

/// An area of (bytes + 3) & ~3 bytes in the data chain, or in the
/// captured-array chain; null when no chunk can be chained. bytes is 64-bit
/// so that no size a caller computes is truncated on the way.
uint8_t* allocDisplayListData(GlContext* ctx, uint64_t bytes);
uint8_t* allocDisplayListArrayData(GlContext* ctx, uint64_t bytes);

/// Appends the node that raises error at every execution of the list.
uint8_t* saveErrorNode(GlContext* ctx, uint32_t error);

/// Frees a chain of blocks or chunks.
void freeBlockChain(uint8_t* first);

/// Frees the three chains of a writer; its pointers stay as they are.
void freeDisplayListWriterChains(DisplayListWriter& writer);

/// Drops one reference on a list and frees it at the last. The caller holds
/// the display-list table's lock.
void releaseDisplayList(DisplayList* list, GlContext* ctx);

} // namespace qa
