// Rectangles the driver draws itself: three corners of a rectangle list
// with the vertex stage, the clipper and the viewport transform off. The
// transform-feedback count pass is one: it turns the end offset, start
// offset and stride of each capture slot into a vertex count on the GPU,
// and the draw from the captured object takes its vertex count from there.
// The pixel of each capture slot the count pass writes decides how many
// vertices that draw has, so a rectangle that misses its pixel shows.
#include "tests/platform/gpu/PixelScene.h"

namespace qa::test {
namespace {

constexpr GLintptr kCaptureStart = 64;
constexpr int kCapturePoints = 8;

class RectangleListDriverTest : public PixelScene {
protected:
  /// Point i at the centre of pixel (4 + 6i, 10).
  static float pointX(int I) { return 4.5f + 6.0f * float(I); }
  static constexpr float kPointY = 10.5f;

  /// A capture through a geometry stage, whose vertex count only the GPU
  /// knows: the draw from the object counts on the GPU.
  void useCapturingProgram() {
    const GLuint P = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", P, compile(GL_VERTEX_SHADER, "layout(location = 0) in vec4 position;\nout vec4 passed;\n"
                                                      "void main() { gl_Position = position; passed = position; }\n"));
    gl("glAttachShader", P, compile(GL_GEOMETRY_SHADER, "layout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                                                        "in vec4 passed[];\nout vec4 captured;\n"
                                                        "void main() { gl_Position = gl_in[0].gl_Position;\n"
                                                        "  captured = passed[0]; EmitVertex(); }\n"));
    gl("glAttachShader", P, compile(GL_FRAGMENT_SHADER, kYellow));
    const GLchar *Captured = "captured";
    gl("glTransformFeedbackVaryings", P, GLsizei(1), &Captured, GLenum(GL_INTERLEAVED_ATTRIBS));
    gl("glLinkProgram", P);
    GLint Ok = 0;
    gl("glGetProgramiv", P, GLenum(GL_LINK_STATUS), &Ok);
    ASSERT_TRUE(Ok);
    gl("glUseProgram", P);
  }

  /// The points, drawn yellow without a geometry stage.
  void usePointProgram() {
    use(kPositionOnly, kYellow);
    std::vector<float> V;
    for (int I = 0; I < kCapturePoints; ++I)
      for (float F : clip(pointX(I), kPointY))
        V.push_back(F);
    vertices(V);
  }

  static constexpr const char *kYellow = "out vec4 result;\nvoid main() { result = vec4(1.0, 1.0, 0.0, 1.0); }\n";
};

// Captures of several lengths from byte 64 of the buffer (a start that
// takes the count pass): the GPU's stream output leaves the end offset
// in the write-offset register, which the end of the capture saves. The
// draw from the object then draws points 0 to count - 1 and no others.
TEST_P(RectangleListDriverTest, TheCountPassGivesTheDrawFromACaptureItsVertexCount) {
  for (int Count : {0, 1, 3, 5}) {
    SCOPED_TRACE(Count);
    usePointProgram();
    useCapturingProgram();
    GLuint Object = 0, Capture = 0;
    gl("glGenTransformFeedbacks", GLsizei(1), &Object);
    gl("glBindTransformFeedback", GLenum(GL_TRANSFORM_FEEDBACK), Object);
    gl("glGenBuffers", GLsizei(1), &Capture);
    gl("glBindBuffer", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), Capture);
    gl("glBufferData", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLsizeiptr(1024), static_cast<const void *>(nullptr),
       GLenum(GL_STATIC_DRAW));
    gl("glBindBufferRange", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0), Capture, kCaptureStart,
       GLsizeiptr(512));
    gl("glBeginTransformFeedback", GLenum(GL_POINTS));
    draw(GL_POINTS, Count);
    gl("glEndTransformFeedback");
    gl("glFlush");
    gl("glBindTransformFeedback", GLenum(GL_TRANSFORM_FEEDBACK), GLuint(0));
    fill(0, 0, 0, 1);
    usePointProgram();
    gl("glDrawTransformFeedback", GLenum(GL_POINTS), Object);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    for (int I = 0; I < kCapturePoints; ++I) {
      const gpu::Texel &T = Image.window(int(pointX(I)), int(kPointY));
      EXPECT_EQ(T.f(0), I < Count ? 1.0f : 0.0f) << "point " << I;
    }
    gl("glDeleteTransformFeedbacks", GLsizei(1), static_cast<const GLuint *>(&Object));
    gl("glDeleteBuffers", GLsizei(1), static_cast<const GLuint *>(&Capture));
  }
}

INSTANTIATE_TEST_SUITE_P(Desktop, RectangleListDriverTest,
                         ::testing::Values(ContextRequest::compat(), ContextRequest::core()), ::qa::test::apiName);

} // namespace
} // namespace qa::test
