//===- core/glsl_fe/base/GlErrorSink.h - GL errors met inside the front end ===//
//
// The front end sits below the GL context and cannot record a GL error
// itself. A call into it that may meet one (glLinkProgram's link, which
// records GL_OUT_OF_MEMORY when a record it needs cannot be allocated)
// runs inside a ScopedGlErrorSink the context installs on the calling
// thread; the front end reports through reportGlError, which reaches that
// sink, or nothing when none is installed (the front end's own tools and
// tests).
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_BASE_GLERRORSINK_H
#define QA_CORE_GLSL_FE_BASE_GLERRORSINK_H

#include <cstdint>

namespace qa {

/// Where GL errors go: \p record is called with \p cookie and the error.
struct GlErrorSink {
  void (*record)(void *cookie, uint32_t error) = nullptr;
  void *cookie = nullptr;
};

/// GL_OUT_OF_MEMORY.
constexpr uint32_t kGlOutOfMemory = 0x0505;

/// Hands \p error to the sink installed on this thread; dropped without one.
void reportGlError(uint32_t error);

/// Installs a sink on this thread for its life, and the one before it
/// again at its end.
class ScopedGlErrorSink {
public:
  explicit ScopedGlErrorSink(const GlErrorSink &sink);
  ~ScopedGlErrorSink();
  ScopedGlErrorSink(const ScopedGlErrorSink &) = delete;
  ScopedGlErrorSink &operator=(const ScopedGlErrorSink &) = delete;

private:
  GlErrorSink previous;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_BASE_GLERRORSINK_H
