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

/// The pixel-transfer shader (blit shader 86) as a flattened pixel-stage
/// module for \p owner, parsed from its bitcode in an LLVM context of its
/// own; null when the bitcode does not parse.
inline ShaderIrHandle* buildPixelTransferShaderIr(VxcInterface* owner) {
  InternalShaderTemplate t;
  pixelTransferTemplate(t);
  return buildInternalShaderIr(owner, blitTemplateSource(t));
}

} // namespace qa
