// A linked program to and from its program binary: saving gathers each
// linked stage's IR and the machine code of its variants with the
// draw-state records they were compiled for; loading reads a container,
// refuses one that does not carry what a save always writes, rebuilds the
// link without the GLSL linker and installs the loaded machine code in new
// stage caches. Callers hold the shader mutex (the entry points below take
// it themselves).
#include "core/glsl/ProgramBinaryProgram.h"

// Before any GL header: the extension tables name extensions the GL
// headers define as macros.
#include "core/glsl_fe/driver/ShaderCompilerContext.h"

#include "core/glsl/ProgramBinary.h"

#include "core/context/BuildInfo.h"
#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"
#include "core/glsl/HardwareProgram.h"
#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl/LinkResult.h"
#include "core/glsl/ProgramObject.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/ShaderDumps.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/program_metadata/ExecutableShader.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <GL/glcorearb.h>

#include <string>
#include <vector>

namespace qa {
namespace {

constexpr const char *kBinaryCategory = "Program binary:";
constexpr const char *kCorrupted = "Corrupted shader binary.";
constexpr const char *kVersionMismatch = "Version of binary not compatible with the driver.";
constexpr const char *kPlatformMismatch = "Platform info read from binary not compatible with the driver.";
constexpr const char *kLoadError = "Error in loading program binary.";
constexpr const char *kPlatformTextHead = "\n\nCurrent driver Platform info:\n";

void takeExecutableReference(ExecutableShader *executable) {
  if (executable)
    ++executable->referenceCount;
}

/// One stage record from the stage's cache: its IR, the default variant
/// and at most "OGL_maxNOSesInProgramBinary" further ones.
bool collectStage(uint8_t stage, ShaderVariantCache &cache, ProgramBinaryStageRecord &record) {
  record.stage = stage;
  if (cache.intermediateShader) {
    record.intermediateShader = cache.intermediateShader;
    record.intermediateShader->addRef();
  }
  record.ilBytes = cache.serialisedIr;
  const int32_t furtherLimit = settings().OGL_maxNOSesInProgramBinary;
  CollectedVariant main;
  std::vector<CollectedVariant> further;
  cache.collectVariants(main, further, furtherLimit > 0 ? uint32_t(furtherLimit) : 0);
  if (!main.variant || !main.key)
    return false;
  record.executable = main.variant->executable;
  takeExecutableReference(record.executable);
  buildStageNosRecord(stage, main.key, record.nos);
  for (const CollectedVariant &entry : further) {
    ProgramBinaryVariant variant;
    variant.executable = entry.variant->executable;
    takeExecutableReference(variant.executable);
    buildStageNosRecord(stage, entry.key, variant.nos);
    record.variants.push_back(variant);
  }
  return true;
}

/// The common first half of saving and measuring.
bool collectProgramBinaryContent(ProgramObject &program, GlContext *ctx, ProgramBinaryCodec &codec,
                                 ProgramBinaryContent &content) {
  codec.init(ctx->shaderCompilerContext, getBuildTag(), 0);
  if (!program.metadata)
    return false;
  ProgramMetadata::addRef(program.metadata);
  content.setMetadata(program.metadata);
  for (uint8_t s = 0; s < kProgramBinaryStageCount; ++s) {
    HardwareProgram *stage = program.stages[s];
    ShaderVariantCache *cache = stage ? stage->cache() : nullptr;
    if (!stage)
      continue;
    content.stages.emplace_back();
    if (!cache || !collectStage(s, *cache, content.stages.back()))
      return false;
  }
  return true;
}

//===----------------------------------------------------------------------===//
// Loading
//===----------------------------------------------------------------------===//

void postBinaryLine(ProgramObject &program, const std::string &message) {
  program.infoLog.appendLine(kBinaryCategory, "", 0, message.c_str());
}

/// The driver's platform text after a platform mismatch of a binary whose
/// header flags byte is set.
std::string platformMismatchMessage(GlContext *ctx, uint8_t headerFlags) {
  std::string message = kPlatformMismatch;
  if (!headerFlags)
    return message;
  message += kPlatformTextHead;
  const OwnedShaderCompilerContext *owned = ownedCompilerContext(ctx->shaderCompilerContext);
  DumpText text;
  formatPlatformTextOf(owned ? owned->platform : nullptr, text);
  message.append(text.data(), text.size());
  return message;
}

/// Reports a refused container: GL_OUT_OF_MEMORY for 1, else its line.
void reportReadFailure(GlContext *ctx, ProgramObject &program, uint32_t result, uint8_t headerFlags) {
  program.linked = 0;
  switch (result) {
  case ProgramBinaryResult::OutOfMemory:
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  case ProgramBinaryResult::Malformed:
    postBinaryLine(program, kCorrupted);
    return;
  case ProgramBinaryResult::BuildMismatch:
    postBinaryLine(program, kVersionMismatch);
    return;
  case ProgramBinaryResult::PlatformMismatch:
    postBinaryLine(program, platformMismatchMessage(ctx, headerFlags));
    return;
  default:
    postBinaryLine(program, kLoadError);
    return;
  }
}

/// A container the reader accepted is installed only when it carries what
/// a save always writes: the build tag (compared while the check is on), a
/// whole platform record that matched, the metadata, and one stage record
/// with executables for every stage of the metadata and no other. A
/// container without the platform record would otherwise install machine
/// code made for another GPU.
bool contentIsInstallable(const ProgramBinaryCodec &codec, const ProgramBinaryContent &content) {
  if (!(codec.sectionMask & 1u << uint32_t(ProgramBinarySectionType::BuildId)))
    return false;
  if (codec.platformInfoLength != platformInfoSize())
    return false;
  if (!content.metadata || content.stages.empty())
    return false;
  uint32_t recordMask = 0;
  for (const ProgramBinaryStageRecord &stage : content.stages) {
    if (!stage.executable || !content.metadata->mShadersMetadata[stage.stage])
      return false;
    for (const ProgramBinaryVariant &variant : stage.variants)
      if (!variant.executable)
        return false;
    recordMask |= 1u << stage.stage;
  }
  return recordMask == content.metadata->getStageMask();
}

/// The steps of a link between its metadata and its stages: the uniform
/// storage is made ready again later, the storage blocks take their
/// bindings and the hardware context gets the built-in uniforms.
bool prepareLoadedUniforms(GlContext *ctx, ProgramObject &program, const ProgramMetadataImpl &metadata) {
  program.uniformStorageReady = 0;
  program.resetStorageBlockBindings(metadata);
  ProgramUniformStorage *builtIns = builtInUniformStorage(ctx);
  if (!builtIns) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  return registerBuiltInUniforms(ctx, *builtIns, uniformStoreOf(metadata));
}

/// \p f called with a value-initialised key of stage \p stage's key type.
template <typename F> void withStageKeyType(uint8_t stage, F &&f) {
  switch (stage) {
  case kVariantStageVertex: return f(VertexVariantKey{});
  case kVariantStageHull: return f(HullVariantKey{});
  case kVariantStageDomain: return f(DomainVariantKey{});
  case kVariantStageGeometry: return f(GeometryVariantKey{});
  case kVariantStageFragment: return f(FragmentVariantKey{});
  case kVariantStageCompute: return f(ComputeVariantKey{});
  default: return;
  }
}

/// The stage record's further variants, each key rebuilt from its record,
/// entered into the stage's cache.
void installFurtherVariants(HardwareProgram &stage, const ProgramMetadataImpl &metadata,
                            const ProgramBinaryStageRecord &record) {
  if (record.variants.empty())
    return;
  const ShaderMetadata *stageMetadata = metadata.mShadersMetadata[record.stage];
  withStageKeyType(record.stage, [&](auto blank) {
    std::vector<decltype(blank)> keys(record.variants.size(), blank);
    std::vector<LoadedVariant> loaded;
    loaded.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      stageKeyFromNosRecord(record.stage, record.variants[i].nos, stageMetadata, &keys[i]);
      loaded.push_back(LoadedVariant{record.variants[i].executable, &keys[i], record.stage});
    }
    stage.installLoadedVariants(loaded);
  });
}

/// One stage of a load: a variant cache holding the loaded main executable
/// under the key rebuilt from its record, and the stage's HardwareProgram.
bool installLoadedStage(GlContext *ctx, ProgramObject &program, LinkResult &result, uint32_t index,
                        ProgramBinaryStageRecord &record) {
  const uint8_t s = result.stageCodes[index];
  ProgramMetadataImpl &metadata = *result.metadata;
  ShaderStageCompileInfo info;
  initStageCompileInfo(info, ctx, &metadata, metadata.mShadersMetadata[s], s, nullptr, result.defaultKeys[index],
                       1, 0, &uniformStoreOf(metadata));
  info.preloadedExecutable = record.executable;
  info.serialisedIr = record.ilBytes;
  ShaderVariantCache *cache = createShaderVariantCache(ctx, info);
  if (!cache)
    return false;
  StageCreation creation;
  creation.compileInfo = &info;
  creation.uniformStore = &uniformStoreOf(metadata);
  creation.storageBlockBindings = &program.storageBlockBindings;
  HardwareProgram *stage = HardwareProgram::create(ctx, creation, cache);
  if (!stage) {
    destroyShaderVariantCache(&gpuStateOf(ctx), cache);
    return false;
  }
  if (!stage->deferredCompile)
    stage->deferredCompile = cache->inheritFlag;
  if (program.stages[s])
    HardwareProgram::release(program.stages[s], ctx);
  program.stages[s] = stage;
  // Every loaded stage is made ready now, deferred or not: the binary's
  // further variants go into a cache that has its first one.
  const bool ready = stage->ensureStageVariants(ctx);
  if (ready)
    installFurtherVariants(*stage, metadata, record);
  program.variantsDeferred |= stage->deferredCompile;
  return ready;
}

/// Steps 3 to 6 of a load over an accepted content.
bool installContent(GlContext *ctx, ProgramObject &program, ProgramBinaryContent &content) {
  LinkResult result(ctx);
  result.metadata = content.metadata;
  ProgramMetadata::addRef(result.metadata);
  result.stageCount = uint32_t(content.stages.size());
  for (uint32_t i = 0; i < result.stageCount; ++i) {
    const ProgramBinaryStageRecord &record = content.stages[i];
    result.stageCodes[i] = record.stage;
    result.setStageKeyFromNosRecord(record.stage, record.nos);
    result.defaultKeys[i] = result.keyArea(record.stage);
  }
  program.infoLog.reset();
  program.adoptLinkResult(ctx, result, true);
  if (!prepareLoadedUniforms(ctx, program, *result.metadata))
    return false;
  program.variantsDeferred = 0;
  for (uint32_t i = 0; i < result.stageCount; ++i)
    if (!installLoadedStage(ctx, program, result, i, content.stages[i]))
      return false;
  return program.finishLink(ctx);
}

} // namespace

