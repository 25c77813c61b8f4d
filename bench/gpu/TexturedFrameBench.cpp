//===- bench/gpu/TexturedFrameBench.cpp - A textured frame on the GPU -----===//
//
// A 256 x 256 window filled by two textured triangles, drawn through the
// loaded driver and rendered by the simulated GPU: the time of a frame
// (the two draws, the flush that submits them, the GPU's execution of the
// batch) once the kernels are compiled, and the one-time cost of the
// frame that compiles them, reported per kernel (a one-pixel frame that
// compiles the vertex and pixel kernels against one that does not). Run it
// on one core.
//
//===----------------------------------------------------------------------===//

#include "platform/glapi/Glapi.h"
#include "platform/kernel/SimulatedKernel.h"
#include "platform/loader/DriLoader.h"
#include "platform/loader/LoaderScreen.h"
#include "tests/support/GpuReadback.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>
#include <xf86drm.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using qa::platform::glapiCall;

constexpr int kSize = 256;

/// The driver, a double-buffered RGBA8 window of kSize x kSize and a core
/// 4.4 context current on it, with the textured program and the quad's
/// two triangles set up.
struct TexturedScene {
  qa::platform::DriLoader Driver;
  std::unique_ptr<qa::platform::LoaderScreen> Screen;
  const DriCoreExtension *Core = nullptr;
  DriContextHandle *Context = nullptr;
  DriDrawableHandle *Drawable = nullptr;
  int Fd = -1;
  bool Ready = false;

  TexturedScene() {
    qa::sim::simulatedKernel().reset();
    qa::sim::simulatedKernel().setBatchLogLimit(4);
    Fd = drmOpenWithType("m407", nullptr, DRM_NODE_RENDER);
    if (Fd < 0 || !Driver.load(qa::platform::DriLoader::defaultDriverPath()))
      return;
    Core = Driver.driverRecord<DriCoreExtension>("DRI_Core");
    auto *Dri2 = Driver.driverRecord<DriDri2Extension>("DRI_DRI2");
    if (!Core || !Dri2)
      return;
    qa::platform::LoaderOffer Offer;
    Offer.dri2Loader = true;
    Offer.imageLoader = false;
    Screen = std::make_unique<qa::platform::LoaderScreen>(Driver, Fd, Offer);
    const DriConfigHandle *Config = doubleBufferedRgba8();
    if (!Screen->handle() || !Config)
      return;
    const uint32_t Pairs[] = {0, 4, 1, 4, 2, 0};
    unsigned Error = 0;
    Context = Dri2->createContextAttribs(Screen->handle(), 3, Config, nullptr, 3, Pairs, &Error, nullptr);
    qa::platform::LoaderWindow &Window = Screen->createWindow(kSize, kSize);
    Drawable = Dri2->createNewDrawable(Screen->handle(), Config, &Window);
    if (!Context || !Drawable || Core->bindContext(Context, Drawable, Drawable) != 1)
      return;
    Ready = setUp();
  }

  ~TexturedScene() {
    if (Core && Context) {
      Core->unbindContext(Context);
      Core->destroyContext(Context);
    }
    if (Core && Drawable)
      Core->destroyDrawable(Drawable);
    Screen.reset();
    Driver.unload();
    if (Fd >= 0)
      drmClose(Fd);
  }

  const DriConfigHandle *doubleBufferedRgba8() const {
    enum : unsigned { Red = 3, Alpha = 7, DoubleBuffer = 20, Samples = 16 };
    for (size_t I = 0; I < Screen->configCount(); ++I) {
      const DriConfigHandle *C = Screen->configs()[I];
      unsigned R = 0, A = 0, D = 0, S = 0;
      Core->getConfigAttrib(C, Red, &R);
      Core->getConfigAttrib(C, Alpha, &A);
      Core->getConfigAttrib(C, DoubleBuffer, &D);
      Core->getConfigAttrib(C, Samples, &S);
      if (R == 8 && A == 8 && D && !S)
        return C;
    }
    return nullptr;
  }

