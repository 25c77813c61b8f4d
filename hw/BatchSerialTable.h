//===- hw/BatchSerialTable.h - Batch serials kept across contexts ---------===//
//
// A context that reuses the hardware-context index of a destroyed context
// continues its batch serials, so buffers still marked with the old
// context's serials are never taken for completed too early. Destruction
// saves BatchSerial + 1 for the index; creation starts from the saved value
// (0 when none). Indices 0 to 63 live in a plain table, higher ones in a
// list that grows with compare-and-swap; neither takes a lock.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

/// Saves \p serial for \p index; false when a list entry cannot be
/// allocated (the index then starts from 0 again).
bool saveBatchSerial(uint32_t index, uint64_t serial);

/// The serial saved for \p index, or 0.
uint64_t savedBatchSerial(uint32_t index);

} // namespace qa
