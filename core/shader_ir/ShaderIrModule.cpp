//===- core/shader_ir/ShaderIrModule.cpp - A stage's back-end input -------===//

#include "core/shader_ir/ShaderIrModule.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {
namespace {

constexpr const char *kModuleName = "OGL_source_module";

// Usage code (index) to usage class; 0 is plain.
constexpr uint8_t kUsageClass[51] = {
    0,                               // 0: none
    1,  5,  2,                       // 1-3
    0,  0,  0,  0,                   // 4-7
    9,                               // 8
    0,  0,  0,  0,                   // 9-12
    23, 25,                          // 13, 14
    0,  0,  0,                       // 15-17
    24, 26, 3,                       // 18-20
    0,  0,                           // 21, 22
    6,  7,                           // 23, 24
    0,  0,  0,  0,  0,               // 25-29
    27,                              // 30
    11, 12, 13, 14, 15, 16, 17, 18,  // 31-38
    19, 20, 21, 22,                  // 39-42
    0,  0,  0,  0,  0,  0,  0,       // 43-49
    10,                              // 50
};

// Usage class (index) to system-value index; 0 is none.
constexpr uint8_t kSystemValueIndex[28] = {
    0,                                           // 0
    1,  4,  2,  3,  0,  7,  6,  0,  8,  5,       // 1-10
    12, 13, 15, 16, 14, 17, 18, 19, 20, 21,      // 11-20
    10, 11, 0,  0,  0,  0,  9,                   // 21-27
};

constexpr LocationEntry kUnusedEntry = {-1, kUnusedLocation, 0, 0, 0};

bool anyInUseWithUsage(const LocationEntry *table, uint8_t usageA, uint8_t usageB) {
  for (uint32_t i = 0; i < kShaderIrLocationCount; ++i)
    if (table[i].inUse() && (table[i].usage == usageA || table[i].usage == usageB))
      return true;
  return false;
}

uint8_t withBit(uint8_t byte, unsigned bit, bool on) {
  return on ? uint8_t(byte | (1u << bit)) : uint8_t(byte & ~(1u << bit));
}

void declare(LocationEntry *table, uint32_t entry, uint8_t usage, uint8_t attr1, uint8_t attr2, bool useEntryIndex) {
  if (entry >= kShaderIrLocationCount || table[entry].declaredLocation != kUnusedLocation)
    return;
  int32_t location = 0;
  if (useEntryIndex) {
    location = int32_t(entry);
  } else {
    for (uint32_t i = 0; i < kShaderIrLocationCount; ++i)
      if (table[i].location >= location)
        location = table[i].location + 1;
  }
  table[entry] = {int8_t(location), uint8_t(location), usage, attr1, attr2};
}

// An output stream that appends to a ByteBuffer and remembers a failed
// append instead of throwing.
class ByteBufferStream final : public llvm::raw_ostream {
public:
  explicit ByteBufferStream(ByteBuffer &buffer) : buffer(buffer) { SetUnbuffered(); }
  bool failed() const { return failedAppend; }

private:
  void write_impl(const char *bytes, size_t size) override {
    if (!failedAppend && !buffer.append(bytes, size))
      failedAppend = true;
  }
  uint64_t current_pos() const override { return buffer.size(); }

  ByteBuffer &buffer;
  bool failedAppend = false;
};

} // namespace

uint32_t usageClass(uint32_t usage) { return usage < 51 ? kUsageClass[usage] : 0; }

uint32_t systemValueIndex(uint32_t cls) { return cls < 28 ? kSystemValueIndex[cls] : 0; }

bool isSpecialUsage(uint32_t usage) {
  const uint32_t cls = usageClass(usage);
  return cls == 5 || systemValueIndex(cls) != 0;
}

//===-- ByteBuffer -------------------------------------------------------===//

ByteBuffer::~ByteBuffer() { std::free(begin_); }

bool ByteBuffer::reserve(size_t count) {
  if (count <= capacity_)
    return true;
  size_t grown = capacity_ ? capacity_ : 256;
  while (grown < count) {
    if (grown > SIZE_MAX / 2)
      return false;
    grown *= 2;
  }
  auto *bytes = static_cast<uint8_t *>(std::realloc(begin_, grown));
  if (!bytes)
    return false;
  begin_ = bytes;
  capacity_ = grown;
  return true;
}

