// The compiler object, the IR skeleton, the register model, operand
// decoding, input reads and output writes of the assembly-program
// translation. The per-instruction lowering is in ArbLowering.cpp.
#include "core/arb/ArbProgramCompiler.h"

#include "core/arb/ArbTranslation.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>

#include <algorithm>
#include <new>
#include <vector>

namespace qa {

namespace {

constexpr uint32_t kStreamStart = 0xFFFF0000u;
constexpr uint32_t kStreamEnd = 0x0000FFFFu;
constexpr uint32_t kVertexStage = 0;
constexpr uint32_t kFragmentStage = 4;
/// Module option bits every assembly program sets: it has no `precise`.
constexpr uint8_t kImpreciseOptionBits = 0x18;
/// The second argument of DCL.ShaderInputVec for a vertex attribute.
constexpr uint32_t kVertexInputKind = 8;
/// The interpolation argument of DCL.inputVec for inputs other than the
/// colours.
constexpr uint32_t kPerspectiveInterpolation = 2;

constexpr uint32_t kRegisterKeyStride = 1000;
/// Output registers with a meaning of their own.
constexpr uint32_t kFragmentDepthOutput = 8;
constexpr uint32_t kFragmentSampleMaskOutput = 9;
constexpr uint32_t kFragmentColorOutput = 11;
constexpr uint32_t kVertexPositionOutput = 19;
constexpr uint32_t kVertexPositionAttribute = 0;
constexpr uint32_t kPositionInputSlot = 0;

// Output usages of OUTPUT.
constexpr uint32_t kPlainOutputUsage = 0;
constexpr uint32_t kDepthOutputUsage = 4;

/// How one input slot is declared.
struct InputDeclaration {
  uint8_t declared;
  uint8_t usage;
  uint8_t usageIndex;
  uint8_t mask;
};

/// Fragment input slots 0 .. 18 (3 and 5 are never read).
constexpr InputDeclaration kFragmentInputs[] = {
    {1, 1, 0, 15},  {1, 9, 0, 15},  {1, 13, 0, 15}, {0, 0, 0, 0},   {1, 14, 0, 15}, {0, 0, 0, 0},  {1, 15, 0, 15},
    {1, 9, 0, 15},  {1, 9, 0, 15},  {1, 9, 0, 15},  {1, 9, 0, 15},  {1, 9, 0, 15},  {1, 9, 0, 15}, {1, 9, 0, 15},
    {1, 9, 0, 15},  {1, 20, 0, 15}, {1, 20, 0, 15}, {1, 9, 8, 3},   {1, 0, 0, 15},
};
/// Vertex input usages by slot 0 .. 26.
constexpr uint8_t kVertexInputUsages[] = {1, 0, 13, 0, 14, 0, 15, 9, 9, 9, 9, 9, 9, 9,
                                          9, 7, 17, 0, 0,  0, 0,  0, 0, 0, 0, 0, 0};

/// Fragment attribute index (texcoord 0-7, fog coordinate, primary and
/// secondary colour, position, 12 .. 15) to input slot.
constexpr uint8_t kFragmentAttributeSlots[] = {7, 8, 9, 10, 11, 12, 13, 14, 6, 2, 4, 0, 17, 1, 18, 0};
/// Vertex attribute index 0 .. 15 to input slot; 16 .. 26 keep their
/// number and 27 .. 29 go to a slot past the tables.
constexpr uint8_t kVertexAttributeSlots[] = {0, 1, 15, 2, 4, 6, 3, 5, 7, 8, 9, 10, 11, 12, 13, 14};
constexpr uint32_t kUntabledInputSlot = 63;

constexpr uint32_t kFragmentSecondaryColorSlot = 4;
constexpr uint32_t kFragmentFogSlot = 6;
constexpr uint32_t kFirstTexCoordSlot = 7;

/// How one vertex output register is declared and ordered.
struct VertexOutputRow {
  uint32_t index;
  uint32_t slot;
  uint8_t usage;
  uint8_t mask;
  /// The usage of its second write, 0 for an ordinary output.
  uint32_t specialUsage;
};
constexpr uint32_t kPointSizeOutput = 2;
constexpr VertexOutputRow kVertexOutputs[] = {
    {1, 6, 15, 1, 0},   {2, 1, 8, 1, 8},    {3, 2, 13, 15, 0},  {4, 4, 14, 15, 0},  {5, 3, 18, 15, 0},
    {6, 5, 19, 15, 0},  {7, 7, 9, 15, 0},   {8, 8, 9, 15, 0},   {9, 9, 9, 15, 0},   {10, 10, 9, 15, 0},
    {11, 11, 9, 15, 0}, {12, 12, 9, 15, 0}, {13, 13, 9, 15, 0}, {14, 14, 9, 15, 0}, {15, 15, 20, 15, 2},
    {16, 16, 20, 15, 3}, {18, 16, 17, 1, 0}, {19, 0, 1, 15, 1},  {23, 18, 0, 15, 0},
};
constexpr uint32_t kUnknownOutputSlot = 65535;

const VertexOutputRow *vertexOutputRow(uint32_t index) {
  for (const VertexOutputRow &row : kVertexOutputs)
    if (row.index == index)
      return &row;
  return nullptr;
}

bool isVertexColorOutput(uint32_t index) { return index >= 3 && index <= 6; }

/// Slot names say which register component a slot holds ("r2.x" is
/// temporary 2's x): output o, temporary r, parameter c, attribute v,
/// address register a, relatively addressed parameter x.
constexpr const char *kSlotPrefixes[8] = {"n", "o", "r", "c", "v", "u", "a", "x"};

uint32_t registerKey(uint32_t file, uint32_t index) { return file * kRegisterKeyStride + index; }

} // namespace

//===-- The compiler object -------------------------------------------------===//

std::unique_ptr<ArbProgramCompiler> ArbProgramCompiler::create(ArbProgramKind kind, VxcInterface *platform) {
  std::unique_ptr<ArbProgramCompiler> compiler(new (std::nothrow) ArbProgramCompiler(kind, platform));
  return compiler;
}

ArbProgramCompiler::ArbProgramCompiler(ArbProgramKind kind, VxcInterface *platform)
    : programKind(kind), platform(platform) {}

ArbProgramCompiler::~ArbProgramCompiler() { releaseModule(); }

void ArbProgramCompiler::releaseModule() {
  if (!handle)
    return;
  ShaderIrHandle::release(handle);
  delete handle;
  handle = nullptr;
}

ShaderIrHandle *ArbProgramCompiler::takeModule() {
  ShaderIrHandle *taken = handle;
  handle = nullptr;
  return taken;
}

bool ArbProgramCompiler::allocateConstantTable(uint32_t length) {
  table.reset(new (std::nothrow) ConstantTableEntry[length ? length : 1]);
  tableLength = table ? length : 0;
  return table != nullptr;
}

uint32_t ArbProgramCompiler::buildModule(const ArbCompileInput &input) {
  releaseModule();
  found = ArbCompileCounters{};
  if (!context)
    context.reset(new (std::nothrow) llvm::LLVMContext);
  if (!context || !allocateConstantTable(input.maxConstantCount))
    return kArbCompileOutOfMemory;
  const uint8_t stage = uint8_t(programKind == ArbProgramKind::Fragment ? kFragmentStage : kVertexStage);
  if (createShaderIrModule(kOwningShaderIrHandle, platform, stage, context.get(), &handle) & 2 || !handle)
    return kArbCompileNotMade;
  ArbCompileInput ofKind = input;
  ofKind.kind = programKind;
  ArbTranslation translation(*this, ofKind);
  translation.setUpFunction();
  if (uint32_t result = translation.translate()) {
    releaseModule();
    return result;
  }
  translation.finishParameters();
  return kArbCompileOk;
}

//===-- Set-up ----------------------------------------------------------------===//

ArbTranslation::ArbTranslation(ArbProgramCompiler &compiler, const ArbCompileInput &input)
    : compiler(compiler), input(input), irBuilder(*compiler.context),
      module(compiler.handle->module->llvmModule()), shaderModule(compiler.handle->module),
      floatTy(irBuilder.getFloatTy()), int32Ty(irBuilder.getInt32Ty()) {}

void ArbTranslation::setUpFunction() {
  llvm::LLVMContext &context = module->getContext();
  entry = llvm::Function::Create(llvm::FunctionType::get(irBuilder.getVoidTy(), false),
                                 llvm::Function::ExternalLinkage, "entry", module);
  shaderModule->entryFunction = entry;

  llvm::Type *vec4 = llvm::FixedVectorType::get(floatTy, 4);
  getOrvIntrinsicDeclaration(*module, kOrvInputVec, {floatTy});
  getOrvIntrinsicDeclaration(*module, kOrvShaderInputVec, {vec4});
  getOrvIntrinsicDeclaration(*module, kOrvGetBufferPtr, {floatTy->getPointerTo(0)});
  getOrvIntrinsicDeclaration(*module, kOrvRuntimeValue, {});
  getOrvIntrinsicDeclaration(*module, kOrvSystemValue, {floatTy});
  getOrvIntrinsicDeclaration(*module, kOrvOutput, {floatTy});

  // The back end replaces each placeholder with code for the variant's
  // draw state.
  auto placeholder = [&](const char *name, llvm::Type *result, llvm::ArrayRef<llvm::Type *> parameters) {
    llvm::Function::Create(llvm::FunctionType::get(result, parameters, false), llvm::Function::ExternalLinkage,
                           name, module);
  };
  placeholder("OGL.NOS.fog", llvm::FixedVectorType::get(floatTy, 3), {floatTy, floatTy, floatTy});
  placeholder("OGL.NOS.clampColor", vec4, {floatTy, floatTy, floatTy, floatTy});
  placeholder("OGL.NOS.colorInterpolationMode", int32Ty, {});
  placeholder("OGL.NOS.fragCoordY", floatTy, {});

  entryBlock = llvm::BasicBlock::Create(context, "BB0", entry);
  irBuilder.SetInsertPoint(entryBlock);
  shaderModule->optionByte |= kImpreciseOptionBits;
}

llvm::Value *ArbTranslation::floatConstant(float value) { return llvm::ConstantFP::get(floatTy, double(value)); }

//===-- The walk --------------------------------------------------------------===//

bool ArbTranslation::readWord(uint32_t &word) {
  word = 0;
  if (cursor >= input.tokenCount)
    return false;
  word = input.tokens[cursor++];
  return true;
}

uint32_t ArbTranslation::translate() {
  if (!input.tokens || input.tokenCount == 0)
    return kArbCompileNotMade;
  cursor = input.tokens[0] == kStreamStart ? 1 : 0;
  if (kind() == ArbProgramKind::Vertex && (input.options & kArbPositionInvariantOption))
    writePositionInvariantPrologue();
  uint32_t word = 0;
  while (readWord(word) && word != kStreamEnd)
    if (uint32_t result = lowerInstruction(word))
      return result;
  if (kind() == ArbProgramKind::Fragment) {
    writeFragmentOutputs();
    return kArbCompileOk;
  }
  if (input.options & kArbPositionInvariantOption)
    writeClipDistances();
  copyPositionIfUnwritten();
  writeVertexOutputs();
  return kArbCompileOk;
}

void ArbTranslation::finishParameters() {
  if (input.constantMode == kArbPushConstants) {
    for (uint32_t j = 0; j < compiler.tableLength; ++j)
      if (compiler.table[j].present)
        shaderModule->markWideSlotUsed(j);
    return;
  }
  if (input.stateBoundSlotCount + input.secondSlotCount != 0)
    shaderModule->markSlotUsed(0);
}

//===-- Registers -------------------------------------------------------------===//

llvm::AllocaInst *ArbTranslation::createSlot(llvm::Type *type, const llvm::Twine &name) {
  // Every alloca leads the entry block, in the order made.
  llvm::Instruction *before = lastAlloca ? lastAlloca->getNextNode()
                                         : entryBlock->empty() ? nullptr : &entryBlock->front();
  auto *slot = before ? new llvm::AllocaInst(type, 0, name, before) : new llvm::AllocaInst(type, 0, name, entryBlock);
  lastAlloca = slot;
  return slot;
}

llvm::AllocaInst *ArbTranslation::componentSlot(uint32_t file, uint32_t index, uint32_t component, bool &created) {
  Slots &slots = registers[registerKey(file, index)];
  created = slots[component] == nullptr;
  if (created)
    slots[component] = createSlot(file == kArbFileAddress ? int32Ty : floatTy,
                                  llvm::Twine(kSlotPrefixes[file & 7]) + llvm::Twine(index) + "." +
                                      llvm::StringRef(&"xyzw"[component], 1));
  return slots[component];
}

void ArbTranslation::storeComponent(uint32_t file, uint32_t index, uint32_t component, llvm::Value *value) {
  bool created = false;
  irBuilder.CreateStore(value, componentSlot(file, index, component, created));
  if (file == kArbFileOutput && index == kVertexPositionOutput)
    positionWritten = true;
}

//===-- Operands --------------------------------------------------------------===//

bool ArbTranslation::readDestination(ArbDestinationOperand &destination) {
  uint32_t word = 0;
  if (!readWord(word))
    return false;
  destination.index = word & 0x3FF;
  destination.file = (word >> 10) & 7;
  destination.mask = (word >> 16) & 0xF;
  // result.depth has one component, whatever the mask says.
  if (kind() == ArbProgramKind::Fragment && destination.file == kArbFileOutput &&
      destination.index == kFragmentDepthOutput)
    destination.mask = 0x4;
  return true;
}

bool ArbTranslation::readSource(ArbSourceOperand &source) {
  uint32_t word = 0;
  if (!readWord(word))
    return false;
  source.index = word & 0x3FF;
  source.file = (word >> 10) & 7;
  for (uint32_t i = 0; i < 4; ++i)
    source.swizzle[i] = (word >> (16 + 3 * i)) & 7;
  source.negate = (word >> 28) & 1;
  if (source.file != kArbFileRelativeParameter)
    return true;
  // The address word: the register, and the signed offset from the base
  // slot in its upper half.
  uint32_t address = 0;
  if (!readWord(address))
    return false;
  source.addressIndex = address & 0x3FF;
  source.offset = int32_t(int16_t(uint16_t(address >> 16)));
  return true;
}

llvm::Value *ArbTranslation::addressOffset(const ArbSourceOperand &source) {
  bool created = false;
  llvm::AllocaInst *slot = componentSlot(kArbFileAddress, source.addressIndex, 0, created);
  llvm::Value *address = irBuilder.CreateLoad(int32Ty, slot);
  return irBuilder.CreateMul(address, irBuilder.getInt32(4));
}

std::array<llvm::Value *, 4> ArbTranslation::loadSource(const ArbSourceOperand &source) {
  const bool relative = source.file == kArbFileRelativeParameter;
  llvm::Value *offset = relative ? addressOffset(source) : nullptr;
  llvm::AllocaInst *slots[4] = {};
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t component = source.swizzle[i] & 3;
    if (slots[component])
      continue;
    bool created = false;
    slots[component] = componentSlot(source.file, source.index, component, created);
    const bool filled = source.file == kArbFileParameter || source.file == kArbFileAttribute;
    if ((created && filled) || relative)
      loadOperandComponent(slots[component], source, component, offset);
  }
  llvm::Type *type = source.file == kArbFileAddress ? int32Ty : floatTy;
  llvm::Value *loaded[4] = {};
  for (uint32_t c = 0; c < 4; ++c)
    if (slots[c])
      loaded[c] = irBuilder.CreateLoad(type, slots[c]);
  std::array<llvm::Value *, 4> values{};
  for (uint32_t i = 0; i < 4; ++i) {
    llvm::Value *value = loaded[source.swizzle[i] & 3];
    values[i] = source.negate ? irBuilder.CreateFNeg(value) : value;
  }
  return values;
}

