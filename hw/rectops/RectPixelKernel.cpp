//===- hw/rectops/RectPixelKernel.cpp - The pixel kernels of rectangle operations ===//
#include "hw/rectops/RectPixelKernel.h"

#include "device/KernelBuffer.h"
#include "hw/BatchProgram.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/IndirectStateManager.h"
#include "hw/PipeControl.h"
#include "hw/ShadowStateBlock.h"
#include "hw/Workarounds.h"
#include "hw/blit/BlitHazards.h"

#include <cstring>

namespace qa {
namespace {

// Kernels 0 and 1 write their flat clear value to render target 0; the
// short form of kernel 0 is the platform's where it asks for it.
constexpr uint8_t kRectKernel0Short[64] = {
    0x01, 0x02, 0x40, 0x00, 0x21, 0x00, 0xC0, 0x2F, 0x8C, 0x00, 0x87, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x4D, 0x00, 0x20, 0x07, 0x7D, 0x01, 0x00, 0x01, 0x4D, 0x00, 0x20, 0x07, 0x7C, 0x00, 0x00,
    0x32, 0x00, 0x80, 0x05, 0x28, 0x0D, 0x00, 0x20, 0x80, 0x0F, 0x8D, 0x00, 0x00, 0x11, 0x0B, 0x86,
};
constexpr uint8_t kRectKernel0[96] = {
    0x01, 0x00, 0x40, 0x00, 0x0C, 0x02, 0xC0, 0x2F, 0x8C, 0x00, 0x87, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x32, 0x00, 0x80, 0x05, 0x40, 0x12, 0x00, 0x20, 0xC0, 0x0F, 0x8D, 0x06, 0x00, 0x11, 0x03, 0x82,
};
constexpr uint8_t kRectKernel1[144] = {
    0x01, 0x00, 0x80, 0x00, 0x08, 0x02, 0xC0, 0x2F, 0xBC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x80, 0x00, 0x08, 0x02, 0x80, 0x2F, 0xAC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x80, 0x00, 0x08, 0x02, 0x40, 0x2F, 0x9C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x80, 0x00, 0x08, 0x02, 0x00, 0x2F, 0x8C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x32, 0x00, 0x80, 0x05, 0x41, 0x12, 0x00, 0x20, 0x00, 0x0F, 0x8D, 0x06, 0x00, 0x10, 0x03, 0x90,
};

constexpr uint32_t kLinearTilingClass = 3;

// The pixel-stage commands.
constexpr uint32_t kForceKillOff = 1;
constexpr uint32_t kForceKillMask = 3;
constexpr uint32_t kPixelShaderDwords = 12;
constexpr uint32_t kKernelPointerDword = 1;
constexpr uint32_t kSingleProgramFlow = 1u << 31;
constexpr uint32_t kThreadShift = 23;
constexpr uint32_t kThreadMask = 0x1FFu << kThreadShift;
constexpr uint32_t kDispatch16 = 1u << 1;
constexpr uint32_t kFastClearEnable = 1u << 8;
constexpr uint32_t kResolveTypeShift = 6;
constexpr uint32_t kResolveTypeMask = 3u << kResolveTypeShift;
constexpr uint32_t kStartRegisterShift = 16;
constexpr uint32_t kStartRegisterMask = 0x7Fu << kStartRegisterShift;
constexpr uint32_t kExtraKernelBit = 1u << 8;

/// The fast-clear enable and resolve type of each aux pass of kernel 2.
struct AuxPassFields {
  bool fastClear;
  uint32_t resolveType;
};
constexpr AuxPassFields kAuxPassFields[] = {
    {true, 0},  // fast clear
    {false, 1}, // partial resolve
    {false, 3}, // full resolve
};

uint32_t rectPixelThreadLimit(const GpuContextState& gpu) {
  if (hasBlitWorkaround(gpu.indirectState.waTable, BlitWorkaround::PixelThreadsSeven))
    return 7;
  return hasBlitWorkaround(gpu.indirectState.waTable, BlitWorkaround::PixelThreadsOneFewer) ? 62 : 63;
}

uint32_t* copyRectTemplate(GpuContextState& gpu, TemplateId id) {
  const uint32_t dwords = commandTemplateDwords(id);
  uint32_t* at = gpu.indirectState.reserveDwords(dwords);
  if (at)
    std::memcpy(at, commandTemplate(id), dwords * sizeof(uint32_t));
  return at;
}

} // namespace

RectKernelCode rectPixelKernelCode(const GpuContextState& gpu, uint32_t kernel) {
  if (kernel == kRectKernelMaskedClear)
    return {kRectKernel1, sizeof kRectKernel1};
  if (hasWorkaround(gpu.indirectState.waTable, Workaround::ShortClearKernel))
    return {kRectKernel0Short, sizeof kRectKernel0Short};
  return {kRectKernel0, sizeof kRectKernel0};
}

uint32_t rectClearKernel(const GpuContextState& gpu, bool someChannelMasked, uint32_t tilingClass) {
  const bool masked = someChannelMasked || tilingClass == kLinearTilingClass ||
                      hasWorkaround(gpu.indirectState.waTable, Workaround::MaskedClearKernelAlways);
  return masked ? kRectKernelMaskedClear : kRectKernelClear;
}

KernelBuffer* rectPixelKernelBuffer(GpuContextState& gpu, uint32_t kernel) {
  if (kernel != kRectKernelClear && kernel != kRectKernelMaskedClear)
    return nullptr;
  IndirectStateManager& ism = gpu.indirectState;
  GpuResource*& slot = ism.internalKernels[kernel];
  if (!slot || !slot->kernelBuffer) {
    const RectKernelCode code = rectPixelKernelCode(gpu, kernel);
    if (!createGpuBufferFromMemory(slot, ism, kGpuBufferKernelInstructions, code.size, code.bytes))
      return nullptr;
  }
  return slot->kernelBuffer;
}

bool bindRectPixelKernel(GpuContextState& gpu, uint32_t kernel, uint32_t auxPass) {
  KernelBuffer* code = rectPixelKernelBuffer(gpu, kernel);
  if (kernel != kRectKernelNone && !code)
    return false;
  const uint32_t threads = rectPixelThreadLimit(gpu);
  uint32_t& recorded = gpu.hardware.shadow->pixelShaderThreadLimit;
  if (threads != recorded) {
    recorded = threads;
    emitPipeControl(gpu, kPipeControlEmpty | kPipeControlPixelScoreboardStall);
  }
  if (uint32_t* windower = copyRectTemplate(gpu, TemplateId::WindowerCommand))
    windower[1] = (windower[1] & ~kForceKillMask) | kForceKillOff;
  if (uint32_t* ps = gpu.indirectState.reserveDwords(kPixelShaderDwords)) {
    std::memcpy(ps, commandTemplate(TemplateId::PixelShaderCommand), kPixelShaderDwords * sizeof(uint32_t));
    ps[3] |= kSingleProgramFlow;
    ps[6] = (ps[6] & ~kThreadMask) | threads << kThreadShift | kDispatch16;
    ps[7] = (ps[7] & ~kStartRegisterMask) | 2u << kStartRegisterShift;
    if (code)
      referenceBuffer(gpu, ps + kKernelPointerDword, code, ps[kKernelPointerDword], false);
    else if (auxPass < sizeof kAuxPassFields / sizeof kAuxPassFields[0]) {
      const AuxPassFields& f = kAuxPassFields[auxPass];
      ps[6] = (ps[6] & ~(kFastClearEnable | kResolveTypeMask)) | (f.fastClear ? kFastClearEnable : 0) |
              f.resolveType << kResolveTypeShift;
    }
  }
  if (uint32_t* extra = copyRectTemplate(gpu, TemplateId::PixelShaderExtraCommand))
    extra[1] = code ? extra[1] | kExtraKernelBit : extra[1] & ~kExtraKernelBit;
  return true;
}

} // namespace qa
