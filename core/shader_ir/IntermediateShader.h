//===- core/shader_ir/IntermediateShader.h - A stage's back-end input holder -===//
//
// An IntermediateShader holds the back-end input of one shader stage
// between linking and variant compilation: the stage's ShaderIrModule
// behind an owning ShaderIrHandle, an optional label and a cached
// serialisation of itself, the "IntermediateShader" record.
//
// Program binaries and the link cache keep the record and rebuild the
// object from it (readIntermediateShader). The record is also how an
// object leaves a short-lived LLVM context: a read always leaves the module
// as bitcode bytes. Records arrive from outside the process, so the reader
// treats every byte as untrusted and never returns a partly read object.
//
// No lock of its own: callers hold the process-wide shader mutex.
//
// The front end's link entry makes these objects and the shader and
// program objects keep them, so the record lies below both; its reading
// and writing go through the binary streams and the record fields of
// core/glsl, where the functions are built (core/glsl/IntermediateShader.cpp).
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_SHADER_IR_INTERMEDIATESHADER_H
#define QA_CORE_SHADER_IR_INTERMEDIATESHADER_H

#include <cstddef>
#include <cstdint>

namespace qa {

class BinaryWriteStream;
struct ShaderCompilerContext;
struct ShaderIrHandle;

class IntermediateShader {
public:
  /// Reference count 1, no label, no cached record; takes ownership of
  /// \p handle (may be null).
  IntermediateShader(uint8_t stage, ShaderIrHandle *handle, uint8_t originFlag);
  /// No handle, origin flag 1.
  explicit IntermediateShader(uint8_t stage);
  virtual ~IntermediateShader();
  IntermediateShader(const IntermediateShader &) = delete;
  IntermediateShader &operator=(const IntermediateShader &) = delete;

  /// Not atomic: holders run under the shader mutex.
  void addRef() { ++refCount; }
  /// Destroys the object when the count goes from 1 to 0.
  void release();
  int32_t referenceCount() const { return refCount; }

  /// Builds the record into a new growable stream kept as the cached
  /// record (replacing any previous one); true when the stream ends
  /// without error. A failed stream stays cached.
  bool serialize();
  /// The cached record's size, serialising first when there is none; 0
  /// when the serialisation failed.
  uint64_t serializedSize();
  /// Copies min(record size, \p capacity) bytes to \p dst and stores the
  /// count in \p outLength (0 when serialisation fails); the cached record
  /// is dropped in every case.
  void copySerialized(void *dst, uint64_t capacity, uint64_t *outLength);
  /// Drops the cached record (variant compiles start with this).
  void dropCachedRecord();

  uint8_t getStage() const { return stage; }
  ShaderIrHandle *getHandle() const { return handle; }
  /// Null when the shader has none.
  const char *getLabel() const { return label; }
  /// 1 for objects read from a record and for default shaders.
  uint8_t getOriginFlag() const { return originFlag; }
  const BinaryWriteStream *cachedRecord() const { return cached; }

private:
  friend bool readIntermediateShader(ShaderCompilerContext *, const void *, uint64_t, IntermediateShader **,
                                     uint64_t *);

  int32_t refCount = 1;
  uint8_t stage;
  ShaderIrHandle *handle = nullptr;
  char *label = nullptr;
  uint8_t originFlag;
  BinaryWriteStream *cached = nullptr;
};

/// Reads an "IntermediateShader" record of \p length bytes into a new
/// object with a module of its own (bitcode only, its LLVM context gone).
/// On success \p outConsumed is the bytes read; on failure \p outShader is
/// null, \p outConsumed 0 and nothing is kept.
bool readIntermediateShader(ShaderCompilerContext *compiler, const void *bytes, uint64_t length,
                            IntermediateShader **outShader, uint64_t *outConsumed);

/// Replaces the object in \p slot by a copy made through its record
/// ("OGL_testGlslSerialization"). The source object is destroyed whatever
/// its count; the slot holds the copy, or null when the copy failed. True
/// only when the read consumed exactly the record.
bool cloneIntermediateShader(ShaderCompilerContext *compiler, IntermediateShader **slot);

} // namespace qa

#endif // QA_CORE_SHADER_IR_INTERMEDIATESHADER_H