void ArbTranslation::storeResult(const ArbDestinationOperand &destination, const ArbResult &result, bool saturated) {
  // A scalar stored into several components is saturated once.
  llvm::Value *unsaturated[4] = {}, *saturatedValues[4] = {};
  for (uint32_t c = 0; c < 4; ++c) {
    llvm::Value *value = result.values[c];
    if (!(destination.mask & (1u << c)) || !value)
      continue;
    if (saturated && !result.raw[c]) {
      llvm::Value *done = nullptr;
      for (uint32_t k = 0; k < c && !done; ++k)
        done = unsaturated[k] == value ? saturatedValues[k] : nullptr;
      unsaturated[c] = value;
      value = saturatedValues[c] = done ? done : saturate(value);
    }
    storeComponent(destination.file, destination.index, c, value);
  }
}

//===-- Parameters and attributes ----------------------------------------------===//

void ArbTranslation::claimEntry(uint32_t entry, uint32_t slot) {
  ConstantTableEntry &row = compiler.table[entry];
  if (row.present)
    return;
  row = {kConstantSourceParameter, int32_t(slot), 1};
  ++counters().constantTableSize;
}

uint32_t ArbTranslation::claimConstant(uint32_t slot) {
  for (uint32_t j = 0; j < compiler.tableLength; ++j)
    if (compiler.table[j].present && compiler.table[j].parameterSlot == int32_t(slot))
      return j;
  for (uint32_t j = 0; j < compiler.tableLength; ++j)
    if (!compiler.table[j].present) {
      claimEntry(j, slot);
      return j;
    }
  // A full table: the constant mode's choice leaves room for every slot a
  // program reads, so this is never reached by a bound program.
  return compiler.tableLength ? compiler.tableLength - 1 : 0;
}

