// Transform feedback through the loaded driver, captured by the simulated
// GPU's stream output: the varyings of each primitive land in the bound
// buffers in GL's order (interleaved in one buffer, or one buffer each),
// a primitive that no longer fits is not written, and the
// primitives-generated and primitives-written queries count what each
// stream brought and wrote. The expected values are the vertex shader's
// formulas evaluated here.
#include "tests/platform/gpu/PixelScene.h"

#include <cstring>

namespace qa::test {
namespace {

class StreamOutputDriverTest : public PixelScene {
protected:
  /// Links and uses a program capturing \p Varyings in \p Mode.
  void useCapture(const std::string &Vertex, const std::vector<const char *> &Varyings, GLenum Mode,
                  const std::string &Geometry = {}) {
    const GLuint P = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", P, compile(GL_VERTEX_SHADER, Vertex));
    if (!Geometry.empty())
      gl("glAttachShader", P, compile(GL_GEOMETRY_SHADER, Geometry));
    gl("glAttachShader", P, compile(GL_FRAGMENT_SHADER, "out vec4 result;\nvoid main() { result = vec4(1.0); }\n"));
    gl("glTransformFeedbackVaryings", P, GLsizei(Varyings.size()), Varyings.data(), Mode);
    gl("glLinkProgram", P);
    GLint Ok = 0;
    gl("glGetProgramiv", P, GLenum(GL_LINK_STATUS), &Ok);
    if (!Ok) {
      char Log[2048] = {};
      gl("glGetProgramInfoLog", P, GLsizei(sizeof Log), static_cast<GLsizei *>(nullptr), Log);
      ADD_FAILURE() << "link failed: " << Log;
    }
    gl("glUseProgram", P);
  }

  /// A buffer of \p Bytes filled with a marker, bound at capture binding
  /// \p Index.
  GLuint captureBuffer(GLuint Index, size_t Bytes) {
    GLuint B = 0;
    gl("glGenBuffers", GLsizei(1), &B);
    const std::vector<float> Marker(Bytes / 4, -77.0f);
    gl("glBindBuffer", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), B);
    gl("glBufferData", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLsizeiptr(Bytes),
       static_cast<const void *>(Marker.data()), GLenum(GL_STATIC_DRAW));
    gl("glBindBufferBase", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), Index, B);
    return B;
  }

  /// The buffer's first \p Count floats, read through a mapping.
  std::vector<float> contents(GLuint B, size_t Count) {
    std::vector<float> Out(Count, 0.0f);
    gl("glBindBuffer", GLenum(GL_COPY_READ_BUFFER), B);
    const void *At = gl<void *>("glMapBufferRange", GLenum(GL_COPY_READ_BUFFER), GLintptr(0),
                                GLsizeiptr(Count * 4), GLbitfield(GL_MAP_READ_BIT));
    EXPECT_NE(At, nullptr);
    if (At)
      std::memcpy(Out.data(), At, Count * 4);
    gl("glUnmapBuffer", GLenum(GL_COPY_READ_BUFFER));
    return Out;
  }

  /// Begins query \p Q of \p Target on stream \p Index (names come from
  /// glGenQueries before any query is active: compatibility contexts
  /// refuse to make names while one is).
  void begin(GLuint Q, GLenum Target, GLuint Index = 0) {
    if (Index)
      gl("glBeginQueryIndexed", Target, Index, Q);
    else
      gl("glBeginQuery", Target, Q);
  }

  GLuint newQuery() {
    GLuint Q = 0;
    gl("glGenQueries", GLsizei(1), &Q);
    return Q;
  }

  GLuint result(GLuint Q) {
    GLuint Value = 0;
    gl("glGetQueryObjectuiv", Q, GLenum(GL_QUERY_RESULT), &Value);
    return Value;
  }

  /// Six vertices: vertex i at (i, 2i, 0, 1) in clip space.
  void sixVertices() {
    std::vector<float> V;
    for (int I = 0; I < 6; ++I)
      for (float F : {float(I), float(2 * I), 0.0f, 1.0f})
        V.push_back(F);
    vertices(V);
  }

