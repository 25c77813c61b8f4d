// DRI drawables, and the flush and throttle hooks the loader calls on them.
// A drawable is made only for a registered screen; until screen creation is
// wired in there is none.
#include "dri/DriEntryPoints.h"

namespace qa::dri {

DriDrawableHandle* createNewDrawable(DriScreenHandle*, const DriConfigHandle*, void*) {
  return nullptr;
}

void destroyDrawable(DriDrawableHandle*) {}

void flushDrawable(DriDrawableHandle*) {}

void invalidateDrawable(DriDrawableHandle*) {}

void flushWithFlags(DriContextHandle*, DriDrawableHandle*, unsigned int, int) {}

void throttle(DriContextHandle*, DriDrawableHandle*, int) {}

}  // namespace qa::dri
