//===- tests/core/glsl_fe/link/ProgramLinkFixture.h - Whole links --------===//
//
// Whole program links through linkProgramGlsl over shaders the real front
// end compiled: the fixture keeps the program metadata the link made (its
// logs, uniform store, storage-block set and fragment-output map) until
// the next link or its end.
//
//===----------------------------------------------------------------------===//
#ifndef QA_TESTS_CORE_GLSL_FE_LINK_PROGRAMLINKFIXTURE_H
#define QA_TESTS_CORE_GLSL_FE_LINK_PROGRAMLINKFIXTURE_H

#include "tests/core/glsl_fe/link/LinkFixture.h"

#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl_fe/API_impl/link/glsl_fe_link.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <string>
#include <utility>
#include <vector>

namespace qa {

class ProgramLinkFixture : public LinkFixture {
protected:
  explicit ProgramLinkFixture(uint32_t apiVersion = 22, ApiKind kind = ApiKind::CompatibilityDesktop)
      : LinkFixture(apiVersion, kind) {}
  ~ProgramLinkFixture() override { reset(); }

  void reset() {
    for (IntermediateShader *&shader : outputs) {
      if (shader)
        shader->release();
      shader = nullptr;
    }
    delete program;
    program = nullptr;
  }

  /// Compiles \p sources and links them with \p bindings, as a separable
  /// program when \p separable: 1 linked, 0 not linked, 2 when a shader did
  /// not compile.
  uint8_t link(const std::vector<std::pair<uint8_t, std::string>> &sources, const LinkBindings &bindings = {},
               uint8_t separable = 0) {
    reset();
    std::vector<CompileResult *> compiles;
    for (const auto &source : sources) {
      KeptShader *shader = compileKept(source.first, source.second);
      if (!shader)
        return 2;
      compiles.push_back(shader->result);
    }
    return linkProgramGlsl(compiles.data(), uint32_t(compiles.size()), &compilers.context->compiler, bindings,
                           GeometryProgramParameters(), separable, outputs, &stageCount, &program);
  }

  static std::string textOf(const ObjectInfoLog &log) { return log.getText() ? log.getText() : ""; }
  std::string log() const { return program ? textOf(program->infoLog) : ""; }
  std::string internalLogText() const { return program ? textOf(program->internalLog) : ""; }

  IntermediateShader *outputs[kProgramStageCount] = {};
  uint32_t stageCount = 0;
  ProgramMetadataImpl *program = nullptr;
};

} // namespace qa

#endif // QA_TESTS_CORE_GLSL_FE_LINK_PROGRAMLINKFIXTURE_H