llvm::Value *ArbTranslation::parameterValue(const ArbSourceOperand &source, uint32_t component,
                                            llvm::Value *offset) {
  const int32_t slot = int32_t(source.index) + source.offset;
  const bool vertex = kind() == ArbProgramKind::Vertex;
  if (input.constantMode == kArbPushConstants) {
    const uint32_t j = claimConstant(uint32_t(std::max(slot, 0)));
    return callOrv(kOrvRuntimeValue, {}, {irBuilder.getInt32(component + 4 * j)});
  }
  uint32_t j = uint32_t(std::max(slot, 0));
  if (vertex) {
    // The vertex kind places parameter slot i at constant slot i, so that
    // an address register can reach any of them.
    if (slot >= 0 && uint32_t(slot) < compiler.tableLength)
      claimEntry(uint32_t(slot), uint32_t(slot));
  } else {
    j = claimConstant(j);
  }
  llvm::Value *element = irBuilder.getInt32(uint32_t(int32_t(component) + 4 * (vertex ? slot : int32_t(j))));
  if (offset)
    element = irBuilder.CreateAdd(element, offset);
  llvm::Value *buffer = callOrv(kOrvGetBufferPtr, {floatTy->getPointerTo(0)}, {irBuilder.getInt32(0), irBuilder.getInt32(0)});
  return irBuilder.CreateLoad(floatTy, irBuilder.CreateGEP(floatTy, buffer, element));
}