bool ByteBuffer::append(const void *bytes, size_t count) {
  if (count == 0)
    return true;
  if (count > SIZE_MAX - end_ || !reserve(end_ + count))
    return false;
  std::memcpy(begin_ + end_, bytes, count);
  end_ += count;
  return true;
}

bool ByteBuffer::resize(size_t count) {
  if (!reserve(count))
    return false;
  if (count > end_)
    std::memset(begin_ + end_, 0, count - end_);
  end_ = count;
  return true;
}

//===-- ShaderIrModule ---------------------------------------------------===//

ShaderIrModule::ShaderIrModule(VxcInterface *interface, uint8_t stage, llvm::LLVMContext *context)
    : stage(stage), context(context), interface(interface) {
  for (uint32_t i = 0; i < kShaderIrLocationCount; ++i)
    mInReg[i] = mOutReg[i] = kUnusedEntry;
}

ShaderIrModule::~ShaderIrModule() { dropModule(); }

void ShaderIrModule::dropModule() {
  delete module;
  module = nullptr;
}

void ShaderIrModule::declareInput(uint32_t entry, uint8_t usage, uint8_t attr1, uint8_t attr2, bool useEntryIndex) {
  declare(mInReg, entry, usage, attr1, attr2, useEntryIndex);
}

void ShaderIrModule::declareOutput(uint32_t entry, uint8_t usage, uint8_t attr1, uint8_t attr2, bool useEntryIndex) {
  declare(mOutReg, entry, usage, attr1, attr2, useEntryIndex);
}

void ShaderIrModule::markSamplerUsed(uint32_t n, bool companion) {
  samplerMask |= 1u << (n % 32);
  if (companion)
    samplerCompanionMask |= 1u << (n % 32);
}

void ShaderIrModule::markThirdUsed(uint32_t n) {
  thirdMask |= 1u << (n % 32);
  thirdMaskByte = 1;
}

void ShaderIrModule::setHullValues(uint32_t first, uint32_t second) {
  hullFirst = first;
  hullSecond = second;
}

void ShaderIrModule::setTessEvalLayout(const uint8_t layout[4]) {
  const uint8_t primitiveMode = layout[0], spacing = layout[1], vertexOrder = layout[2], pointMode = layout[3];
  tessDomain = primitiveMode == 0 ? 1 : primitiveMode == 2 ? 2 : 0;
  tessPartitioning = spacing == 1 ? 3 : spacing == 2 ? 2 : 0;
  if (pointMode != 0)
    tessOutputTopology = 0;
  else if (primitiveMode == 2)
    tessOutputTopology = 1;
  else
    tessOutputTopology = vertexOrder == 0 ? 3 : 2;
}

void ShaderIrModule::notePatchConstantEntry(uint32_t index) {
  if (index > highestPatchConstant)
    highestPatchConstant = index;
}

void ShaderIrModule::setVertexStageFlags(bool a, bool b) {
  bool anyLocation = false;
  for (const LocationEntry &entry : mInReg)
    anyLocation |= entry.inUse();
  uint8_t byte = stageFlags[0];
  byte = withBit(byte, 0, a);
  byte = withBit(byte, 1, anyInUseWithUsage(mInReg, 25, 25));
  byte = withBit(byte, 2, b);
  byte = withBit(byte, 4, anyLocation);
  stageFlags[0] = byte;
}

void ShaderIrModule::setFragmentStageFlags(uint8_t a1, bool a2, bool a3, bool a4, bool a5, bool a6, bool a7,
                                           bool a8, bool a9, bool a10) {
  fragmentFlags = a1;
  stageFlags[0] = uint8_t(a5 << 0 | a2 << 1 | anyInUseWithUsage(mInReg, 13, 14) << 2 |
                          anyInUseWithUsage(mInReg, 1, 1) << 3 | a6 << 4 | a7 << 5 | a4 << 6 | a3 << 7);
  uint8_t byte = stageFlags[1];
  byte = withBit(byte, 0, anyInUseWithUsage(mOutReg, 13, 14));
  byte = withBit(byte, 1, a8);
  byte = withBit(byte, 2, a9);
  byte = withBit(byte, 3, a10);
  stageFlags[1] = byte;
}

void ShaderIrModule::updateSamplerFlags() {
  stageFlags[2] = samplerMask ? uint8_t(stageFlags[2] | 3u) : uint8_t(stageFlags[2] & ~3u);
}

