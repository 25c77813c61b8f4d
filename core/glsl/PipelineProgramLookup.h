// The check the pipeline calls make of the program name they are handed:
// glUseProgramStages and glActiveShaderProgram accept only a linked
// program, and refuse anything else with the same errors.
#pragma once

#include "core/context/GlConstants.h"
#include "core/context/ObjectKinds.h"
#include "core/glsl/ShaderLookup.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

/// What a pipeline call finds under a nonzero program name: the linked
/// program, or null with the GL error to record and what is wrong with the
/// name, for the debug message.
struct PipelineProgramLookup {
  ProgramObject* program;
  GLenum error;
  const char* problem;
};

inline PipelineProgramLookup lookUpPipelineProgram(GlContext* ctx, uint32_t programName) {
  GlslObject* object = findGlslObject(ctx, programName);
  if (!object)
    return {nullptr, GL_INVALID_VALUE, "is not valid"};
  if (object->kind != kGlProgramObjectArb)
    return {nullptr, GL_INVALID_OPERATION, "is not a program object"};
  auto* program = static_cast<ProgramObject*>(object);
  if (!program->linked)
    return {nullptr, GL_INVALID_OPERATION, "is not linked"};
  return {program, GL_NO_ERROR, nullptr};
}

} // namespace qa
