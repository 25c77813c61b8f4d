// The exported entry point and the DRI records: the driver's outer shell as
// the loader sees it.
#include "dri/DriEntryPoints.h"

namespace qa::dri {
namespace {

// Desktop compatibility (0), ES 1 (1), ES 2 (2), desktop core (3), ES 3 (4).
constexpr unsigned int kApiMask = 0x1f;

const DriCoreExtension kCore = {
    {"DRI_Core", 1},
    nullptr,  // createNewScreen
    destroyScreen,
    getExtensions,
    getConfigAttrib,
    indexConfigAttrib,
    nullptr,  // createNewDrawable
    destroyDrawable,
    nullptr,  // swapBuffers
    nullptr,  // createNewContext
    nullptr,  // copyContext
    destroyContext,
    bindContext,
    unbindContext,
};

// Announces version 3 although it fills createNewScreen2, a member of
// version 4: a loader that honours the version uses createNewScreen.
const DriDri2Extension kDri2 = {
    {"DRI_DRI2", 3},
    createNewScreen,
    createNewDrawable,
    createNewContext,
    getAPIMask,
    createNewContextForAPI,
    allocateBuffer,
    releaseBuffer,
    createContextAttribs,
    createNewScreen2,
};

const DriImageDriverExtension kImageDriver = {
    {"DRI_IMAGE_DRIVER", 1},
    createNewScreen2,
    createNewDrawable,
    createContextAttribs,
    getAPIMask,
};

const DriTexBufferExtension kTexBuffer = {
    {"DRI_TexBuffer", 3}, setTexBuffer, setTexBuffer2, releaseTexBuffer};

const DriFenceExtension kFence = {
    {"DRI2_Fence", 1}, createFence, nullptr, destroyFence, clientWaitSync, serverWaitSync};

const DriFlushExtension kFlush = {
    {"DRI2_Flush", 4}, flushDrawable, invalidateDrawable, flushWithFlags};

const DriThrottleExtension kThrottle = {{"DRI2_Throttle", 1}, throttle};

const DriImageExtension kImage = {
    {"DRI_IMAGE", 11},
    createImageFromName,
    createImageFromRenderbuffer,
    destroyImage,
    createImage,
    queryImage,
    dupImage,
    validateUsage,
    createImageFromNames,
    fromPlanar,
    createImageFromTexture,
    createImageFromFds,
    createImageFromDmaBufs,
    nullptr,  // blitImage
    nullptr,  // getCapabilities
};

const DriConfigQueryExtension kConfigQuery = {
    {"DRI_CONFIG_QUERY", 1}, configQueryb, configQueryi, configQueryf};

// Its presence alone announces context-loss robustness.
const DriRobustnessExtension kRobustness = {{"DRI_Robustness", 1}};

const DriExtension* kScreenExtensions[] = {
    &kTexBuffer.base, &kFence.base,       &kFlush.base,      &kThrottle.base,
    &kImage.base,     &kConfigQuery.base, &kRobustness.base, nullptr,
};

}  // namespace

const DriExtension** getExtensions(DriScreenHandle*) { return kScreenExtensions; }

unsigned int getAPIMask(DriScreenHandle*) { return kApiMask; }

}  // namespace qa::dri

extern "C" {

__attribute__((visibility("default"))) const DriExtension* __driDriverExtensions[] = {
    &qa::dri::kCore.base,
    &qa::dri::kDri2.base,
    &qa::dri::kImageDriver.base,
    nullptr,
};

__attribute__((visibility("default"))) const DriExtension** __driDriverGetExtensions_w5k1() {
  return __driDriverExtensions;
}

}  // extern "C"