void ShaderIrModule::setOutputLinkPosition(uint32_t i, uint8_t value) {
  if (i < kShaderIrLocationCount)
    mOutRegAbsolutePos[i] = value;
}

uint32_t ShaderIrModule::stageFlagWord() const {
  return uint32_t(stageFlags[0]) | uint32_t(stageFlags[1]) << 8 | uint32_t(stageFlags[2]) << 16 |
         uint32_t(stageFlags[3]) << 24;
}

void ShaderIrModule::setStageFlagWord(uint32_t word) {
  for (unsigned i = 0; i < 4; ++i)
    stageFlags[i] = uint8_t(word >> (8 * i));
}

bool ShaderIrModule::parseBitcode(const void *bytes, size_t length) {
  llvm::MemoryBufferRef buffer(llvm::StringRef(static_cast<const char *>(bytes), length), kModuleName);
  llvm::Expected<std::unique_ptr<llvm::Module>> parsed = llvm::parseBitcodeFile(buffer, *context);
  if (!parsed) {
    llvm::consumeError(parsed.takeError());
    return false;
  }
  dropModule();
  module = parsed->release();
  return true;
}

bool ShaderIrModule::flattenToBitcode() {
  if (!module)
    return false;
  const size_t start = bitcodeBytes.size();
  ByteBufferStream stream(bitcodeBytes);
  // With the module hash: records of the module are read back only when
  // their digest matches, which keeps damaged IR from the bitcode reader.
  llvm::WriteBitcodeToFile(*module, stream, /*ShouldPreserveUseListOrder=*/false, /*Index=*/nullptr,
                           /*GenerateHash=*/true);
  stream.flush();
  // A short write leaves no half module behind: the module stays live.
  if (stream.failed()) {
    bitcodeBytes.resize(start);
    return false;
  }
  dropModule();
  return true;
}

bool ShaderIrModule::takeBitcode(const uint8_t **bytes, size_t *size) {
  if (module)
    flattenToBitcode();
  if (bitcodeBytes.empty())
    return false;
  *bytes = bitcodeBytes.data();
  *size = bitcodeBytes.size();
  return true;
}

bool ShaderIrModule::replaceBitcode(const void *bytes, size_t size) {
  if (!bitcodeBytes.resize(size))
    return false;
  if (size)
    std::memmove(const_cast<uint8_t *>(bitcodeBytes.data()), bytes, size);
  dropModule();
  return true;
}

//===-- Handles and whole-module operations -------------------------------===//

void ShaderIrHandle::release(ShaderIrHandle *handle) {
  if (!handle || handle->kind != kOwningShaderIrHandle)
    return;
  delete handle->module;
  handle->module = nullptr;
}

int32_t createShaderIrModule(uint32_t kind, VxcInterface *compilerInterface, uint8_t stage,
                             llvm::LLVMContext *llvmContext, ShaderIrHandle **outHandle) {
  *outHandle = nullptr;
  auto *handle = new (std::nothrow) ShaderIrHandle{kind, stage, nullptr};
  auto *module = new (std::nothrow) ShaderIrModule(compilerInterface, stage, llvmContext);
  if (module)
    module->module = new (std::nothrow) llvm::Module(kModuleName, *llvmContext);
  if (!handle || !module || !module->module) {
    delete module;
    delete handle;
    return 4;
  }
  handle->module = module;
  *outHandle = handle;
  return 1;
}

uint32_t computeClipDistanceMask(const ShaderIrModule &module) {
  uint32_t mask = 0;
  uint32_t next = 0;
  for (const LocationEntry &entry : module.mOutReg) {
    if (!entry.inUse() || entry.usage != 20)
      continue;
    for (unsigned component = 0; component < 4; ++component)
      if (entry.attribute2 & (1u << component))
        mask |= 1u << (next++ % 32);
  }
  return mask;
}

void computeVaryingPackOrder(ShaderIrModule &module) {
  uint8_t position[kShaderIrLocationCount];
  std::memset(position, kUnusedLocation, sizeof position);
  uint8_t counter = 0;
  for (bool special : {false, true})
    for (uint32_t i = 0; i < kShaderIrLocationCount; ++i)
      if (module.mOutReg[i].inUse() && isSpecialUsage(module.mOutReg[i].usage) == special)
        position[i] = counter++;
  for (uint32_t i = 0; i < kShaderIrLocationCount; ++i)
    if (module.mOutReg[i].inUse())
      module.mOutReg[i].location = int8_t(position[i]);
}

} // namespace qa