void ArbTranslation::declareProgramInput(uint32_t slot) {
  if (slot >= kShaderIrLocationCount || shaderModule->mInReg[slot].declaredLocation != kUnusedLocation)
    return;
  ArbCompileCounters &found = counters();
  if (kind() == ArbProgramKind::Fragment) {
    if (slot >= sizeof kFragmentInputs / sizeof kFragmentInputs[0] || !kFragmentInputs[slot].declared)
      return;
    const InputDeclaration &row = kFragmentInputs[slot];
    shaderModule->declareInput(slot, row.usage, row.usageIndex, row.mask, false);
    if (slot == kFragmentSecondaryColorSlot)
      found.secondaryColorRead = 1;
    if (slot == kFragmentFogSlot)
      found.fogCoordinateRead = 1;
    if (slot >= kFirstTexCoordSlot && slot < kFirstTexCoordSlot + 8)
      found.texCoordComponentMasks[slot - kFirstTexCoordSlot] = 15;
  } else {
    if (slot >= sizeof kVertexInputUsages)
      return;
    shaderModule->declareInput(slot, kVertexInputUsages[slot], 0, 15, false);
    const int32_t location = shaderModule->mInReg[slot].location;
    if (location >= 0 && uint32_t(location) < kArbVertexInputSlots)
      found.inputSlotsByLocation[location] = uint8_t(slot);
  }
  ++found.inputsDeclared;
}

