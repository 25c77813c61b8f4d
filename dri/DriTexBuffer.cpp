// Texture from pixmap and the loader's configuration queries.
#include "dri/DriEntryPoints.h"

namespace qa::dri {

void setTexBuffer(DriContextHandle* context, int target, DriDrawableHandle* drawable) {
  setTexBuffer2(context, target, 0x20DA, drawable);
}

// Binds nothing until contexts can be made current.
void setTexBuffer2(DriContextHandle*, int, int, DriDrawableHandle*) {}

void releaseTexBuffer(DriContextHandle*, int, DriDrawableHandle*) {}

int configQueryb(DriScreenHandle*, const char*, unsigned char* value) {
  if (value) *value = 1;
  return 0;
}

int configQueryi(DriScreenHandle*, const char*, int*) { return 0; }

int configQueryf(DriScreenHandle*, const char*, float* value) {
  if (value) *value = 1.0f;
  return 0;
}

}  // namespace qa::dri
