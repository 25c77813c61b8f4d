// How much of the entry-point list is implemented: the number of
// implementations still standing in as placeholders, and of table slots
// that reach one. Every slot reaching a placeholder behaves as its no-op.
#pragma once

#include <cstdint>

namespace qa {

/// The static tables whose slots may hold implementations.
enum class TableKind : uint8_t { Exec, Save, CompileExec, Gles2, Gles1 };

struct ImplementationProgress {
  /// Implementations the list names (execution, GLES-only and GLES forms).
  uint32_t implementations;
  /// Of those, the ones still placeholders.
  uint32_t pending;
  /// Of those, the ones held in a least form until their owner builds them.
  uint32_t least;
};

/// Progress over every implementation of the list.
ImplementationProgress implementationProgress();

/// Slots of a table that hold a placeholder: a pending implementation, or in
/// the display-list tables a recorded slot, as recording is not built yet.
uint32_t pendingSlotCount(TableKind table);

} // namespace qa
