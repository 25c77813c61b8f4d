//===- tests/core/glsl_fe/link/LinkFixture.h - Kept compile results ------===//
//
// A compiler context whose compiles are kept for the link: each compile of
// a few lines of shader by the real front end stays alive until the fixture
// ends, with a shader metadata object whose global list starts as the
// compile's globals, as the link entry sets it up; and a fixture that sets
// the kept compiles up as the link entry's stage set and links them.
//
//===----------------------------------------------------------------------===//
#ifndef QA_TESTS_CORE_GLSL_FE_LINK_LINKFIXTURE_H
#define QA_TESTS_CORE_GLSL_FE_LINK_LINKFIXTURE_H

#include "tests/core/glsl_fe/BuiltinCompilerFixture.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/LinkShaders.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/tree/TreeTraverser.h"
#include "core/glsl_fe/types/Symbol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qa {

/// The stage indices of the link's stage arrays.
constexpr uint8_t kVertex = 0;
constexpr uint8_t kTessControl = 1;
constexpr uint8_t kTessEvaluation = 2;
constexpr uint8_t kGeometry = 3;
constexpr uint8_t kFragment = 4;
constexpr uint8_t kCompute = 5;

/// One shader of a program: its stage and its source.
struct StageSource {
  uint8_t stage;
  std::string source;
};

/// One kept compile and the metadata the link gives it.
struct KeptShader {
  CompileResult *result = nullptr;
  ShaderMetadataImpl metadata;
};

class LinkFixture : public ::testing::Test {
protected:
  explicit LinkFixture(uint32_t apiVersion = 22, ApiKind kind = ApiKind::CompatibilityDesktop)
      : compilers(apiVersion, kind) {}
  ~LinkFixture() override {
    for (auto &shader : shaders)
      destroyCompileResult(shader->result);
  }

  /// Compiles \p source for \p stage and keeps it; null (with the log as the
  /// failure) when the compile fails.
  KeptShader *compileKept(uint8_t stage, const std::string &source) {
    const char *strings[] = {source.c_str()};
    ShaderSourceRecord record;
    record.stage = stage;
    record.count = 1;
    record.strings = strings;
    auto shader = std::make_unique<KeptShader>();
    bool compiled = compilers.context->compiler.compileShader(record, &shader->result);
    KeptShader *kept = shader.get();
    shaders.push_back(std::move(shader));
    if (!compiled) {
      ADD_FAILURE() << "compile failed: " << (kept->result ? kept->result->getInfoLogText() : "");
      return nullptr;
    }
    for (Symbol *global : kept->result->lists.globals)
      kept->metadata.globalSymbols.push_back(global);
    return kept;
  }

  /// (name, id) of every symbol node of \p root, in tree order.
  static std::vector<std::pair<std::string, int32_t>> symbolUses(TreeNode *root) {
    struct Collect : TreeTraverser {
      std::vector<std::pair<std::string, int32_t>> uses;
    } walk;
    walk.preVisit = 1;
    walk.visitSymbol = [](SymbolNode *node, TreeTraverser *t) {
      static_cast<Collect *>(t)->uses.emplace_back(node->name ? node->name->c_str() : "", node->uniqueId);
    };
    traverseTree(root, &walk);
    return walk.uses;
  }

  /// The first symbol of \p list named \p name (the mangled name for
  /// functions), else null.
  static Symbol *findSymbol(const std::vector<const Symbol *> &list, const char *name) {
    for (const Symbol *symbol : list)
      if (symbol && symbol->getName() && symbol->getName()->equals(name))
        return const_cast<Symbol *>(symbol);
    return nullptr;
  }

  CompilerContextFixture compilers;
  std::vector<std::unique_ptr<KeptShader>> shaders;
};

/// Kept compiles set up as the link entry's stage set: each shader's link
/// record, and per present stage its metadata and an empty stage result,
/// which the fixture frees.
class StagedLinkFixture : public LinkFixture {
protected:
  explicit StagedLinkFixture(uint32_t apiVersion = 22, ApiKind kind = ApiKind::CompatibilityDesktop)
      : LinkFixture(apiVersion, kind) {}
  ~StagedLinkFixture() override {
    for (CompileResult *&result : stages.stageResults)
      destroyCompileResult(result);
  }

  /// Compiles the shaders and sets the stages up as the link entry does.
  bool prepare(const std::vector<StageSource> &sources) {
    for (const StageSource &source : sources) {
      KeptShader *shader = compileKept(source.stage, source.source);
      if (!shader)
        return false;
      records.push_back(std::make_unique<ShaderMetadataImpl>());
      if (!fillLinkRecord(*shader->result, *records.back()))
        return false;
      stages.shaders[source.stage].push_back(shader->result);
      stages.linkRecords[source.stage].push_back(records.back().get());
    }
    for (uint8_t s = 0; s < kLinkStageCount; ++s) {
      if (stages.shaders[s].empty())
        continue;
      stageMetadata[s] = std::make_unique<ShaderMetadataImpl>();
      stages.stageMetadata[s] = stageMetadata[s].get();
      stages.stageResults[s] = createStageCompileResult();
      if (!stages.stageResults[s])
        return false;
    }
    return true;
  }

  /// The cross-stage link of the prepared stages.
  uint32_t link() { return linkShaders(stages, infoLog, internalLog); }

  LinkStageSet stages;
  std::vector<std::unique_ptr<ShaderMetadataImpl>> records;
  std::unique_ptr<ShaderMetadataImpl> stageMetadata[kLinkStageCount];
  ObjectInfoLog infoLog{false, false};
  ObjectInfoLog internalLog{false, false};
};

} // namespace qa

#endif // QA_TESTS_CORE_GLSL_FE_LINK_LINKFIXTURE_H
