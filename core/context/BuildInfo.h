// Facts fixed when the driver was built.
#pragma once

namespace qa {

/// The driver's build string: identifies the build in GL_VERSION and in
/// program binaries.
const char* getBuildTag();

}  // namespace qa