  bool setUp() {
    const char *Vertex = "#version 440 core\nlayout(location = 0) in vec4 position;\nout vec2 uv;\n"
                         "void main() { gl_Position = position; uv = position.xy * 0.5 + 0.5; }\n";
    const char *Fragment = "#version 440 core\nuniform sampler2D image;\nin vec2 uv;\nout vec4 result;\n"
                           "void main() { result = texture(image, uv); }\n";
    const GLuint P = glapiCall<GLuint>("glCreateProgram");
    for (const auto &[Type, Source] : {std::pair<GLenum, const char *>{GL_VERTEX_SHADER, Vertex}, {GL_FRAGMENT_SHADER, Fragment}}) {
      const GLuint S = glapiCall<GLuint>("glCreateShader", Type);
      glapiCall<void>("glShaderSource", S, GLsizei(1), &Source, static_cast<const GLint *>(nullptr));
      glapiCall<void>("glCompileShader", S);
      glapiCall<void>("glAttachShader", P, S);
    }
    glapiCall<void>("glLinkProgram", P);
    glapiCall<void>("glUseProgram", P);
    GLuint Vao = 0, Buffer = 0, Texture = 0;
    glapiCall<void>("glGenVertexArrays", GLsizei(1), &Vao);
    glapiCall<void>("glBindVertexArray", Vao);
    glapiCall<void>("glGenBuffers", GLsizei(1), &Buffer);
    glapiCall<void>("glBindBuffer", GLenum(GL_ARRAY_BUFFER), Buffer);
    const float Quad[] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, -1, 0, 1, 1, 1, 0, 1, -1, 1, 0, 1};
    glapiCall<void>("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(sizeof Quad),
                    static_cast<const void *>(Quad), GLenum(GL_STATIC_DRAW));
    glapiCall<void>("glVertexAttribPointer", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE),
                    GLsizei(16), static_cast<const void *>(nullptr));
    glapiCall<void>("glEnableVertexAttribArray", GLuint(0));
    glapiCall<void>("glGenTextures", GLsizei(1), &Texture);
    glapiCall<void>("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    glapiCall<void>("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(64), GLsizei(64));
    glapiCall<void>("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_LINEAR));
    glapiCall<void>("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_LINEAR));
    return glapiCall<GLenum>("glGetError") == GL_NO_ERROR;
  }

  /// One frame: the two triangles and the flush that has the GPU run them.
  static void frame() {
    glapiCall<void>("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(6));
    glapiCall<void>("glFlush");
  }

  /// Fills the texture with a pattern through the surface the first frame
  /// bound it as.
  static bool fillTexture() {
    qa::gpu::Surface S;
    if (!qa::test::fragmentTableSurface(16, S))
      return false;
    qa::test::SurfaceImage Image;
    Image.Width = Image.Height = 64;
    for (uint32_t J = 0; J < 64; ++J)
      for (uint32_t I = 0; I < 64; ++I)
        Image.Texels.push_back(qa::gpu::Texel::ofFloats(I / 63.0f, J / 63.0f, ((I ^ J) & 8) ? 1.0f : 0.0f, 1.0f));
    return bool(qa::test::writeSurface(S, Image));
  }
};

double milliseconds(std::chrono::steady_clock::duration D) {
  return std::chrono::duration<double, std::milli>(D).count();
}

void TexturedFrame256(benchmark::State &State) {
  TexturedScene Scene;
  if (!Scene.Ready) {
    State.SkipWithError("the textured scene could not be set up");
    return;
  }
  // The process's first frame finds the two kernels and compiles them
  // (the runtime keeps them for the process, over every run of this
  // function); drawn into one pixel, against a second one-pixel frame, it
  // gives the compile cost.
  static double First = -1, Second = -1;
  glapiCall<void>("glViewport", GLint(0), GLint(0), GLsizei(1), GLsizei(1));
  const auto Start = std::chrono::steady_clock::now();
  TexturedScene::frame();
  const double ThisFirst = milliseconds(std::chrono::steady_clock::now() - Start);
  const auto SecondStart = std::chrono::steady_clock::now();
  TexturedScene::frame();
  const double ThisSecond = milliseconds(std::chrono::steady_clock::now() - SecondStart);
  if (First < 0) {
    First = ThisFirst;
    Second = ThisSecond;
  }
  glapiCall<void>("glViewport", GLint(0), GLint(0), GLsizei(kSize), GLsizei(kSize));
  if (!TexturedScene::fillTexture() || !qa::test::unrenderedWork().empty()) {
    State.SkipWithError("the GPU did not render the frame");
    return;
  }
  for (auto _ : State)
    TexturedScene::frame();
  if (!qa::test::unrenderedWork().empty())
    State.SkipWithError("the GPU did not render every frame");
  State.counters["first_pixel_frame_ms"] = First;
  State.counters["pixel_frame_ms"] = Second;
  State.counters["jit_ms_per_kernel"] = (First - Second) / 2;
  State.counters["pixels"] = benchmark::Counter(double(kSize) * kSize, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(TexturedFrame256)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
