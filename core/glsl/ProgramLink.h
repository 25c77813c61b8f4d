// The program layer's link: glLinkProgram's core after the entry point has
// found and checked the program. Every link of the process runs under the
// shader mutex; the attached shaders' compiles go to the GLSL linker, whose
// metadata and logs the program adopts whatever the outcome.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct ProgramObject;

/// The stage name of a shader type in link messages: "vertex",
/// "tessellation control", "tessellation evaluation", "geometry",
/// "fragment", "compute"; any other type counts as vertex.
const char* linkStageName(uint32_t shaderType);

/// Recompiles, without the compile cache, every attached shader that holds
/// no compile result although it compiled (answered from the compile cache,
/// or its result released). False, with the line "Attached " <stage>
/// " shader is not compiled." in the program's info log, at the first
/// shader that is still not compiled.
bool ensureAttachedShadersCompiled(GlContext* ctx, ProgramObject& program);

/// Links the program's attached shaders (see the file comment): sets
/// GL_LINK_STATUS, replaces the program's metadata and logs with the link's
/// and posts "GLSL link failed ..." on the debug output when the link
/// failed. The shaders' compile results are left as they are.
void linkProgramWithCache(GlContext* ctx, ProgramObject& program);

} // namespace qa
