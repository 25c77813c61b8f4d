// The link cache's key and its two blob-cache operations.
#include "core/glsl/LinkCache.h"

#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/glsl/ProgramBinary.h"
#include "core/glsl/ProgramBinaryProgram.h"
#include "core/glsl/ProgramObject.h"
#include "core/glsl/RecordFields.h"
#include "core/glsl/ShaderObjects.h"

#include <GL/glcorearb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

namespace qa {
namespace {

// Derives a key from everything that shapes a link and uses it to fetch or save a program's binary
// through the context's cache callbacks. The key is an XOR of separate hashes (compile options,
// attached shaders, and transform feedback names, bindings and geometry values where set) followed
// by a byte of flags. Loading and storing both take a key that computeLinkCacheKey has filled and
// answered true for. A false result from either means that the cache gave or took nothing.
constexpr uint64_t kKeyStreamBytes = 512;

// The buffers come from malloc, so they must go back through free; the default deleter would not
// match.
struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

/// The word hash of what \p fill writes into a Growable stream, padded
/// with zero bytes to whole words.
template <class Fill> uint64_t hashOfStream(Fill fill) {
  BinaryWriteStream stream;
  stream.init(BinaryStreamMode::Growable, nullptr, kKeyStreamBytes);
  fill(stream);
  static const uint8_t kPadding[4] = {};
  // The test keeps a stream of whole words as it is, where 4 - 0 would append a needless word. A
  // 10-byte stream gets 2 zero bytes.
  if (stream.getSize() % 4)
    stream.write(kPadding, 4 - stream.getSize() % 4);
  return stream.hashWords64();
}

/// The hash of the text a shader's last successful compile had; 0 when its
/// last compile failed or it was never compiled. A link releases the
/// compile results of its shaders and leaves them compiled-and-released.
uint64_t lastCompiledSourceHash(const ShaderObject& shader) {
  if (!shader.compileStatus && !shader.compiledReleased)
    return 0;
  // A kept compile's hash takes precedence over the shader's own. Since 0 also stands for no
  // usable compile, a text that hashed to 0 would simply not be cached.
  return shader.keptCompile.held ? shader.keptCompile.sourceHash : shader.sourceHash;
}

/// XOR of one word hash per distinct (stage, source hash) pair, so one
/// text linked as a vertex stage and as a fragment stage gives two keys.
bool attachedShadersHash(const ProgramObject& program, uint64_t& hash) {
  // The set removes duplicates, which XOR needs: the same stage and text attached twice would
  // cancel out and vanish from the key. Attachment order has no effect either.
  std::set<std::pair<uint8_t, uint64_t>> pairs;
  const AttachedShaderSet& set = program.attachedShaders;
  for (uint32_t i = 0; i < set.count; ++i) {
    const uint64_t source = lastCompiledSourceHash(*set.members[i]);
    if (source == 0)
      return false;
    pairs.insert({shaderStageCode(set.members[i]->shaderType), source});
  }
  // Runs only after every shader has given a hash, so a false return leaves the caller's value
  // unchanged. The pairs are mixed into that value, not into a fresh one.
  for (const auto& pair : pairs)
    hash ^= hashOfStream([&pair](BinaryWriteStream& stream) {
      record::put<uint32_t>(stream, pair.first);
      record::put<uint64_t>(stream, pair.second);
    });
  return true;
}

uint64_t bindingsHash(const ProgramObject& program) {
  return hashOfStream([&program](BinaryWriteStream& stream) {
    program.attribBindings.write(stream);
    program.fragDataBindings.writeFragOutputs(stream);
  });
}

bool geometryValuesSet(const ProgramObject& program) {
  // 255 and -1 mark a value as unset; one set value is enough to bring in all four.
  return program.gsInputType != 255 || program.gsOutputType != 255 || program.gsVerticesOut != -1 ||
         program.gsInvocations != -1;
}

uint64_t geometryValuesHash(const ProgramObject& program) {
  // All four go into one stream in a fixed order, unset marks included, so 3 vertices with unset
  // invocations differs from the reverse.
  return hashOfStream([&program](BinaryWriteStream& stream) {
    record::put<uint32_t>(stream, program.gsInputType);
    record::put<uint32_t>(stream, program.gsOutputType);
    record::put<int32_t>(stream, program.gsVerticesOut);
    record::put<int32_t>(stream, program.gsInvocations);
  });
}

} // namespace

uint64_t LinkCacheKey::hash() const {
  uint64_t value = 0;
  // Takes only the first 8 bytes. Keys that differ just in the flag byte share this hash, so
  // equality has to compare the bytes as well.
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

bool linkCacheEnabled(const GlContext* ctx) { return buildShaderCompileOptions(ctx).cacheEnabled; }

bool computeLinkCacheKey(ProgramObject& program, GlContext* ctx, LinkCacheKey& key) {
  uint8_t flags = LinkCacheKeyFlag::Always;
  if (program.separable & 1)
    flags |= LinkCacheKeyFlag::Separable;
  if (program.binaryRetrievableHint & 1)
    flags |= LinkCacheKeyFlag::RetrievableHint;
  uint64_t hash = buildShaderCompileOptions(ctx).compileOptionsValue;
  if (!attachedShadersHash(program, hash))
    return false;
  if (!program.xfbVaryings.names.empty()) {
    flags |= LinkCacheKeyFlag::XfbVaryings;
    hash ^= program.xfbVaryings.hash();
  }
  if (program.attribBindings.getEntryCount() > 0 || program.fragDataBindings.getEntryCount() > 0) {
    flags |= LinkCacheKeyFlag::Bindings;
    hash ^= bindingsHash(program);
  }
  // Unlike the two groups above, this one sets no flag and shows only in the hash.
  if (geometryValuesSet(program))
    hash ^= geometryValuesHash(program);
  std::memcpy(key.bytes, &hash, sizeof hash);
  key.bytes[8] = flags;
  // The parts can cancel to 0, which counts as having no key, although the key bytes are already
  // written by then.
  return hash != 0;
}

bool loadFromLinkCache(ProgramObject& program, GlContext* ctx, const LinkCacheKey& key) {
  ShaderCacheLoadFn load = ctx->shaderCache.load;
  if (!load)
    return false;
  // The call without a buffer only asks for the size. The entry can change before the second call,
  // so that one must return exactly the same size.
  const int64_t size = load(key.bytes, kLinkCacheKeySize, nullptr, 0);
  if (size <= 0)
    return false;
  std::unique_ptr<uint8_t, FreeDeleter> bytes(static_cast<uint8_t*>(std::malloc(size_t(size))));
  if (!bytes || load(key.bytes, kLinkCacheKeySize, bytes.get(), size) != size)
    return false;
  return loadProgramBinary(program, ctx, uint32_t(ProgramBinaryCodec::binaryFormat), bytes.get(), uint64_t(size));
}

bool storeToLinkCache(ProgramObject& program, GlContext* ctx, const LinkCacheKey& key) {
  // Done before the binary is measured and before the lock is taken, and even when the context has
  // no store callback.
  if (!program.uniformStorageReady)
    ensureUniformStorage(program, ctx);
  ShaderCacheStoreFn store = ctx->shaderCache.store;
  if (!store)
    return false;
  // Held from measuring through saving, so that the size still fits what is written; it also
  // covers the store call.
  DriverMutexLock lock(globalShaderMutex);
  const uint64_t size = program.linked ? measureProgramBinary(program, ctx) : 0;
  // An unlinked program arrives here as size 0. The upper limit exists because the callback takes
  // a signed size.
  if (size == 0 || size > uint64_t(INT64_MAX))
    return false;
  std::unique_ptr<uint8_t, FreeDeleter> bytes(static_cast<uint8_t*>(std::malloc(size_t(size))));
  uint64_t written = 0;
  if (!bytes || !saveProgramBinary(program, ctx, bytes.get(), size, &written) || written != size)
    return false;
  // The buffer is freed on return, so the callback has to take its copy during the call. True
  // means that the binary was handed over, not that the cache kept it.
  store(key.bytes, kLinkCacheKeySize, bytes.get(), int64_t(size));
  return true;
}

} // namespace qa
