//===- core/glsl_fe/ShaderCompilerContext.cpp - A GL context's compiler ---===//

#include "core/glsl_fe/ShaderCompilerContext.h"

#include "core/glsl_fe/StageCompilerSet.h"

#include <new>

namespace qa {

OwnedShaderCompilerContext *createShaderCompilerContext(const CompilerContextRecords &records) {
  auto *context = new (std::nothrow) OwnedShaderCompilerContext();
  if (!context)
    return nullptr;
  context->records = records;
  context->stageSet = StageCompilerSet::create(records.environment, records.resources, records.capabilities);
  if (!context->stageSet) {
    delete context;
    return nullptr;
  }
  context->compiler.stages = context->stageSet;
  return context;
}

void destroyShaderCompilerContext(OwnedShaderCompilerContext *context) {
  if (!context)
    return;
  if (context->stageSet->isInitialised())
    context->stageSet->destroy();
  StageCompilerSet::release(context->stageSet);
  delete context;
}

} // namespace qa
