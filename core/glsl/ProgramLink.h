// The program layer's link: glLinkProgram's core after the entry point has
// found and checked the program. Every link of the process runs under the
// shader mutex: the attached shaders' last successful compiles go to the
// GLSL linker, each linked stage gets its HardwareProgram with a variant
// cache holding the variant for the current draw state, and the program's
// uniform storage is built from the link-time uniform store.
//
// A run of the linker that fails replaces only the program's logs: the
// metadata, binary metadata, pipeline shape and stages of the last good
// link stay, so a program in use keeps drawing with consistent products.
#pragma once

#include <cstdint>

namespace qa {

struct CompileLinkOptions;
struct GeometryLayoutValues;
struct GlContext;
struct ProgramObject;

/// The stage name of a shader type in link messages: "vertex",
/// "tessellation control", "tessellation evaluation", "geometry",
/// "fragment", "compute"; any other type counts as vertex.
const char* linkStageName(uint32_t shaderType);

/// Recompiles, without the compile cache, every attached shader that holds
/// no compile result although it compiled (answered from the compile cache,
/// or its result released), from the text of its last successful compile.
/// False, with the line "Attached " <stage> " shader is not compiled." in
/// the program's info log, at the first shader that is still not compiled.
bool ensureAttachedShadersCompiled(const CompileLinkOptions& options, ProgramObject& program);

/// The link proper, reading the context's facts from \p options: sets
/// GL_LINK_STATUS and answers it. The caller holds the shader mutex.
bool linkProgramObject(GlContext* ctx, ProgramObject& program, const CompileLinkOptions& options);

/// Links the program under the shader mutex: answered from the link cache
/// when it is enabled and holds the program's key, else by the linker,
/// whose successful link is then stored under that key. Releases the
/// attached shaders' compile results after a run of the linker and posts
/// "GLSL link failed ..." on the debug output when the link failed. A link
/// whose options record cannot be allocated records GL_OUT_OF_MEMORY and
/// fails without running the linker.
void linkProgramWithCache(GlContext* ctx, ProgramObject& program);

/// The geometry values a link takes from its geometry stage's layout:
/// vertices out from 1 to 256, invocations from 1 to 32, the five input
/// and the three output primitives; any other value keeps what the program
/// held. Sets gsInfoValid.
void takeGeometryValues(ProgramObject& program, const GeometryLayoutValues& layout);

} // namespace qa
