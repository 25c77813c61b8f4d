// Framebuffer configuration attribute queries. No screen has configurations
// until screen creation is wired in, so no attribute is answered.
#include "dri/DriEntryPoints.h"

namespace qa::dri {

int getConfigAttrib(const DriConfigHandle*, unsigned int, unsigned int*) { return 0; }

int indexConfigAttrib(const DriConfigHandle*, int, unsigned int*, unsigned int*) { return 0; }

}  // namespace qa::dri