llvm::Value *ArbTranslation::fragmentAttribute(uint32_t index, uint32_t component) {
  const uint32_t slot = index < sizeof kFragmentAttributeSlots ? kFragmentAttributeSlots[index] : kUntabledInputSlot;
  declareProgramInput(slot);
  if (slot == kPositionInputSlot) {
    // Pixel centres, the y of the variant's orientation, and 1/w.
    auto systemValue = [&](uint32_t i) { return callOrv(kOrvSystemValue, {floatTy}, {irBuilder.getInt32(i)}); };
    switch (component) {
    case 0:
      return irBuilder.CreateFAdd(systemValue(0), floatConstant(0.5f));
    case 1:
      return irBuilder.CreateFAdd(irBuilder.CreateCall(module->getFunction("OGL.NOS.fragCoordY")),
                                  floatConstant(0.5f));
    case 2:
      return systemValue(2);
    default:
      return irBuilder.CreateFDiv(one(), systemValue(3));
    }
  }
  const int32_t location = slot < kShaderIrLocationCount ? shaderModule->mInReg[slot].location : int32_t(slot);
  int32_t inputIndex = location * 4 + int32_t(component);
  // The position is a system value: it takes no input registers.
  const int32_t positionLocation = shaderModule->mInReg[kPositionInputSlot].location;
  if (positionLocation >= 0 && positionLocation < location)
    inputIndex -= 4;
  const bool colour = slot == 2 || slot == kFragmentSecondaryColorSlot;
  llvm::Value *mode = colour ? static_cast<llvm::Value *>(
                                   irBuilder.CreateCall(module->getFunction("OGL.NOS.colorInterpolationMode")))
                             : irBuilder.getInt32(kPerspectiveInterpolation);
  return callOrv(kOrvInputVec, {floatTy}, {irBuilder.getInt32(uint32_t(inputIndex)), mode});
}