uint64_t measureProgramBinary(ProgramObject &program, GlContext *ctx) {
  ProgramBinaryCodec codec;
  ProgramBinaryContent content;
  if (!program.linked || !collectProgramBinaryContent(program, ctx, codec, content))
    return 0;
  uint64_t size = 0;
  return measureProgramBinaryBytes(codec, content, &size) == ProgramBinaryResult::Ok ? size : 0;
}

bool saveProgramBinary(ProgramObject &program, GlContext *ctx, void *bytes, uint64_t size, uint64_t *written) {
  *written = 0;
  ProgramBinaryCodec codec;
  ProgramBinaryContent content;
  if (!program.linked || !collectProgramBinaryContent(program, ctx, codec, content))
    return false;
  return writeProgramBinary(codec, bytes, size, content, written) == ProgramBinaryResult::Ok;
}

bool saveProgramBinary(ProgramObject &program, GlContext *ctx, void *bytes, uint64_t size) {
  uint64_t written = 0;
  return saveProgramBinary(program, ctx, bytes, size, &written) && written == size;
}

uint64_t programBinaryLength(ProgramObject &program, GlContext *ctx) {
  DriverMutexLock lock(globalShaderMutex);
  return measureProgramBinary(program, ctx);
}

bool getProgramBinary(ProgramObject &program, GlContext *ctx, uint64_t bufferSize, uint32_t *binaryFormat,
                      void *buffer, uint64_t *written) {
  DriverMutexLock lock(globalShaderMutex);
  *written = 0;
  if (!program.linked || !saveProgramBinary(program, ctx, buffer, bufferSize, written))
    return false;
  if (binaryFormat)
    *binaryFormat = uint32_t(ProgramBinaryCodec::binaryFormat);
  return true;
}

bool loadProgramBinary(ProgramObject &program, GlContext *ctx, uint32_t format, const void *bytes, uint64_t size) {
  ProgramBinaryCodec codec;
  codec.init(ctx->shaderCompilerContext, getBuildTag(), 0);
  ProgramBinaryContent content;
  const int64_t length = size > uint64_t(INT64_MAX) ? -1 : int64_t(size);
  uint32_t result = readProgramBinary(codec, bytes, length, content);
  if (result == ProgramBinaryResult::Ok && !contentIsInstallable(codec, content))
    result = ProgramBinaryResult::Malformed;
  if (result != ProgramBinaryResult::Ok) {
    reportReadFailure(ctx, program, result, codec.getHeaderFlags());
    return false;
  }
  program.linked = 0;
  if (!installContent(ctx, program, content)) {
    program.linked = 0;
    postBinaryLine(program, kLoadError);
    return false;
  }
  program.linked = 1;
  return true;
}

} // namespace qa
