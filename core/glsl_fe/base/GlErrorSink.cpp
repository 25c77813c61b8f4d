//===- core/glsl_fe/base/GlErrorSink.cpp - GL errors met inside the front end ===//

#include "core/glsl_fe/base/GlErrorSink.h"

namespace qa {
namespace {

// Per thread: a link runs on the thread of its GL call, and two contexts
// may link on two threads.
thread_local GlErrorSink installedSink;

} // namespace

void reportGlError(uint32_t error) {
  if (installedSink.record)
    installedSink.record(installedSink.cookie, error);
}

ScopedGlErrorSink::ScopedGlErrorSink(const GlErrorSink &sink) : previous(installedSink) { installedSink = sink; }

ScopedGlErrorSink::~ScopedGlErrorSink() { installedSink = previous; }

} // namespace qa