llvm::Value *ArbTranslation::vertexAttribute(uint32_t index, uint32_t component) {
  uint32_t slot = kUntabledInputSlot;
  if (index < sizeof kVertexAttributeSlots)
    slot = kVertexAttributeSlots[index];
  else if (index <= 26)
    slot = index;
  declareProgramInput(slot);
  const uint32_t location = slot < kShaderIrLocationCount ? uint32_t(shaderModule->mInReg[slot].location) : slot;
  llvm::Value *vector = callOrv(kOrvShaderInputVec, {llvm::FixedVectorType::get(floatTy, 4)},
                                {irBuilder.getInt32(location), irBuilder.getInt32(kVertexInputKind)});
  return irBuilder.CreateExtractElement(vector, uint64_t(component));
}

void ArbTranslation::loadOperandComponent(llvm::AllocaInst *slot, const ArbSourceOperand &source, uint32_t component,
                                          llvm::Value *offset) {
  // Fragment programs fill their slots at the head of the function, once;
  // vertex programs where the value is first needed.
  const bool atHead = kind() == ArbProgramKind::Fragment;
  llvm::IRBuilderBase::InsertPoint previous = irBuilder.saveIP();
  if (atHead) {
    if (llvm::Instruction *next = lastAlloca->getNextNode())
      irBuilder.SetInsertPoint(next);
    else
      irBuilder.SetInsertPoint(entryBlock);
  }
  llvm::Value *value = nullptr;
  if (source.file == kArbFileAttribute)
    value = atHead ? fragmentAttribute(source.index, component) : vertexAttribute(source.index, component);
  else
    value = parameterValue(source, component, offset);
  irBuilder.CreateStore(value, slot);
  if (atHead)
    irBuilder.restoreIP(previous);
}

//===-- Calls -------------------------------------------------------------------===//

llvm::Value *ArbTranslation::callOrv(int32_t id, llvm::ArrayRef<llvm::Type *> overloads,
                                     llvm::ArrayRef<llvm::Value *> arguments) {
  llvm::Function *declaration = getOrvIntrinsicDeclaration(*module, id, overloads);
  return irBuilder.CreateCall(declaration, arguments);
}

