// glGetShaderPrecisionFormat through the loaded driver: a desktop core
// context answers high precision for every stage, an ES context answers
// its vertex and fragment rows by the context's low-precision decision and
// refuses the other stages; a bad precision type records GL_INVALID_ENUM.
#include "tests/support/ShaderCompileContext.h"

#include <string>
#include <vector>

namespace qa::test {
namespace {

struct PrecisionCase {
  GLenum shaderType;
  GLenum precisionType;
  GLenum error;
  GLint range[2];
  GLint precision;
};

class PrecisionQueries : public ShaderCompileContext {
protected:
  void expectAnswers(const std::vector<PrecisionCase>& cases) {
    for (const PrecisionCase& c : cases) {
      SCOPED_TRACE(std::to_string(c.shaderType) + " " + std::to_string(c.precisionType));
      GLint range[2] = {-1, -1};
      GLint precision = -1;
      gl("glGetShaderPrecisionFormat", c.shaderType, c.precisionType, range, &precision);
      EXPECT_EQ(glError(), c.error);
      EXPECT_EQ(range[0], c.range[0]);
      EXPECT_EQ(range[1], c.range[1]);
      EXPECT_EQ(precision, c.precision);
    }
  }
};

/// Every stage and precision type a desktop context is asked about.
std::vector<PrecisionCase> everyPairHigh() {
  std::vector<PrecisionCase> cases;
  for (GLenum stage : {GL_VERTEX_SHADER, GL_TESS_CONTROL_SHADER, GL_TESS_EVALUATION_SHADER, GL_GEOMETRY_SHADER,
                       GL_FRAGMENT_SHADER, GL_COMPUTE_SHADER}) {
    for (GLenum type : {GL_LOW_FLOAT, GL_MEDIUM_FLOAT, GL_HIGH_FLOAT})
      cases.push_back({stage, type, GL_NO_ERROR, {127, 127}, 23});
    for (GLenum type : {GL_LOW_INT, GL_MEDIUM_INT, GL_HIGH_INT})
      cases.push_back({stage, type, GL_NO_ERROR, {31, 30}, 0});
  }
  return cases;
}

class Core44Precisions : public PrecisionQueries {
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
};

TEST_F(Core44Precisions, EveryStageAnswersHighPrecision) {
  expectAnswers(everyPairHigh());
  expectAnswers({{GL_VERTEX_SHADER, GL_FLOAT, GL_INVALID_ENUM, {-1, -1}, -1}});
}

class Gles31Precisions : public PrecisionQueries {
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

// The default device allows the low-precision variant: lowp and mediump
// values of the vertex and fragment stages are 16-bit.
TEST_F(Gles31Precisions, VertexAndFragmentAnswerTheReducedRowsTheirCodeHas) {
  std::vector<PrecisionCase> cases;
  for (GLenum stage : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}) {
    for (GLenum type : {GL_LOW_FLOAT, GL_MEDIUM_FLOAT})
      cases.push_back({stage, type, GL_NO_ERROR, {15, 15}, 10});
    cases.push_back({stage, GL_HIGH_FLOAT, GL_NO_ERROR, {127, 127}, 23});
    for (GLenum type : {GL_LOW_INT, GL_MEDIUM_INT})
      cases.push_back({stage, type, GL_NO_ERROR, {15, 14}, 0});
    cases.push_back({stage, GL_HIGH_INT, GL_NO_ERROR, {31, 30}, 0});
  }
  for (GLenum stage : {GL_GEOMETRY_SHADER, GL_TESS_CONTROL_SHADER, GL_COMPUTE_SHADER})
    cases.push_back({stage, GL_HIGH_FLOAT, GL_INVALID_ENUM, {-1, -1}, -1});
  cases.push_back({GL_FRAGMENT_SHADER, GL_HIGH_INT + 1, GL_INVALID_ENUM, {-1, -1}, -1});
  expectAnswers(cases);
}

} // namespace
} // namespace qa::test
