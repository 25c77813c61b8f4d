//===- tests/core/glsl_fe/link/LinkFixture.h - Kept compile results ------===//
//
// A compiler context whose compiles are kept for the link: each compile of
// a few lines of shader by the real front end stays alive until the fixture
// ends, with a shader metadata object whose global list starts as the
// compile's globals, as the link entry sets it up.
//
//===----------------------------------------------------------------------===//
#ifndef QA_TESTS_CORE_GLSL_FE_LINK_LINKFIXTURE_H
#define QA_TESTS_CORE_GLSL_FE_LINK_LINKFIXTURE_H

#include "tests/core/glsl_fe/BuiltinCompilerFixture.h"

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

} // namespace qa

#endif // QA_TESTS_CORE_GLSL_FE_LINK_LINKFIXTURE_H
