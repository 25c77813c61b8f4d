// The program layer's link: the attached shaders' compiles, the link input
// built from the program, the GLSL linker under the shader mutex with a
// position of the context's pool around it, and the adoption of what the
// linker hands back.
#include "core/glsl/ProgramLink.h"

#include "core/context/DebugOutput.h"
#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"
#include "core/glsl/IntermediateShader.h"
#include "core/glsl/ShaderObjects.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl_fe/GlslFrontEnd.h"

#include <GL/glcorearb.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

constexpr const char* kLinkerCategory = "Linker";

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

// The attached shaders' compiles in attached-set order, with room for one
// more entry; null when the heap has no room.
CompileResult** collectCompileResults(const ProgramObject& program) {
  const AttachedShaderSet& set = program.attachedShaders;
  auto* compiles = static_cast<CompileResult**>(std::calloc(set.count + 1, sizeof(CompileResult*)));
  if (!compiles)
    return nullptr;
  for (uint32_t i = 0; i < set.count; ++i)
    compiles[i] = set.members[i]->compileResult;
  return compiles;
}

GeometryProgramParameters geometryParametersOf(const ProgramObject& program) {
  GeometryProgramParameters geometry;
  geometry.inputType = program.gsInputType;
  geometry.outputType = program.gsOutputType;
  geometry.verticesOut = program.gsVerticesOut;
  geometry.invocations = program.gsInvocations == -1 ? 1 : program.gsInvocations;
  return geometry;
}

// Points the link's transform-feedback request at the program's names,
// through \p names, which must outlive the link.
void takeXfbRequest(GlContext* ctx, const ProgramObject& program, std::vector<const char*>& names,
                    LinkBindings& bindings) {
  for (const std::string& name : program.xfbVaryings.names)
    names.push_back(name.c_str());
  bindings.xfbVaryingCount = uint32_t(names.size());
  bindings.xfbVaryings = names.data();
  bindings.separateAttributes = program.xfbVaryings.bufferMode == GL_SEPARATE_ATTRIBS ? 1 : 0;
  bindings.xfbStreams = supportsXfbStreams(ctx->shaderCompilerContext) ? 1 : 0;
}

// Points the link's attribute bindings at the program's glBindAttribLocation
// entries, through \p taken, which must outlive the link.
void takeAttributeBindings(const ProgramObject& program, std::vector<AttributeBinding>& taken,
                           LinkBindings& bindings) {
  for (const __GLshaderAttribute& entry : program.attribBindings.entries)
    taken.push_back({entry.name.c_str(), uint32_t(entry.location)});
  bindings.attributeCount = uint32_t(taken.size());
  bindings.attributes = taken.data();
}

// What one run of the linker hands back.
struct LinkProducts {
  IntermediateShader* stages[kProgramStageCount] = {};
  uint32_t stageCount = 0;
  ProgramMetadataImpl* metadata = nullptr;

  // No hardware program is built from the stages yet: the products let go
  // of them once the program has adopted the metadata.
  ~LinkProducts() {
    for (uint32_t s = 0; s < stageCount; ++s)
      if (stages[s])
        stages[s]->release();
    ProgramMetadata::release(metadata);
  }
};

// Hands the attached shaders' compiles to the linker with a position of the
// context's pool pushed around the call; true when the program linked.
bool linkThroughFrontEnd(GlContext* ctx, ProgramObject& program, LinkProducts& products) {
  if (!ensureAttachedShadersCompiled(ctx, program))
    return false;
  std::unique_ptr<CompileResult*, FreeDeleter> compiles(collectCompileResults(program));
  PoolAllocator* pool = getCurrentPoolAllocator();
  if (!compiles || !pool || !pool->push()) {
    program.infoLog.appendLine(kLinkerCategory, "", 0, "Out of memory.");
    return false;
  }
  // The fragment-data bindings are not handed over yet.
  LinkBindings bindings;
  std::vector<const char*> xfbNames;
  takeXfbRequest(ctx, program, xfbNames, bindings);
  std::vector<AttributeBinding> attributeBindings;
  takeAttributeBindings(program, attributeBindings, bindings);
  const uint8_t linked = linkProgramGlsl(compiles.get(), program.attachedShaders.count, ctx->shaderCompilerContext,
                                         bindings, geometryParametersOf(program), program.separable,
                                         products.stages, &products.stageCount, &products.metadata);
  pool->pop();
  return linked == 1;
}

