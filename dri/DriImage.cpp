// DRI images. Every image belongs to a registered screen or context; until
// screen creation is wired in there is none, so every request fails as it
// fails for an unknown screen.
#include "dri/DriEntryPoints.h"

namespace qa::dri {
namespace {
constexpr unsigned int kImageErrorBadParameter = 3;
}  // namespace

DriImageHandle* createImageFromName(DriScreenHandle*, int, int, int, int, int, void*) {
  return nullptr;
}

DriImageHandle* createImageFromRenderbuffer(DriContextHandle*, int, void*) { return nullptr; }

void destroyImage(DriImageHandle*) {}

DriImageHandle* createImage(DriScreenHandle*, int, int, int, unsigned int, void*) {
  return nullptr;
}

unsigned char queryImage(DriImageHandle*, int, int*) { return 0; }

DriImageHandle* dupImage(DriImageHandle*, void*) { return nullptr; }

unsigned char validateUsage(DriImageHandle*, unsigned int) { return 0; }

DriImageHandle* createImageFromNames(DriScreenHandle*, int, int, int, int*, int, int*, int*,
                                     void*) {
  return nullptr;
}

DriImageHandle* fromPlanar(DriImageHandle*, int, void*) { return nullptr; }

DriImageHandle* createImageFromTexture(DriContextHandle*, int, unsigned int, int, int,
                                       unsigned int* error, void*) {
  if (error) *error = kImageErrorBadParameter;
  return nullptr;
}

DriImageHandle* createImageFromFds(DriScreenHandle*, int, int, int, int*, int, int*, int*,
                                   void*) {
  return nullptr;
}

DriImageHandle* createImageFromDmaBufs(DriScreenHandle*, int, int, int, int*, int, int*, int*,
                                       int, int, int, int, unsigned int* error, void*) {
  if (error) *error = kImageErrorBadParameter;
  return nullptr;
}

}  // namespace qa::dri
