// The least form of a buffer's data store and of the data descriptor draws
// read buffer and client data through, until the buffer subsystem provides
// its stores behind these names.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;

/// Where a draw reads data from: a buffer store's GPU data or client memory.
struct DataDescriptor {
  const void* data;
  /// Where reading starts.
  const void* current;
  uint8_t flag;
  /// Bytes from data.
  uint64_t length;
  uint32_t word;
};

/// A buffer's data store: its descriptor and the system-memory copy of its
/// contents, which the least form maps for the CPU.
struct BufferStore {
  DataDescriptor descriptor;
  /// The CPU copy; null when the store has none.
  uint8_t* systemMemory;
  /// The store's size in bytes.
  uint64_t size;

  /// Maps the store for the CPU with an access code (0 read-write); null
  /// when it cannot be mapped.
  void* map(GlContext* ctx, uint32_t access);
};

} // namespace qa
