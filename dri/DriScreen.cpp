// DRI screens and the DRI2 buffer services.
//
// Screen creation needs the screen device and the kernel device; until they
// are wired in, creation fails as it fails without a usable device, so no
// screen is ever registered and every handle the loader passes is unknown.
#include "dri/DriEntryPoints.h"

namespace qa::dri {

DriScreenHandle* createNewScreen2(int, int, const DriExtension**, const DriExtension**,
                                  const DriConfigHandle***, void*) {
  return nullptr;
}

DriScreenHandle* createNewScreen(int screen, int fd, const DriExtension** loaderExtensions,
                                 const DriConfigHandle*** configs, void* loaderPrivate) {
  return createNewScreen2(screen, fd, loaderExtensions, nullptr, configs, loaderPrivate);
}

void destroyScreen(DriScreenHandle*) {}

DriBufferRecord* allocateBuffer(DriScreenHandle*, unsigned int, unsigned int, int, int) {
  return nullptr;
}

void releaseBuffer(DriScreenHandle*, DriBufferRecord*) {}

}  // namespace qa::dri
