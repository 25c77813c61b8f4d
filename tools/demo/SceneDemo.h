// The demo's picture: a lit, textured, depth-tested scene drawn into the
// window current on the calling thread, and the presented buffer read
// back.
#pragma once

#include "platform/loader/LoaderScreen.h"
#include "tests/support/PngImage.h"

#include <string>

namespace qa::demo {

/// Draws the scene into the current context's window of Width x Height
/// and flushes it. The presented (back) buffer comes back in Presented,
/// rows top first; false with Error when a step failed or the GPU did not
/// render all of it.
bool drawScene(platform::LoaderWindow &Window, int Width, int Height, test::RgbaImage &Presented,
               std::string &Error);

} // namespace qa::demo
