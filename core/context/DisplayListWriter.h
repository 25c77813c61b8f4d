// The appender of a display list being compiled: three chains of malloc'd
// blocks, each block starting with the 8-byte address of the next one. The
// allocators that fill them live in core/draw/DisplayListStore.h.
#pragma once

#include <cstdint>

namespace qa {

/// One chain: its first and last block, the next free byte of the last
/// block and the address of that block's final 4 bytes (which the node
/// chain keeps for its end marker). All four are null while it is empty.
struct DisplayListStream {
  uint8_t* first;
  uint8_t* last;
  uint8_t* cursor;
  uint8_t* endOfRoom;
};

/// The nodes, the bulk data areas and the captured client arrays of a list.
struct DisplayListWriter {
  DisplayListStream nodes;
  DisplayListStream data;
  DisplayListStream capturedArrays;
};

} // namespace qa
