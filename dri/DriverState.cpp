// The process-wide DRI state and what happens when the library is loaded
// and unloaded.
#include "dri/DriverState.h"

#include "core/glsl/KernelUpload.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl/FragmentStageOps.h"
#include "core/glsl/GeometryStageOps.h"
#include "core/glsl/VertexStageOps.h"
#include "core/shader_ir/VxcInterface.h"
#include "core/glsl/DiskShaderCache.h"
#include "core/context/ContextCreation.h"
#include "core/context/CurrentContext.h"
#include "core/context/DriverGlobals.h"
#include "core/context/ObjectFactories.h"
#include "core/context/HardwareServices.h"
#include "core/context/CompilerServices.h"
#include "core/context/ContextFlush.h"
#include "core/context/DrawableBinding.h"
#include "core/context/PostProcessServices.h"
#include "core/context/Settings.h"
#include "core/dispatch/DispatchTable.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/SurfResActions.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/TextureObject.h"
#include "dri/BlitShaderPrograms.h"
#include "dri/DriImage.h"
#include "dri/DriContext.h"
#include "dri/DriScreen.h"
#include "dri/DriverLifetime.h"
#include "dri/GlapiBinding.h"
#include "dri/ScreenDevice.h"
#include "dri/WinsysDrawable.h"

namespace qa::dri {
namespace {

// Set by the library's finaliser. dlclose runs the finaliser before the
// library's static destructors; a process leaving through exit() runs every
// static destructor of the process first (those of the libraries loaded
// after the driver, the back end among them, before the driver's) and the
// finalisers only after them. A static destructor that finds it clear is
// therefore running at process exit.
bool gUnloading = false;

[[gnu::destructor]] void markLibraryUnload() { gUnloading = true; }

// Constructed by the library's static initialisation: load and unload run
// single-threaded. The state is released at unload only: at process exit
// the libraries the driver opened may already have destroyed their own
// state, so nothing may call into them, and the state (screens, contexts,
// the back end's programs) stays as it is for the process to end with.
// A plain pointer, not an owning member: a member's destructor would run at
// process exit too.
class DriverLifetime {
 public:
  DriverLifetime() : state_(new DriverState) { initDriverState(*state_); }
  ~DriverLifetime() {
    if (!gUnloading) return;
    releaseDriverState(*state_);
    delete state_;
    state_ = nullptr;
  }
  DriverLifetime(const DriverLifetime&) = delete;
  DriverLifetime& operator=(const DriverLifetime&) = delete;
  DriverState& state() { return *state_; }

 private:
  DriverState* state_;
};

DriverLifetime gLifetime;

// The shader mutex goes first, so that the back end is destroyed with no
// compile able to start; the other mutexes follow.
void releaseDriverGlobals() {
  destroyDriverMutex(globalShaderMutex);
  destroyVxcInterface();
  for (pthread_mutex_t** mutex :
       {&nameTableMutex, &SurfResMutex, &contextCountMutex, &surfaceLinkMutex, &resetRegistryMutex,
        &perfQueryCountMutex})
    destroyDriverMutex(*mutex);
}

WinsysDrawable& windowOf(void* drawable) { return *static_cast<WinsysDrawable*>(drawable); }

// What a context's flush learns of the window it draws into: whether the
// window wants its buffers resolved before the batch goes, and the resolve
// of the window's framebuffer for the slots of the flush's mask.
DrawableFlushHooks windowFlushHooks() {
  DrawableFlushHooks hooks = {};
  hooks.frontBufferPending = [](void* drawable) { return &windowOf(drawable).frontPending; };
  hooks.needsResolveOnFlush = [](void* drawable, uint32_t reason) {
    return checkEndOfFrameFrontCopy(windowOf(drawable), reason);
  };
  hooks.resolveFramebufferForRead = [](void* drawable, uint32_t mask) {
    if (Framebuffer* framebuffer = windowOf(drawable).framebuffer())
      resolveFramebufferForRead(getCurrentContextOrDummy(), framebuffer->state, mask, false, false);
  };
  hooks.drawBufferRecord = [](void* drawable) -> const void* {
    return windowOf(drawable).bufferLink();
  };
  hooks.notifyDrawableFlushed = notifyDrawableFlushed;
  return hooks;
}

// What the context's drawable binding learns of a window.
DrawableBindingHooks windowBindingHooks() {
  DrawableBindingHooks hooks = {};
  hooks.framebuffer = [](WinsysDrawable* drawable) { return drawable->framebuffer(); };
  hooks.format = [](WinsysDrawable* drawable) {
    const DrawableFormatInfo& info = drawable->getFormatInfo();
    return DrawableFormatView{info.doubleBuffered != 0,
                              info.hasColor != 0,
                              info.multisampled == 1,
                              info.colorBits,
                              info.depthBits,
                              info.stencilBits,
                              info.sampleCount,
                              info.isColor != 0,
                              {info.accumSizes[0], info.accumSizes[1], info.accumSizes[2], info.accumSizes[3]},
                              info.auxBuffers,
                              info.colorShifts[0]};
  };
  hooks.width = [](WinsysDrawable* drawable) { return drawable->width(); };
  hooks.height = [](WinsysDrawable* drawable) { return drawable->height(); };
  hooks.validateDraw = validateDrawableBuffers;
  hooks.fillAttachmentRect = [](WinsysDrawable* drawable, uint32_t slot, uint64_t value, int32_t x,
                                int32_t y, int32_t width, int32_t height) {
    clearSystemMemoryRect(*drawable, slot, value, x, y, width, height);
  };
  hooks.validateRead = validateReadDrawableBuffers;
  hooks.frameCount = [](WinsysDrawable* drawable) { return drawable->flushCount(); };
  hooks.allowsCompressedPresent = [](WinsysDrawable* drawable) { return drawable->allowsCompressedPresent(); };
  return hooks;
}

// The external image behind an EGL image handle, for renderbuffer and
// texture storage.
uint32_t lookupExternalImage(void* eglImage, ExternalImageDesc& out) {
  DriImageDescription description = {};
  if (uint32_t error = lookupEglImage(eglImage, description)) return error;
  out.handle = uint32_t(description.handle);
  out.handleKind = description.handleIsFd ? 1 : 0;
  out.descriptor = description.descriptor;
  if (const ImageLocationRecord* location = description.location) {
    out.hasPlane = true;
    out.plane.dataOffset = location->byteOffset;
    out.plane.rowPitch = location->pitch;
    out.plane.sliceCount = location->entryCount;
    out.plane.slices = location->entryCount > 0 ? location->entries : nullptr;
  }
  out.resource = description.handleBuffer;
  out.internalFormat = description.internalFormat;
  out.width = description.width;
  out.height = description.height;
  out.planeLayout = uint32_t(description.layout);
  return 0;
}

}  // namespace

DriverState& driverState() { return gLifetime.state(); }

std::shared_ptr<DriScreen> nextRegisteredScreen(const DriScreen* after) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.registryMutex);
  auto it = state.screenMap.upper_bound(const_cast<DriScreen*>(after));
  return it == state.screenMap.end() ? nullptr : it->second;
}

