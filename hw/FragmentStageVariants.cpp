//===- hw/FragmentStageVariants.cpp - The fragment block of the validators ===//
#include "hw/FragmentStageVariants.h"

#include "hw/GpuContextState.h"
#include "hw/ShaderStageCommands.h"
#include "hw/Workarounds.h"

namespace qa {
namespace {

FragmentStageOps gOps = {};

bool installed() { return gOps.fetchLast && gOps.select; }

/// Bits 34, 35 and 36: the pixel-shader, pixel-dispatch setup and
/// pixel-shader extra commands, sent again for a new kernel description.
constexpr uint64_t kPixelStageCommands =
    kPipelineDirtyBlendDerived | kPipelineDirtyPixelDispatch | kPipelineDirtySampleShading;

/// The header of the fragment stage's push-constant allocation command.
constexpr uint32_t kFragmentAllocationHeader = 0x79160000;
constexpr uint64_t kEntriesPerAllocationUnit = 1024 / 32;

/// The attribute-setup image's dwords of the component formats.
constexpr uint32_t kFirstFormatDword = 4;

uint64_t fragmentPushConstantEntries(const HardwareContext& hw) {
  const uint32_t* row = hw.shadow ? hw.shadow->pushConstantAllocRow : nullptr;
  for (uint32_t i = 0; row && i + 1 < kPushConstantAllocSetDwords; i += 2)
    if ((row[i] & 0xFFFF0000u) == kFragmentAllocationHeader)
      return uint64_t(row[i + 1] & 0xFFFFu) * kEntriesPerAllocationUnit;
  return 0;
}

bool hardwareGather(const GpuContextState& gpu) { return gpu.indirectState.constantDelivery[kCb2crGather] != 0; }

/// The figures the push-constant block reads, rewritten at every
/// selection.
void noteCounts(GpuContextState& gpu, const FragmentVariantView& view) {
  FragmentStageState& fs = gpu.hardware.fragmentStage;
  const StageVariantView& v = view.variant;
  fs.driverEntryCount = v.driverEntryCount;
  fs.stagingCount = v.uniformRegisterCount;
  if (hardwareGather(gpu) || v.gatherBindingMask == 0) {
    fs.gatheredOffset = 0;
    fs.gatheredCount = 0;
  } else {
    fs.stagingCount += v.gatheredRegisterCount;
    fs.gatheredOffset = v.uniformRegisterCount * 32;
    fs.gatheredCount = v.gatheredRegisterCount;
  }
  const bool readsNothing = v.driverEntryCount == 0 && v.uniformRegisterCount == 0 &&
                            v.gatheredRegisterCount == 0 && view.workaroundTest == 0;
  fs.zeroEntry = hasWorkaround(gpu.indirectState.waTable, Workaround::FragmentZeroEntry) && readsNothing ? 1 : 0;
}

/// The variant's pixel-shader extra image: its own two words, kept here
/// since the commands of a later draw may be sent after the variant is
/// gone; the load-time template when the variant has none.
void keepExtraImage(FragmentStageState& fs, const uint32_t* extraWords) {
  if (!extraWords) {
    fs.extraCommand = nullptr;
    return;
  }
  fs.extraImage[0] = extraWords[0];
  fs.extraImage[1] = extraWords[1];
  fs.extraCommand = fs.extraImage;
}

/// No variant for this draw: the state every way out without one leaves.
void clearSelected(FragmentStageState& fs) {
  fs.selected = StageVariantView{};
  fs.extraCommand = nullptr;
}

void keepSelected(FragmentStageState& fs, const FragmentVariantView& view) {
  fs.selected = view.variant;
  fs.pixel = view.pixel;
  keepExtraImage(fs, view.extraWords);
}

void publish(GpuContextState& gpu, const FragmentVariantView& view) {
  HardwareContext& hw = gpu.hardware;
  hw.fragmentStage.kernelInfo = view.variant.kernelInfo;
  setGatherCommand(hw, kGatherFragment, &view.variant);
  hw.fragmentStage.gatheredBindingMask = view.gatheredBindingMask;
  hw.dirty.pipelineDirty |= kPixelStageCommands;
  writeFragmentAttributeFormats(hw, view.attributeFormats);
  hw.fragmentFlatInputMask = view.flatInputMask;
  hw.fragmentAttributeCount = view.attributeCount;
  hw.dirty.pipelineDirty |= kPipelineDirtyAttributeSetup;
}

} // namespace

void writeFragmentAttributeFormats(HardwareContext& hw, const uint32_t* formats) {
  uint32_t dwords[2] = {};
  for (uint32_t i = 0; i < kFragmentAttributeFormatCount; ++i)
    dwords[i / 16] |= (formats[i] & 3u) << (2 * (i % 16));
  hw.shadow->attributeSetup[kFirstFormatDword] = dwords[0];
  hw.shadow->attributeSetup[kFirstFormatDword + 1] = dwords[1];
}

void setFragmentStageOps(const FragmentStageOps& ops) { gOps = ops; }

bool selectFragmentVariant(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  FragmentStageState& fs = hw.fragmentStage;
  const void* cache = hw.fragmentProgram;
  if (!cache || !installed()) {
    clearSelected(fs);
    return true;
  }
  void* ctx = hw.validationContext;
  // Every draw comes here: the view is left as the operations write it
  // (whole, when they answer true), and the selection is cleared only on
  // the ways out without a variant, not before every draw's new one.
  FragmentVariantView view;
  if (!(hw.dirty.pipelineDirty & kPipelineDirtyFragmentProgramKey)) {
    // The selection stands while the context's last variant is the one it
    // describes: the fetch then writes nothing.
    const uint64_t selected = fs.selected.buildStamp;
    view.variant.buildStamp = selected;
    if (!gOps.fetchLast(ctx, cache, view)) {
      clearSelected(fs);
      return false;
    }
    if (selected != 0 && view.variant.buildStamp == selected)
      return true;
    if (!view.variant.kernelInfo) {
      clearSelected(fs);
      return false;
    }
    keepSelected(fs, view);
    return true;
  }
  // A variant without a kernel description has no formats to publish: it
  // is no variant, whether or not one was published before.
  if (!gOps.select(ctx, cache, view) || !view.variant.backEndOutput || !view.variant.kernelInfo ||
      !view.attributeFormats ||
      !keepsStageVariantLimits(hw.variantRefusal, kGatherFragment,
                               brokenStageVariantLimit(view.variant, hardwareGather(gpu),
                                                       fragmentPushConstantEntries(hw)))) {
    clearSelected(fs);
    return false;
  }
  noteCounts(gpu, view);
  if (view.variant.kernelInfo != fs.kernelInfo)
    publish(gpu, view);
  keepSelected(fs, view);
  return true;
}

} // namespace qa