  static constexpr const char *kTwoVaryings =
      "layout(location = 0) in vec4 position;\nout vec4 a;\nout vec2 b;\n"
      "void main() {\n  gl_Position = position;\n"
      "  a = vec4(position.x + 0.5, position.y * 3.0, float(gl_VertexID), -1.0);\n"
      "  b = vec2(float(gl_VertexID) * 10.0, 7.0);\n}\n";
  /// What the program above gives vertex \p I (at (I, 2I)).
  static std::vector<float> aOf(int I) { return {I + 0.5f, 6.0f * I, float(I), -1.0f}; }
  static std::vector<float> bOf(int I) { return {10.0f * I, 7.0f}; }
};

struct CaptureCase {
  const char *Name;
  GLenum Primitive;
  GLenum Mode;
  int Vertices;
};

TEST_P(StreamOutputDriverTest, EachPrimitiveWritesItsVaryingsInOrder) {
  const CaptureCase Cases[] = {
      {"triangles, interleaved", GL_TRIANGLES, GL_INTERLEAVED_ATTRIBS, 6},
      {"triangles, separate", GL_TRIANGLES, GL_SEPARATE_ATTRIBS, 6},
      {"lines, interleaved", GL_LINES, GL_INTERLEAVED_ATTRIBS, 6},
      {"points, separate", GL_POINTS, GL_SEPARATE_ATTRIBS, 5},
  };
  for (const CaptureCase &K : Cases) {
    SCOPED_TRACE(K.Name);
    useCapture(kTwoVaryings, {"a", "b"}, K.Mode);
    sixVertices();
    const bool Separate = K.Mode == GL_SEPARATE_ATTRIBS;
    const GLuint First = captureBuffer(0, 512);
    const GLuint Second = Separate ? captureBuffer(1, 512) : 0;
    gl("glEnable", GLenum(GL_RASTERIZER_DISCARD));
    const GLuint Written = newQuery();
    begin(Written, GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
    gl("glBeginTransformFeedback", K.Primitive);
    draw(K.Primitive, K.Vertices);
    gl("glEndTransformFeedback");
    gl("glEndQuery", GLenum(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN));
    gl("glDisable", GLenum(GL_RASTERIZER_DISCARD));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const int PerPrimitive = K.Primitive == GL_TRIANGLES ? 3 : K.Primitive == GL_LINES ? 2 : 1;
    EXPECT_EQ(result(Written), GLuint(K.Vertices / PerPrimitive));
    std::vector<float> ExpectFirst, ExpectSecond;
    for (int I = 0; I < K.Vertices; ++I) {
      for (float F : aOf(I))
        ExpectFirst.push_back(F);
      for (float F : bOf(I))
        (Separate ? ExpectSecond : ExpectFirst).push_back(F);
    }
    // The word after the last vertex keeps the marker.
    ExpectFirst.push_back(-77.0f);
    EXPECT_EQ(contents(First, ExpectFirst.size()), ExpectFirst);
    if (Separate) {
      ExpectSecond.push_back(-77.0f);
      EXPECT_EQ(contents(Second, ExpectSecond.size()), ExpectSecond);
    }
  }
}

TEST_P(StreamOutputDriverTest, APrimitiveThatDoesNotFitIsNotWritten) {
  // Room for five vertices of six floats: the first triangle fits, the
  // second does not, so its vertices 3 and 4 are not written either.
  useCapture(kTwoVaryings, {"a", "b"}, GL_INTERLEAVED_ATTRIBS);
  sixVertices();
  const GLuint B = captureBuffer(0, 5 * 6 * 4);
  const GLuint Written = newQuery();
  begin(Written, GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
  gl("glBeginTransformFeedback", GLenum(GL_TRIANGLES));
  draw(GL_TRIANGLES, 6);
  gl("glEndTransformFeedback");
  gl("glEndQuery", GLenum(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(result(Written), 1u);
  std::vector<float> Expected;
  for (int I = 0; I < 3; ++I)
    for (const std::vector<float> &Part : {aOf(I), bOf(I)})
      Expected.insert(Expected.end(), Part.begin(), Part.end());
  Expected.resize(5 * 6, -77.0f);
  EXPECT_EQ(contents(B, Expected.size()), Expected);
}

TEST_P(StreamOutputDriverTest, ASecondDrawContinuesWhereTheFirstStopped) {
  // Two draws inside one capture append: vertices 0-2, then 3-5 again
  // from the start of the array (gl_VertexID 0-2).
  useCapture(kTwoVaryings, {"a"}, GL_INTERLEAVED_ATTRIBS);
  sixVertices();
  const GLuint B = captureBuffer(0, 256);
  gl("glEnable", GLenum(GL_RASTERIZER_DISCARD));
  gl("glBeginTransformFeedback", GLenum(GL_POINTS));
  draw(GL_POINTS, 3, 3);
  gl("glFlush");
  draw(GL_POINTS, 2, 0);
  gl("glEndTransformFeedback");
  gl("glDisable", GLenum(GL_RASTERIZER_DISCARD));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<float> Expected;
  for (int I : {3, 4, 5, 0, 1})
    for (float F : aOf(I))
      Expected.push_back(F);
  Expected.push_back(-77.0f);
  EXPECT_EQ(contents(B, Expected.size()), Expected);
}

TEST_P(StreamOutputDriverTest, AGeometryStageWritesEachStreamToItsOwnBuffer) {
  // Each input point emits one vertex on stream 0 and two on stream 1;
  // gl_NextBuffer sends stream 1's varying to buffer 1. The indexed
  // queries count each stream's points apart.
  if (gles())
    GTEST_SKIP() << "OpenGL ES has one vertex stream";
  const std::string Geometry = "layout(points) in;\nlayout(points, max_vertices = 3) out;\n"
                               "layout(stream = 0) out vec4 a;\nlayout(stream = 1) out vec4 c;\n"
                               "void main() {\n"
                               "  float p = float(gl_PrimitiveIDIn);\n"
                               "  a = vec4(1.0, 2.0, 3.0, p);\n  EmitStreamVertex(0);\n"
                               "  c = vec4(10.0, 20.0, 30.0, p);\n  EmitStreamVertex(1);\n"
                               "  c = vec4(11.0, 21.0, 31.0, p);\n  EmitStreamVertex(1);\n}\n";
  useCapture(kPositionOnly, {"a", "gl_NextBuffer", "c"}, GL_INTERLEAVED_ATTRIBS, Geometry);
  sixVertices();
  const GLuint First = captureBuffer(0, 256), Second = captureBuffer(1, 256);
  gl("glEnable", GLenum(GL_RASTERIZER_DISCARD));
  const GLuint Generated = newQuery(), Written = newQuery();
  begin(Generated, GL_PRIMITIVES_GENERATED, 1);
  begin(Written, GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, 1);
  gl("glBeginTransformFeedback", GLenum(GL_POINTS));
  draw(GL_POINTS, 3);
  gl("glEndTransformFeedback");
  gl("glEndQueryIndexed", GLenum(GL_PRIMITIVES_GENERATED), GLuint(1));
  gl("glEndQueryIndexed", GLenum(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN), GLuint(1));
  gl("glDisable", GLenum(GL_RASTERIZER_DISCARD));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(result(Generated), 6u);
  EXPECT_EQ(result(Written), 6u);
  std::vector<float> ExpectFirst, ExpectSecond;
  for (int P = 0; P < 3; ++P) {
    for (float F : {1.0f, 2.0f, 3.0f, float(P)})
      ExpectFirst.push_back(F);
    for (float F : {10.0f, 20.0f, 30.0f, float(P), 11.0f, 21.0f, 31.0f, float(P)})
      ExpectSecond.push_back(F);
  }
  ExpectFirst.push_back(-77.0f);
  ExpectSecond.push_back(-77.0f);
  EXPECT_EQ(contents(First, ExpectFirst.size()), ExpectFirst);
  EXPECT_EQ(contents(Second, ExpectSecond.size()), ExpectSecond);
}

QA_ON_EVERY_API(StreamOutputDriverTest);

} // namespace
} // namespace qa::test
