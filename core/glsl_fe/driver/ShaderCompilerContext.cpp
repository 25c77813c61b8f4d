//===- core/glsl_fe/driver/ShaderCompilerContext.cpp - A GL context's compiler -===//

#include "core/glsl_fe/driver/ShaderCompilerContext.h"

#include "core/glsl_fe/driver/StageCompilerSet.h"

#include <new>

namespace qa {

// Builds and tears down a compiler context together with the stage compiler set it owns. The
// creation overload taking a platform block checks its pointers, then builds on this one and adds
// the platform and flag. Either way the caller gets a complete context or null, and destruction
// relies on the stage set being present.
OwnedShaderCompilerContext *createShaderCompilerContext(const CompilerContextRecords &records) {
  auto *context = new (std::nothrow) OwnedShaderCompilerContext();
  if (!context)
    return nullptr;
  context->records = records;
  context->stageSet = StageCompilerSet::create(records.environment, records.resources, records.capabilities);
  if (!context->stageSet) {
    // A plain delete is used because destroyShaderCompilerContext would dereference the null stage
    // set.
    delete context;
    return nullptr;
  }
  context->compiler.stages = context->stageSet;
  return context;
}

OwnedShaderCompilerContext *createShaderCompilerContext(ShaderPlatformBlock *platform,
                                                        const CompilerContextRecords *records,
                                                        const void *variantRecord, uint32_t flag) {
  if (!platform || !records || !variantRecord)
    return nullptr;
  // Works on a copy, so the caller's records keep their own variantRecord.
  CompilerContextRecords kept = *records;
  kept.variantRecord = variantRecord;
  OwnedShaderCompilerContext *context = createShaderCompilerContext(kept);
  if (!context)
    return nullptr;
  context->platform = platform;
  context->flag = flag;
  return context;
}

void destroyShaderCompilerContext(OwnedShaderCompilerContext *context) {
  if (!context)
    return;
  // Teardown must come before the release that gives up the set.
  if (context->stageSet->isInitialised())
    context->stageSet->destroy();
  StageCompilerSet::release(context->stageSet);
  delete context;
}

} // namespace qa
