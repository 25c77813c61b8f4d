// DRI2 fences. A fence needs a context current on the calling thread; until
// contexts can be made there is none, so no fence is ever made.
#include "dri/DriEntryPoints.h"

namespace qa::dri {

void* createFence(DriContextHandle*) { return nullptr; }

void destroyFence(DriScreenHandle*, void*) {}

// A wait without a context answers signalled; a fence this driver never made
// is not one of the screen's, so the wait fails.
unsigned char clientWaitSync(DriContextHandle* context, void*, unsigned int, uint64_t) {
  return context == nullptr;
}

void serverWaitSync(DriContextHandle*, void*, unsigned int) {}

}  // namespace qa::dri