// "OGL_testGlslSerialization": each linked stage in order is replaced by a
// copy read back from its own record, so that what follows the link works
// on the stages a program binary or the link cache would give it. The first
// copy that fails fails the link.
bool cloneLinkedStages(GlContext* ctx, LinkProducts& products) {
  for (uint32_t s = 0; s < products.stageCount; ++s)
    if (products.stages[s] && !cloneIntermediateShader(ctx->shaderCompilerContext, &products.stages[s]))
      return false;
  return true;
}

void copyLog(ObjectInfoLog& into, const ObjectInfoLog& from) {
  into.reset();
  into.showIds = from.showIds;
  into.showCategory = from.showCategory;
  into.appendText(from.getText());
}

// The program's logs become the link's, and its metadata the link's
// metadata; a link that made no metadata leaves the program as it is.
void adoptLinkResult(ProgramObject& program, LinkProducts& products) {
  if (!products.metadata)
    return;
  copyLog(program.infoLog, products.metadata->infoLog);
  copyLog(program.taggedLog, products.metadata->internalLog);
  ProgramMetadata::release(program.metadata);
  program.metadata = products.metadata;
  products.metadata = nullptr;
}

void postLinkFailure(GlContext* ctx, const ProgramObject& program) {
  if (!ctx->debugOutput.debugOutputEnabled)
    return;
  postDriverMessage(ctx, DriverMessage::ProgramLinkFailed, int(program.name), program.label ? program.label : "",
                    program.infoLog.getText());
}

} // namespace

const char* linkStageName(uint32_t shaderType) {
  switch (shaderType) {
  case GL_TESS_CONTROL_SHADER:
    return "tessellation control";
  case GL_TESS_EVALUATION_SHADER:
    return "tessellation evaluation";
  case GL_GEOMETRY_SHADER:
    return "geometry";
  case GL_FRAGMENT_SHADER:
    return "fragment";
  case GL_COMPUTE_SHADER:
    return "compute";
  default:
    return "vertex";
  }
}

bool ensureAttachedShadersCompiled(GlContext* ctx, ProgramObject& program) {
  const ShaderCompileOptions options = buildShaderCompileOptions(ctx);
  const AttachedShaderSet& set = program.attachedShaders;
  for (uint32_t i = 0; i < set.count; ++i) {
    ShaderObject& shader = *set.members[i];
    if (shader.fromCompileCache || (shader.compiledReleased && !shader.compileStatus))
      compileShaderWithCache(shader, ctx->shaderCompilerContext, options, false);
    if (shader.compileStatus && shader.compileResult)
      continue;
    const std::string line = std::string("Attached ") + linkStageName(shader.shaderType) + " shader is not compiled.";
    program.infoLog.appendLine(kLinkerCategory, "", 0, line.c_str());
    return false;
  }
  return true;
}

void linkProgramWithCache(GlContext* ctx, ProgramObject& program) {
  DriverMutexLock lock(globalShaderMutex);
  program.infoLog.reset();
  {
    LinkProducts products;
    bool linked = linkThroughFrontEnd(ctx, program, products);
    if (linked && settings().OGL_testGlslSerialization)
      linked = cloneLinkedStages(ctx, products);
    adoptLinkResult(program, products);
    program.linked = linked ? 1 : 0;
  }
  // The attached shaders keep their compile results: compiling one again
  // from its source at the next link would link a source the application
  // may have replaced without compiling it.
  if (!program.linked)
    postLinkFailure(ctx, program);
}

} // namespace qa
