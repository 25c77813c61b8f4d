// DRI screens: creation through the loader, destruction, and the DRI2
// buffer services.
#include "dri/DriScreen.h"

#include "core/context/DriverGlobals.h"
#include "core/context/Extensions.h"
#include "core/context/Settings.h"
#include "core/resources/PixelFormatTable.h"
#include "device/DrmLibrary.h"
#include "device/KernelBuffer.h"
#include "device/KernelDevice.h"
#include "dri/DriContext.h"
#include "dri/DriDrawable.h"
#include "dri/DriEntryPoints.h"
#include "dri/DriverState.h"
#include "dri/FramebufferConfig.h"
#include "dri/GlapiBinding.h"
#include "dri/ScreenDevice.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unistd.h>

namespace qa::dri {
namespace {

// The null-driver patches change the static tables every context copies;
// they go in once, after the first load of the settings.
std::once_flag gNullDriverPatches;

// The facts of the screen's GPU that trim the extension sets. The ASTC
// capabilities are the SKU bits that offer the ASTC surface-format groups:
// the two-dimensional formats with their sRGB forms, their HDR encodings,
// and the three-dimensional formats that the full profile adds. The SKU
// table has no sparse-resource bit, so sparse textures count as absent.
ExtensionHardwareInfo extensionHardware(const HardwareInfo& hardware) {
  ExtensionHardwareInfo info = {};
  info.productFamily = uint32_t(hardware.Platform.eProductFamily);
  info.renderCoreFamily = uint32_t(hardware.Platform.eRenderCoreFamily);
  info.astcLdr = hardware.Sku.has(FtrBit50_1);
  info.astcHdr = hardware.Sku.has(FtrBit50_2);
  info.astcFull = hardware.Sku.has(FtrBit50_3);
  return info;
}

bool initDriScreen(DriScreen& screen) {
  // Nothing below may reach a missing entry of the buffer-manager library.
  if (!checkRequiredDrmEntries()) return false;
  loadSettings();
  std::call_once(gNullDriverPatches,
                 [] { applyNullDriverPatches(uint32_t(settings().OGL_nullDriver)); });
  screen.device = createScreenDevice(screen);
  if (!screen.device) return false;
  if (initScreenDevice(*screen.device, int(getpid())) != 1) {
    destroyScreenDevice(screen.device);
    screen.device = nullptr;
    return false;
  }
  prepareExtensionSets(extensionHardware(*screen.device->hardwareInfo));
  adjustSettingsForDevice(*screen.device);
  return true;
}

const PixelFormatDescriptor* bufferFormat(unsigned int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 16: return pixelFormat(PixelFormatRow::Rgb565);
    case 32: return pixelFormat(PixelFormatRow::Rgb8Bgrx);
    case 8: return pixelFormat(PixelFormatRow::R8);
    default: return nullptr;
  }
}

}  // namespace

DriScreen::~DriScreen() {
  drawables.clear();
  contexts.clear();
  releaseScreenFences(*this);
  // The platform tables go with the screen: the platform must not keep one.
  releaseGlapiDispatch();
  if (device) {
    releaseScreenDevice(*device);
    destroyScreenDevice(device);
    device = nullptr;
  }
}

void DriScreen::detachAll() {
  DriverState& state = driverState();
  for (;;) {
    ContextRef context;
    {
      std::lock_guard<std::mutex> lock(state.registryMutex);
      context = contexts.takeFirst();
    }
    if (!context) break;
    takeRegistryEntry(state.boundContexts, context.get());
  }
  std::vector<DriDrawable*> handles;
  for (auto& [key, drawable] : drawables) handles.push_back(key);
  for (DriDrawable* handle : handles)
    destroyDrawable(reinterpret_cast<DriDrawableHandle*>(handle));
  drawables.clear();
}

std::shared_ptr<DriDrawable> DriScreen::ownDrawable() const {
  for (auto& [key, drawable] : drawables)
    if (drawable->kind() == DrawableKindNoConfig) return drawable;
  return nullptr;
}

void DriScreen::destroyOwnDrawable() {
  if (std::shared_ptr<DriDrawable> own = ownDrawable()) destroyDrawable(own->handle());
}

std::shared_ptr<DriDrawable> DriScreen::findDrawable(DriDrawableHandle* handle) const {
  auto it = drawables.find(reinterpret_cast<DriDrawable*>(handle));
  return it == drawables.end() ? nullptr : it->second;
}

KernelDevice* DriScreen::kernelDevice() const { return device ? device->kernelDevice : nullptr; }

std::shared_ptr<DriScreen> findScreen(DriScreenHandle* handle) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.registryMutex);
  auto& map = state.screenMap;
  auto it = map.find(reinterpret_cast<DriScreen*>(handle));
  return it == map.end() ? nullptr : it->second;
}