bool isBoundContext(const DriContext* context) {
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.registryMutex);
  return state.boundContexts.find(context) != nullptr;
}

ContextRef takeRegistryEntry(ContextList& list, DriContext* context) {
  std::lock_guard<std::mutex> lock(driverState().registryMutex);
  return list.take(context);
}

void addRegistryEntry(ContextList& list, DriContext& context) {
  std::lock_guard<std::mutex> lock(driverState().registryMutex);
  list.add(context);
}

void initDriverState(DriverState& state) {
  initDriverGlobals();
  initObjectFactories();
  // Contexts, the dummy one first, are built on the device layer's and the
  // compiler's operations.
  installDeviceHardwareOps();
  installGlslCompilerOps();
  installShaderPlatformOps();
  installSystemKernelOps();
  installVertexStageOps();
  installOptionalStageOps();
  installFragmentStageOps();
  // The built-in textures of every context get their 1 x 1 surfaces on the
  // context's device.
  setBuiltinResourceAllocator(allocateBuiltinTextureResource);
  setBlitShaderBuilder(BlitShaderLibrary::buildAll);
  BlitShaderLibrary::setProgramOps(&kBlitShaderPrograms);
  setBlitProgramLookup(BlitShaderLibrary::get);
  installSurfResActions();
  setDrawableFlushHooks(windowFlushHooks());
  setDrawableBindingHooks(windowBindingHooks());
  setEglImageLookup(lookupExternalImage);
  state.dummyContext = createDummyContext();
  if (state.dummyContext) clearContextBindings(state.dummyContext);
  setDummyContextBinding({state.dummyContext, &noopDispatch, releaseGlapiDispatch});
  createDiskCacheMutex();
}

void releaseDriverState(DriverState& state) {
  for (auto& [key, screen] : state.screenMap) screen->detachAll();
  for (DriContext* context = state.boundContexts.first(); context;
       context = state.boundContexts.next(context))
    context->detachForUnload();
  state.boundContexts.clear();
  // The images the loader still holds, once no drawable uses them and
  // while their screens (through which they reach their devices) remain.
  while (DriImage* image = state.liveImages) releaseImage(image);
  state.screenMap.clear();
  destroyShaderCache();
  if (state.dummyContext) {
    setDummyContextBinding({nullptr, nullptr, nullptr});
    destroyDummyContext(state.dummyContext);
    state.dummyContext = nullptr;
  }
  releaseContextIndexTable();
  setDrawableFlushHooks({});
  setDrawableBindingHooks({});
  setEglImageLookup(nullptr);
  releaseDriverGlobals();
  releaseSettingOverrideStrings();
}

}  // namespace qa::dri
