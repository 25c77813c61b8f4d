// A blit template as the shader-IR layer parses it. The templates live in
// hw/, which sees no shader-IR type, so the one field-for-field hand-over
// sits above both.
#pragma once

#include "core/shader_ir/InternalShaderIr.h"
#include "hw/blit/BlitShaderTemplates.h"

namespace qa {

inline InternalShaderSource blitTemplateSource(const InternalShaderTemplate& t) {
  InternalShaderSource source;
  source.stage = t.stage;
  source.text = t.text;
  source.bitcode = t.bitcode;
  source.bitcodeSize = t.bitcodeSize;
  source.constantNames = t.constantNames;
  source.constantValues = t.constantValues;
  source.constantCount = t.constantCount;
  return source;
}

} // namespace qa
