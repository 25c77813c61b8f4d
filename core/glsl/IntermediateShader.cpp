//===- core/glsl/IntermediateShader.cpp - A stage's back-end input holder -===//

#include "core/shader_ir/IntermediateShader.h"

#include "core/glsl/RecordFields.h"
#include "core/glsl/ShaderIrRecord.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/driver/ShaderCompilerContext.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <llvm/IR/LLVMContext.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace qa {
namespace {

/// Stage codes run 0 (vertex) to 5 (compute); the six-slot stage tables
/// are indexed with them.
constexpr uint8_t kStageCount = 6;

// Null is accepted because a shader whose read failed early is destroyed before it has a handle.
void destroyHandle(ShaderIrHandle *handle) {
  if (!handle)
    return;
  ShaderIrHandle::release(handle);
  delete handle;
}

// Gives null when there is no compiler or no platform block; readIntermediateShader hands that
// null on to createShaderIrModule.
VxcInterface *compilerInterfaceOf(const ShaderCompilerContext *compiler) {
  if (!compiler)
    return nullptr;
  const ShaderPlatformBlock *platform = ownedCompilerContext(compiler)->platform;
  return platform ? platform->interface : nullptr;
}

// The record is the stage byte, a 32-bit label length, the label bytes without terminator, then
// the handle. readIntermediateShader takes them in this order, so both must change together. A
// null and an empty label both become length 0 and come back as null.
void writeRecord(uint8_t stage, const char *label, const ShaderIrHandle *handle, BinaryWriteStream &stream) {
  stream.beginRecord("IntermediateShader");
  record::put<uint8_t>(stream, stage);
  const uint32_t labelLength = label ? uint32_t(std::strlen(label)) : 0;
  record::put<uint32_t>(stream, labelLength);
  if (labelLength != 0)
    stream.write(label, labelLength);
  // The error makes serialize() return false and serializedSize() give 0 for a shader without a
  // handle.
  if (handle)
    serializeShaderIrHandle(*handle, stream);
  else
    stream.setError(BinaryStreamError::Malformed);
  stream.endRecord();
}

// The label of a record: n bytes and a terminator, null for length 0.
char *readLabel(BinaryReadStream &stream) {
  const uint32_t length = record::get<uint32_t>(stream);
  if (!stream.ok() || length == 0)
    return nullptr;
  // Checked before allocating, so a corrupt length cannot ask for more memory than the input has
  // bytes left.
  if (length > stream.getRemaining()) {
    stream.setError(BinaryStreamError::Malformed);
    return nullptr;
  }
  // Widened before the addition: in 32 bits, a length of 0xFFFFFFFF plus 1 would wrap to 0.
  char *label = static_cast<char *>(std::malloc(uint64_t(length) + 1));
  if (!label) {
    stream.setError(BinaryStreamError::OutOfMemory);
    return nullptr;
  }
  stream.read(label, length);
  label[length] = '\0';
  return label;
}

} // namespace

IntermediateShader::IntermediateShader(uint8_t stage, ShaderIrHandle *handle, uint8_t originFlag)
    : stage(stage), handle(handle), originFlag(originFlag) {}

// Used by the reader, which fills in the label and the handle afterwards.
IntermediateShader::IntermediateShader(uint8_t stage) : stage(stage), originFlag(1) {}

IntermediateShader::~IntermediateShader() {
  delete cached;
  destroyHandle(handle);
  // readLabel takes the label from malloc, hence free and not delete.
  std::free(label);
}

// Dropping the last reference destroys the object, so a caller must not touch it after giving up
// its own.
void IntermediateShader::release() {
  if (--refCount == 0)
    delete this;
}

// Rebuilds the record from the current fields even when one is cached. A record that failed stays
// cached in its error state until it is dropped.
bool IntermediateShader::serialize() {
  dropCachedRecord();
  cached = new (std::nothrow) BinaryWriteStream(true);
  if (!cached)
    return false;
  writeRecord(stage, label, handle, *cached);
  return cached->ok();
}