llvm::Value *ArbTranslation::callFloatIntrinsic(uint32_t id, llvm::ArrayRef<llvm::Value *> arguments) {
  llvm::Function *declaration = llvm::Intrinsic::getDeclaration(module, llvm::Intrinsic::ID(id), {floatTy});
  return irBuilder.CreateCall(declaration, arguments);
}

llvm::Value *ArbTranslation::saturate(llvm::Value *value) { return callOrv(kOrvFsat, {floatTy}, {value}); }

llvm::Value *ArbTranslation::dot4(const std::array<llvm::Value *, 4> &a, const std::array<llvm::Value *, 4> &b) {
  llvm::Value *sum = irBuilder.CreateFAdd(irBuilder.CreateFMul(a[0], b[0]), irBuilder.CreateFMul(a[1], b[1]));
  sum = irBuilder.CreateFAdd(sum, irBuilder.CreateFMul(a[2], b[2]));
  return irBuilder.CreateFAdd(sum, irBuilder.CreateFMul(a[3], b[3]));
}

//===-- Outputs -------------------------------------------------------------------===//

std::array<llvm::Value *, 4> ArbTranslation::loadRegister(const Slots &slots) {
  std::array<llvm::Value *, 4> values{};
  for (uint32_t c = 0; c < 4; ++c)
    if (slots[c])
      values[c] = irBuilder.CreateLoad(floatTy, slots[c]);
  return values;
}

void ArbTranslation::writeOutput(uint32_t slot, uint32_t usage, bool clamp, std::array<llvm::Value *, 4> values) {
  for (uint32_t c = 0; c < 4; ++c)
    if (!values[c])
      values[c] = c == 3 ? one() : zero();
  if (clamp) {
    llvm::Value *clamped =
        irBuilder.CreateCall(module->getFunction("OGL.NOS.clampColor"), {values[0], values[1], values[2], values[3]});
    for (uint32_t c = 0; c < 4; ++c)
      values[c] = irBuilder.CreateExtractElement(clamped, uint64_t(c));
  }
  callOrv(kOrvOutput, {floatTy},
          {values[0], values[1], values[2], values[3], irBuilder.getInt32(usage), irBuilder.getInt32(slot)});
  ++counters().outputsWritten;
}

void ArbTranslation::writeFragmentOutputs() {
  constexpr uint8_t kColorUsage = 13, kDepthUsage = 3, kSampleMaskUsage = 30;
  for (auto &[key, slots] : registers) {
    if (key / kRegisterKeyStride != kArbFileOutput)
      continue;
    const uint32_t index = key % kRegisterKeyStride;
    std::array<llvm::Value *, 4> values = loadRegister(slots);
    if (!values[0] && !values[1] && !values[2] && !values[3])
      continue;
    if (index <= 7 || index == kFragmentColorOutput) {
      llvm::Value *undef = llvm::UndefValue::get(floatTy);
      llvm::Value *fogged = irBuilder.CreateCall(
          module->getFunction("OGL.NOS.fog"),
          {values[0] ? values[0] : undef, values[1] ? values[1] : undef, values[2] ? values[2] : undef});
      // An absent channel stays absent and is written as 0.
      for (uint32_t c = 0; c < 3; ++c)
        if (values[c])
          values[c] = irBuilder.CreateExtractElement(fogged, uint64_t(c));
    }
    if (index == kFragmentColorOutput) {
      for (uint32_t i = 0; i < input.drawBufferCount && i < 8; ++i) {
        shaderModule->declareOutput(i, kColorUsage, uint8_t(i), 15, true);
        writeOutput(i, kPlainOutputUsage, false, values);
      }
    } else if (index <= 7) {
      shaderModule->declareOutput(index, kColorUsage, uint8_t(index), 15, true);
      writeOutput(index, kPlainOutputUsage, false, values);
    } else if (index == kFragmentDepthOutput) {
      shaderModule->declareOutput(index, kDepthUsage, 0, 4, true);
      llvm::Value *undef = llvm::UndefValue::get(floatTy);
      writeOutput(index, kDepthOutputUsage, false, {values[2], undef, undef, undef});
    } else if (index == kFragmentSampleMaskOutput) {
      shaderModule->declareOutput(index, kSampleMaskUsage, 0, 1, true);
      writeOutput(index, kPlainOutputUsage, false, values);
    }
  }
  irBuilder.CreateRetVoid();
  shaderModule->setFragmentStageFlags(0, true, false, false, false, false, false, false, false, false);
}

