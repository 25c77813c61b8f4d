//===- core/glsl_fe/link/StageRegisterAllocator.cpp - IR-time register view ===//
//
// Construction, the declaration steps, module attachment and slot lookup of
// StageRegisterAllocator.h.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/StageRegisterAllocator.h"

#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"

namespace qa {

namespace {

/// Fragment-output kinds of FragmentOutputRecord::outputCode.
constexpr uint8_t kFragColorOutput = 1;
constexpr uint8_t kFragDataOutput = 5;
constexpr uint8_t kUserOutput = 6;
constexpr uint8_t kLastOutputKind = 6;

/// Colour outputs may span the device's eight render targets; gl_FragColor,
/// the depth, the stencil reference and the sample mask are single values.
uint32_t elementLimit(uint8_t kind) { return kind == kFragDataOutput || kind == kUserOutput ? 8 : 1; }

} // namespace

StageRegisterAllocator::StageRegisterAllocator(GlslRegManager &regManager, uint8_t stage)
    : manager(regManager), stageCode(stage) {}

int32_t StageRegisterAllocator::declareRegisterFamily(RegisterFamily family, uint8_t /*option*/) {
  if (family == RegisterFamily::FragmentOutputs)
    return declareFragmentOutputs();
  return kAllocatorOk;
}

int32_t StageRegisterAllocator::declareFragmentOutputs() {
  for (const FragmentOutputRecord &output : manager.fragmentOutputs) {
    uint8_t kind = output.outputCode;
    if (kind == 0 || kind > kLastOutputKind)
      return kAllocatorUnknownRegister;
    uint32_t elements = output.variableType.arrayElementCount;
    if (elements > elementLimit(kind))
      return kAllocatorOutOfResources;
    if ((kind == kFragDataOutput || kind == kUserOutput) && elements != 1)
      arrayColourOutputs = 1;
    if (kind == kFragColorOutput)
      fragColorDeclared = 1;
  }
  return kAllocatorOk;
}

void StageRegisterAllocator::attachModule(ShaderIrHandle *irHandle) { handle = irHandle; }

bool StageRegisterAllocator::hasBlendingException() const { return false; }

bool StageRegisterAllocator::usesDualSourceBlending() const {
  for (const FragmentOutputRecord &output : manager.fragmentOutputs)
    if (output.index == 1)
      return true;
  return false;
}

int32_t StageRegisterAllocator::findOrCreateSlot(RegisterId id, RegisterSlotRecord &out) {
  auto found = slots.find(id);
  if (found == slots.end()) {
    const RegisterRecord *record = manager.findRegister(id);
    if (!record)
      return kAllocatorUnknownRegister;
    RegisterSlotRecord slot;
    slot.variableType = record->variableType;
    slot.registerId = id;
    // A fragment output's first word is its render-target location.
    if (decodeRegisterId(id).category == RegisterCategory::FragmentOutput) {
      int32_t location = static_cast<const FragmentOutputRecord *>(record)->location;
      slot.firstWord = location > 0 ? location : 0;
    }
    found = slots.emplace(id, slot).first;
  }
  out = found->second;
  return kAllocatorOk;
}

} // namespace qa