// Builds the record only when none is cached, so a field changed since then does not show until
// the record is dropped or serialize() runs again.
uint64_t IntermediateShader::serializedSize() {
  if (!cached)
    serialize();
  return cached && cached->ok() ? cached->getSize() : 0;
}

// Copies at most capacity bytes and reports that count, so a short buffer gets a truncated record.
// The cached record is dropped in either case, and the next call builds it afresh.
void IntermediateShader::copySerialized(void *dst, uint64_t capacity, uint64_t *outLength) {
  *outLength = 0;
  const uint64_t size = serializedSize();
  const uint64_t count = size < capacity ? size : capacity;
  // A size of 0 also covers a record that could not be allocated, where cached is null.
  if (count != 0) {
    std::memcpy(dst, cached->getData(), count);
    *outLength = count;
  }
  dropCachedRecord();
}

void IntermediateShader::dropCachedRecord() {
  delete cached;
  cached = nullptr;
}

// On success the caller owns the shader and learns how many bytes it took; on failure the outputs
// stay null and 0. Each step runs only while the stream is ok, so the first error skips the rest
// and reaches the single failure exit.
bool readIntermediateShader(ShaderCompilerContext *compiler, const void *bytes, uint64_t length,
                            IntermediateShader **outShader, uint64_t *outConsumed) {
  *outConsumed = 0;
  *outShader = nullptr;
  BinaryReadStream stream(bytes, length);
  const uint8_t stage = record::get<uint8_t>(stream);
  if (stream.ok() && stage >= kStageCount)
    stream.setError(BinaryStreamError::Malformed);
  std::unique_ptr<IntermediateShader> shader;
  if (stream.ok()) {
    shader.reset(new (std::nothrow) IntermediateShader(stage));
    if (!shader) {
      stream.beginSection("ERROR");
      stream.setError(BinaryStreamError::OutOfMemory);
    }
  }
  // An ok stream also means shader is non-null, since a failed allocation has set the error.
  if (stream.ok())
    shader->label = readLabel(stream);

  // A context of the read's own: the module leaves it as bitcode.
  std::unique_ptr<llvm::LLVMContext> context(new (std::nothrow) llvm::LLVMContext);
  if (!context)
    stream.setError(BinaryStreamError::OutOfMemory);
  if (stream.ok()) {
    if (createShaderIrModule(kOwningShaderIrHandle, compilerInterfaceOf(compiler), stage, context.get(),
                             &shader->handle) != 1)
      stream.setError(BinaryStreamError::OutOfMemory);
  }
  if (stream.ok())
    deserializeShaderIrHandle(*shader->handle, stream);
  if (!stream.ok()) {
    shader.reset(); // a parsed module goes before its context
    return false;
  }
  *outConsumed = stream.getOffset();
  *outShader = shader.release();
  return true;
}

// Copies by writing the record and reading it back. The source is consumed on success and failure
// alike, by a plain delete that ignores its reference count, so the slot must hold the only
// reference.
bool cloneIntermediateShader(ShaderCompilerContext *compiler, IntermediateShader **slot) {
  IntermediateShader *source = *slot;
  *slot = nullptr;
  const uint64_t size = source->serializedSize();
  uint8_t *buffer = size ? static_cast<uint8_t *>(std::malloc(size)) : nullptr;
  if (!buffer) {
    delete source;
    return false;
  }
  uint64_t copied = 0;
  source->copySerialized(buffer, size, &copied);
  delete source;
  IntermediateShader *copy = nullptr;
  uint64_t consumed = 0;
  const bool read = readIntermediateShader(compiler, buffer, copied, &copy, &consumed);
  std::free(buffer);
  *slot = copy;
  // A copy that took up fewer bytes than the record counts as failure, yet it stays in the slot
  // for the caller to release.
  return read && consumed == size;
}

} // namespace qa