bool findLoaderExtensions(DriScreen& screen, const DriExtension* const* extensions) {
  for (; extensions && *extensions; ++extensions) {
    const DriExtension* record = *extensions;
    if (std::strcmp(record->name, "DRI_DRI2Loader") == 0)
      screen.dri2Loader = reinterpret_cast<const DriDri2LoaderExtension*>(record);
    else if (std::strcmp(record->name, "DRI_IMAGE_LOOKUP") == 0)
      screen.imageLookup = reinterpret_cast<const DriImageLookupExtension*>(record);
    else if (std::strcmp(record->name, "DRI_UseInvalidate") == 0)
      screen.useInvalidate = reinterpret_cast<const DriUseInvalidateExtension*>(record);
    else if (std::strcmp(record->name, "DRI_IMAGE_LOADER") == 0)
      screen.imageLoader = reinterpret_cast<const DriImageLoaderExtension*>(record);
  }
  return screen.dri2Loader || screen.imageLoader;
}

DriScreenHandle* createNewScreen2(int screenNumber, int fd, const DriExtension** loaderExtensions,
                                  const DriExtension**, const DriConfigHandle*** configs,
                                  void* loaderPrivate) {
  if (!bindGlapi()) return nullptr;
  std::shared_ptr<DriScreen> screen(new (std::nothrow) DriScreen);
  if (!screen) return nullptr;
  if (!findLoaderExtensions(*screen, loaderExtensions)) return nullptr;
  screen->fd = fd;
  screen->loaderPrivate = loaderPrivate;
  screen->screenNumber = screenNumber;
  if (!initDriScreen(*screen)) return nullptr;
  const FramebufferConfig** list = buildConfigList(*screen);
  if (configs) *configs = reinterpret_cast<const DriConfigHandle**>(list);
  if (!list) return nullptr;
  addRegistryEntry(driverState().screenMap, screen.get(), screen);
  DriScreenHandle* handle = toHandle(screen.get());
  createNewDrawable(handle, nullptr, loaderPrivate);
  return handle;
}

DriScreenHandle* createNewScreen(int screen, int fd, const DriExtension** loaderExtensions,
                                 const DriConfigHandle*** configs, void* loaderPrivate) {
  return createNewScreen2(screen, fd, loaderExtensions, nullptr, configs, loaderPrivate);
}

void destroyScreen(DriScreenHandle* handle) {
  std::shared_ptr<DriScreen> screen = findScreen(handle);
  if (!screen) return;
  screen->destroyOwnDrawable();
  DriContext* current = currentDriContext();
  if (current && current->screen == screen && isBoundContext(current)) loseCurrent(*current);
  screen->detachAll();
  takeRegistryEntry(driverState().screenMap, screen.get());
}

DriBufferRecord* allocateBuffer(DriScreenHandle* handle, unsigned int attachment,
                                unsigned int bitsPerPixel, int width, int height) {
  std::shared_ptr<DriScreen> screen = findScreen(handle);
  if (!screen || !screen->kernelDevice() || width <= 0 || height <= 0) return nullptr;
  KernelDevice& device = *screen->kernelDevice();
  auto* buffer = static_cast<DriBuffer*>(std::calloc(1, sizeof(DriBuffer)));
  if (!buffer) return nullptr;

  const PixelFormatDescriptor* descriptor = bufferFormat(bitsPerPixel);
  SurfaceFormatRecord format = {};
  if (descriptor) format = {descriptor->bitsPerPixel, uint16_t(descriptor->formatId)};
  KernelBuffer* surface = createSurfaceBuffer(device, nullptr, kWindowColourUsage, uint32_t(width),
                                              uint32_t(height), 0, 1,
                                              descriptor ? &format : nullptr, 0);
  uint32_t name = 0;
  // Window colour buffers are tiled, and a tiled row is a whole number of
  // tiles: the loader must step rows by the surface's own pitch, which is
  // wider than cpp x width whenever the row does not fill its last tile.
  const uint64_t pitch = surface ? getPitch(*surface->resourceInfo) : 0;
  if (!surface || !getBufferFlinkName(device, *surface, name) || pitch > UINT32_MAX) {
    if (surface) destroyBuffer(device, nullptr, surface);
    std::free(buffer);
    return nullptr;
  }
  buffer->record = {attachment, name, uint32_t(pitch), bitsPerPixel / 8, 0};
  buffer->buffer = surface;
  return &buffer->record;
}

void releaseBuffer(DriScreenHandle* handle, DriBufferRecord* record) {
  std::shared_ptr<DriScreen> screen = findScreen(handle);
  if (!screen || !record || !screen->kernelDevice()) return;
  auto* buffer = reinterpret_cast<DriBuffer*>(record);
  destroyBuffer(*screen->kernelDevice(), nullptr, buffer->buffer);
  std::free(buffer);
}

}  // namespace qa::dri
