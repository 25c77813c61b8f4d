// Facts fixed when the driver was built.
#include "core/context/BuildInfo.h"

namespace qa {

const char* getBuildTag() { return QA_BUILD_TAG; }

}  // namespace qa