void ArbTranslation::writeVertexOutputs() {
  struct Written {
    uint32_t slot;
    uint32_t index;
    const Slots *slots;
  };
  std::vector<Written> outputs;
  for (auto &[key, slots] : registers)
    if (key / kRegisterKeyStride == kArbFileOutput) {
      const VertexOutputRow *row = vertexOutputRow(key % kRegisterKeyStride);
      outputs.push_back({row ? row->slot : kUnknownOutputSlot, key % kRegisterKeyStride, &slots});
    }
  std::stable_sort(outputs.begin(), outputs.end(), [](const Written &a, const Written &b) { return a.slot < b.slot; });

  bool colourWritten = false;
  auto declare = [&](const VertexOutputRow &row) {
    shaderModule->declareOutput(row.slot, row.usage, 0, row.mask, false);
    return uint32_t(shaderModule->mOutReg[row.slot].location);
  };
  for (const Written &output : outputs) {
    const VertexOutputRow *row = vertexOutputRow(output.index);
    if (!row || row->specialUsage)
      continue;
    const bool colour = isVertexColorOutput(output.index);
    colourWritten |= colour;
    writeOutput(declare(*row), kPlainOutputUsage, colour, loadRegister(*output.slots));
  }
  for (const Written &output : outputs) {
    const VertexOutputRow *row = vertexOutputRow(output.index);
    if (!row || !row->specialUsage)
      continue;
    std::array<llvm::Value *, 4> values = loadRegister(*output.slots);
    if (output.index == kPointSizeOutput)
      values = {values[0], values[0], values[0], values[0]};
    const uint32_t location = declare(*row);
    writeOutput(location, kPlainOutputUsage, false, values);
    writeOutput(location, row->specialUsage, false, values);
  }
  irBuilder.CreateRetVoid();
  shaderModule->setVertexStageFlags(colourWritten, false);
}

//===-- Vertex prologue and epilogue ------------------------------------------------===//

std::array<llvm::Value *, 4> ArbTranslation::parameterSlotValue(uint32_t slot) {
  ArbSourceOperand source;
  source.file = kArbFileParameter;
  source.index = slot;
  return loadSource(source);
}

std::array<llvm::Value *, 4> ArbTranslation::vertexPosition() {
  ArbSourceOperand source;
  source.file = kArbFileAttribute;
  source.index = kVertexPositionAttribute;
  return loadSource(source);
}

void ArbTranslation::writePositionInvariantPrologue() {
  for (uint32_t c = 0; c < 4; ++c) {
    llvm::Value *value = dot4(parameterSlotValue(input.stateBoundSlotCount + c), vertexPosition());
    storeComponent(kArbFileOutput, kVertexPositionOutput, c, value);
  }
}

void ArbTranslation::writeClipDistances() {
  const uint32_t mask = input.clipPlaneMask & 0xFF;
  if (mask == 0)
    return;
  if ((mask & 0xF0) && !(mask & 0x0F))
    for (uint32_t c = 0; c < 4; ++c)
      storeComponent(kArbFileOutput, input.clipDistances[0].outputIndex, c, zero());
  for (uint32_t i = 0; i < kArbClipPlaneCount; ++i) {
    if (!(mask & (1u << i)))
      continue;
    llvm::Value *distance = dot4(parameterSlotValue(input.clipPlaneSlots[i]), vertexPosition());
    const ArbClipDistanceSlot &where = input.clipDistances[i];
    storeComponent(kArbFileOutput, where.outputIndex, where.component & 3, distance);
  }
}

void ArbTranslation::copyPositionIfUnwritten() {
  if (positionWritten)
    return;
  std::array<llvm::Value *, 4> position = vertexPosition();
  for (uint32_t c = 0; c < 4; ++c)
    storeComponent(kArbFileOutput, kVertexPositionOutput, c, position[c]);
}

} // namespace qa
