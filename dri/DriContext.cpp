// DRI contexts and the thread's binding. Contexts are made only on a
// registered screen; until screen creation is wired in there is none, and
// creation fails as it fails for an unknown screen.
#include "dri/DriEntryPoints.h"

namespace qa::dri {
namespace {
// Loader error code for a context that could not be made.
constexpr unsigned int kContextErrorNoMemory = 1;
}  // namespace

DriContextHandle* createContextAttribs(DriScreenHandle*, int, const DriConfigHandle*,
                                       DriContextHandle*, unsigned int, const uint32_t*,
                                       unsigned int* error, void*) {
  if (error) *error = kContextErrorNoMemory;
  return nullptr;
}

DriContextHandle* createNewContextForAPI(DriScreenHandle* screen, int api,
                                         const DriConfigHandle* config, DriContextHandle* shared,
                                         void* loaderPrivate) {
  unsigned int error = 0;
  return createContextAttribs(screen, api, config, shared, 0, nullptr, &error, loaderPrivate);
}

DriContextHandle* createNewContext(DriScreenHandle* screen, const DriConfigHandle* config,
                                   DriContextHandle* shared, void* loaderPrivate) {
  return createNewContextForAPI(screen, 0, config, shared, loaderPrivate);
}

void destroyContext(DriContextHandle*) {}

int bindContext(DriContextHandle*, DriDrawableHandle*, DriDrawableHandle*) { return 0; }

// Unbinding a context that is not current on this thread changes nothing.
int unbindContext(DriContextHandle*) { return 1; }

}  // namespace qa::dri
