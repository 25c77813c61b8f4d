// The demo's compute dispatch: a small compute shader dispatched in an OpenGL
// ES 3.1 context, and the walker command the kernel received.
#pragma once

#include "platform/loader/LoaderScreen.h"

struct DriCoreExtension;
struct DriDri2Extension;

/// Makes an OpenGL ES 3.1 context current, links a compute shader,
/// dispatches it and prints the commands of the dispatch with the walker's
/// fields.
void showComputeDispatch(const DriCoreExtension& core, const DriDri2Extension& dri2,
                         const qa::platform::LoaderScreen& screen);
