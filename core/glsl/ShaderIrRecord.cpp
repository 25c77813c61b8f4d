//===- core/glsl/ShaderIrRecord.cpp - The module part of a stage record ---===//

#include "core/glsl/ShaderIrRecord.h"

#include "core/glsl/BitcodeScreen.h"
#include "core/glsl/RecordFields.h"
#include "core/glsl_fe/base/BinaryStream.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>

namespace qa {
namespace {

using record::get;
using record::put;

// One more than the highest entry in use; 0 when none is.
uint8_t storedEntryCount(const LocationEntry *table) {
  uint8_t count = 0;
  for (uint32_t i = 0; i < kShaderIrLocationCount; ++i)
    if (table[i].inUse())
      count = uint8_t(i + 1);
  return count;
}

void writeEntries(const LocationEntry *table, uint8_t count, BinaryWriteStream &stream) {
  put<uint8_t>(stream, count);
  for (uint32_t i = 0; i < count; ++i)
    stream.write(&table[i], sizeof(LocationEntry));
}

// A location in use must name one of the 34 positions: the draw path
// indexes its position tables with it.
bool isValidEntry(const LocationEntry &entry) {
  return !entry.inUse() || uint32_t(entry.location) < kShaderIrLocationCount;
}

// Reads a count and that many entries; the count is returned (0 on error).
uint8_t readEntries(LocationEntry *table, BinaryReadStream &stream) {
  const uint8_t count = get<uint8_t>(stream);
  if (count > kShaderIrLocationCount) {
    stream.setError(BinaryStreamError::Malformed);
    return 0;
  }
  for (uint32_t i = 0; i < count && stream.ok(); ++i) {
    LocationEntry entry;
    stream.read(&entry, sizeof(entry));
    if (!stream.ok())
      break;
    if (!isValidEntry(entry)) {
      stream.setError(BinaryStreamError::Malformed);
      break;
    }
    table[i] = entry;
  }
  return stream.ok() ? count : 0;
}

void writeTrailingFields(const ShaderIrModule &module, BinaryWriteStream &stream) {
  put<uint8_t>(stream, module.optionByte);
  put<uint32_t>(stream, module.highestPatchConstant);
  put<uint8_t>(stream, module.perSample);
  put<uint8_t>(stream, module.fragmentFlags);
  put<uint8_t>(stream, module.extraInput);
  put<uint8_t>(stream, module.samplePosition);
  put<uint64_t>(stream, module.stageWord);
  put<uint32_t>(stream, module.stageFlagWord());
  put<uint8_t>(stream, module.thirdMaskByte);
}

void readTrailingFields(ShaderIrModule &module, BinaryReadStream &stream) {
  module.optionByte = get<uint8_t>(stream);
  module.highestPatchConstant = get<uint32_t>(stream);
  module.perSample = get<uint8_t>(stream);
  module.fragmentFlags = get<uint8_t>(stream);
  module.extraInput = get<uint8_t>(stream);
  module.samplePosition = get<uint8_t>(stream);
  module.stageWord = get<uint64_t>(stream);
  module.setStageFlagWord(get<uint32_t>(stream));
  module.thirdMaskByte = get<uint8_t>(stream);
}

// The bitcode of \p module with the writer's module hash, which the reader
// requires (BitcodeScreen.h), as the module's own flattening writes it.
void writeHashedBitcode(const llvm::Module &module, BinaryWriteStream &stream) {
  llvm::SmallVector<char, 0> bytes;
  llvm::raw_svector_ostream out(bytes);
  llvm::WriteBitcodeToFile(module, out, /*ShouldPreserveUseListOrder=*/false, /*Index=*/nullptr,
                           /*GenerateHash=*/true);
  stream.write(bytes.data(), bytes.size());
}

// Flat bytes without the hash came from the back end, which may replace a
// module's bitcode at link: they are trusted, and are written again with
// the hash so that the record reads back.
void writeUnhashedBitcode(const ByteBuffer &flat, BinaryWriteStream &stream) {
  llvm::LLVMContext context;
  llvm::MemoryBufferRef buffer(llvm::StringRef(reinterpret_cast<const char *>(flat.data()), flat.size()), "flat");
  llvm::Expected<std::unique_ptr<llvm::Module>> parsed = llvm::parseBitcodeFile(buffer, context);
  if (!parsed) {
    llvm::consumeError(parsed.takeError());
    stream.setError(BinaryStreamError::Malformed);
    return;
  }
  writeHashedBitcode(**parsed, stream);
}

// The bitcode of the live module, written aside so that the module stays
// live; the flat module's own bytes otherwise.
void writeBitcode(const ShaderIrModule &module, BinaryWriteStream &stream) {
  if (const llvm::Module *live = module.llvmModule()) {
    writeHashedBitcode(*live, stream);
    return;
  }
  const ByteBuffer &flat = module.bitcode();
  if (!screenHashedModule(flat.data(), flat.size())) {
    writeUnhashedBitcode(flat, stream);
    return;
  }
  stream.write(flat.data(), flat.size());
}

} // namespace

void ShaderDeclarations::write(const ShaderIrModule &module, BinaryWriteStream &stream) {
  stream.beginSection("ShaderDeclarations");
  stream.beginSection("mInReg");
  writeEntries(module.mInReg, storedEntryCount(module.mInReg), stream);
  stream.endSection("mInReg");
  stream.beginSection("mOutReg");
  const uint8_t outputs = storedEntryCount(module.mOutReg);
  writeEntries(module.mOutReg, outputs, stream);
  stream.beginSection("mOutRegAbsolutePos");
  put<uint8_t>(stream, module.outputsLinked);
  if (module.outputsLinked)
    stream.write(module.mOutRegAbsolutePos, outputs);
  stream.endSection("mOutRegAbsolutePos");
  stream.endSection("mOutReg");
  put<uint32_t>(stream, module.slotMask);
  put<uint64_t>(stream, module.wideSlotMask);
  put<uint32_t>(stream, module.samplerMask);
  put<uint32_t>(stream, module.samplerCompanionMask);
  put<uint32_t>(stream, module.thirdMask);
  put<uint8_t>(stream, uint8_t(module.tessDomain));
  put<uint8_t>(stream, uint8_t(module.tessPartitioning));
  put<uint8_t>(stream, uint8_t(module.tessOutputTopology));
  put<uint32_t>(stream, module.hullFirst);
  put<uint32_t>(stream, module.hullSecond);
  stream.endSection("ShaderDeclarations");
}

void ShaderDeclarations::read(ShaderIrModule &module, BinaryReadStream &stream) {
  stream.beginSection("ShaderDeclarations");
  readEntries(module.mInReg, stream);
  // The output count also sizes the link-position block, so it is only
  // used once readEntries has bounded it.
  const uint8_t outputs = readEntries(module.mOutReg, stream);
  module.outputsLinked = get<uint8_t>(stream);
  if (module.outputsLinked && stream.ok())
    stream.read(module.mOutRegAbsolutePos, outputs);
  module.slotMask = get<uint32_t>(stream);
  module.wideSlotMask = get<uint64_t>(stream);
  module.samplerMask = get<uint32_t>(stream);
  module.samplerCompanionMask = get<uint32_t>(stream);
  module.thirdMask = get<uint32_t>(stream);
  module.tessDomain = get<uint8_t>(stream);
  module.tessPartitioning = get<uint8_t>(stream);
  module.tessOutputTopology = get<uint8_t>(stream);
  module.hullFirst = get<uint32_t>(stream);
  module.hullSecond = get<uint32_t>(stream);
  stream.endSection("ShaderDeclarations");
}

void serializeShaderIrHandle(const ShaderIrHandle &handle, BinaryWriteStream &stream) {
  if (handle.kind != kOwningShaderIrHandle || !handle.module) {
    stream.setError(BinaryStreamError::Malformed);
    return;
  }
  const ShaderIrModule &module = *handle.module;
  ShaderDeclarations::write(module, stream);
  writeTrailingFields(module, stream);
  writeBitcode(module, stream);
}

void deserializeShaderIrHandle(ShaderIrHandle &handle, BinaryReadStream &stream) {
  if (handle.kind != kOwningShaderIrHandle || !handle.module) {
    stream.setError(BinaryStreamError::Malformed);
    return;
  }
  ShaderIrModule &module = *handle.module;
  ShaderDeclarations::read(module, stream);
  readTrailingFields(module, stream);
  if (!stream.ok())
    return;
  uint64_t remaining = 0;
  const uint8_t *bitcode = stream.peek(&remaining);
  // The bitcode reader stops the process on some malformed bitstreams,
  // crashes on damaged IR and accepts IR that does not verify; none of it
  // may reach it or the back end, which run inside the application's
  // process. The module hash keeps damaged IR from the reader.
  if (!bitcode || !screenHashedModule(bitcode, remaining) || !module.parseBitcode(bitcode, remaining) ||
      llvm::verifyModule(*module.llvmModule(), nullptr)) {
    stream.setError(BinaryStreamError::Malformed);
    return;
  }
  // The module keeps the bytes that passed, not the parsed module written
  // again: the writer does not reproduce its input byte for byte (the order
  // of the value names follows its hash tables), and a record read back
  // must give the back end the bitcode it was made with.
  if (!module.replaceBitcode(bitcode, remaining)) {
    stream.setError(BinaryStreamError::OutOfMemory);
    return;
  }
  stream.skip(remaining);
}

} // namespace qa
