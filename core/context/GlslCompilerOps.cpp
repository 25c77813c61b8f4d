// The GLSL front end's pool and compiler context behind the context
// layer's compiler operations.
#include "core/context/CompilerServices.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/driver/ShaderCompilerContext.h"

#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "hw/ShaderPlatformHolder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>

namespace qa {
namespace {

// The front end's view of a context's extensions: the enabled extension
// indices in name order and one supported byte per index. Owned with the
// compiler context; the record comes first, so the compiler context's
// pointer to it frees the whole.
struct ContextCapabilities {
  CapabilityRecord record;
  uint16_t advertised[kExtensionCount];
  uint8_t supported[kExtensionCount];
};
static_assert(kDriverExtensionCount == kExtensionCount,
              "the front end's extension ids are the context's extension indices");

// Every extension index, ordered by name.
std::array<uint16_t, kExtensionCount> indicesByName() {
  std::array<uint16_t, kExtensionCount> indices;
  for (size_t i = 0; i < kExtensionCount; ++i)
    indices[i] = uint16_t(i);
  std::sort(indices.begin(), indices.end(),
            [](uint16_t a, uint16_t b) { return std::strcmp(extensionName(a), extensionName(b)) < 0; });
  return indices;
}

ContextCapabilities* buildCapabilities(const ExtensionTable& extensions) {
  static const std::array<uint16_t, kExtensionCount> nameOrder = indicesByName();
  auto* capabilities = new (std::nothrow) ContextCapabilities();
  if (!capabilities)
    return nullptr;
  uint32_t count = 0;
  for (uint16_t index : nameOrder)
    if (extensions.enabled[index])
      capabilities->advertised[count++] = index;
  std::memcpy(capabilities->supported, extensions.enabled, kExtensionCount);
  capabilities->record = {capabilities->advertised, count, capabilities->supported};
  return capabilities;
}

// Version rows 8 to 22 are the front end's version codes (their
// GL_SHADING_LANGUAGE_VERSION in the same order); every other row reports
// GLSL 1.50.
constexpr int32_t kGlsl150Code = 15;

CompileEnvironmentRecord environmentOf(const ContextVersion& version) {
  CompileEnvironmentRecord environment;
  const bool coded = version.versionIndex >= int32_t(kFirstApiVersionCode) &&
                     version.versionIndex <= int32_t(kLastApiVersionCode);
  environment.apiVersion = uint32_t(coded ? version.versionIndex : kGlsl150Code);
  environment.versionRow = version.versionIndex;
  environment.forwardCompatible = version.forwardCompatible;
  environment.apiKind = ApiKind(version.profile);
  environment.isEs = version.gles;
  environment.isEs1 = version.gles1;
  environment.isEs2 = version.gles20;
  environment.isEs3 = version.gles3x;
  environment.isEs31OrLater = version.gles31OrLater;
  return environment;
}

// The context keeps the compiler part of the owned record, its first member.
ShaderCompilerContext* createCompiler(GlContext* ctx) {
  ContextCapabilities* capabilities = buildCapabilities(ctx->info.extensions);
  if (!capabilities)
    return nullptr;
  CompilerContextRecords records;
  records.environment = environmentOf(ctx->version);
  records.environment.imageLoadStoreFormats = ctx->resolvedSettings.supportShaderImageLoadStore == 1 ? 1 : 0;
  records.resources.words[5] = ctx->info.limits.maxCombinedTextureImageUnits;
  records.capabilities = &capabilities->record;
  // The hardware half's shader-feature words do not exist yet: the flag
  // stays clear.
  OwnedShaderCompilerContext* owned =
      createShaderCompilerContext(currentShaderPlatform(), &records, &ctx->info.limits, 0);
  if (!owned) {
    delete capabilities;
    return nullptr;
  }
  // Resolved after the compiler is made, so the links read it in place.
  owned->lowPrecisionDecision = &ctx->resolvedSettings.disableLowPrecisionVxc;
  return &owned->compiler;
}

void destroyCompiler(ShaderCompilerContext* compiler) {
  static_assert(offsetof(OwnedShaderCompilerContext, compiler) == 0,
                "the compiler context is the owned record's first member");
  static_assert(offsetof(ContextCapabilities, record) == 0, "the record is the capabilities' first member");
  auto* owned = reinterpret_cast<OwnedShaderCompilerContext*>(compiler);
  const CapabilityRecord* capabilities = owned->records.capabilities;
  destroyShaderCompilerContext(owned);
  delete reinterpret_cast<const ContextCapabilities*>(capabilities);
}

// The front end's current pool is the one the thread's current context
// holds.
PoolAllocator** currentContextPoolSlot() {
  GlContext* ctx = getCurrentGlContext();
  return ctx ? &ctx->currentPool : nullptr;
}

} // namespace

void installGlslCompilerOps() {
  setContextCompilerOps({createContextPoolAllocator, destroyPoolAllocator, createCompiler,
                         destroyCompiler});
  setCurrentPoolSlot(currentContextPoolSlot);
}

} // namespace qa
