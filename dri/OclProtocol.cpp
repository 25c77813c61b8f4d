// The compute-API sharing table, found by name by a compute runtime in the
// same process.
#include "core/context/ComputeSharing.h"

#include <cstdint>

extern "C" {

/// Slots 0 to 9: set the sharing flag; describe a buffer, renderbuffer or
/// texture; three no-ops; reference and release a sync; read a sync
/// parameter.
struct OclProtocolTable {
  bool (*setComputeSharingFlag)(void*, void*, uint8_t);
  bool (*describeSharedBuffer)(void*, void*, void*, void*);
  bool (*describeSharedRenderbuffer)(void*, void*, void*, void*);
  bool (*describeSharedTexture)(void*, void*, void*, void*);
  bool (*noOperation4)(void*, void*, void*, void*);
  bool (*noOperation5)(void*, void*, void*, void*);
  bool (*noOperation6)(void*, void*, void*, void*);
  bool (*referenceSharedSync)(void*, void*, void*, void*);
  bool (*releaseSharedSync)(void*, void*, void*, void*);
  bool (*getSharedSyncParameter)(void*, uint32_t, void*);
};
static_assert(sizeof(OclProtocolTable) == 10 * sizeof(void*));

__attribute__((visibility("default"))) OclProtocolTable __oclProtocol = {
    qa::setComputeSharingFlag,
    qa::describeSharedBuffer,
    qa::describeSharedRenderbuffer,
    qa::describeSharedTexture,
    qa::computeSharingNoOperation,
    qa::computeSharingNoOperation,
    qa::computeSharingNoOperation,
    qa::referenceSharedSync,
    qa::releaseSharedSync,
    qa::getSharedSyncParameter,
};

}  // extern "C"
