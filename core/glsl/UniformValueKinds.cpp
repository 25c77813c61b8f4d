#include "core/glsl/UniformValueKinds.h"

namespace qa {
namespace {

struct ValueKindRange {
  int16_t first;
  int16_t last;
  uint8_t kind;
};

// Type class codes of the link-time records. Both double codes give double
// slots: the setters treat either form as GL_DOUBLE and bind two slots per
// column, so both must have them.
constexpr ValueKindRange kValueKinds[] = {
    {0x1404, 0x1405, UniformValueKind::Integer}, {0x1406, 0x1406, UniformValueKind::Float},
    {0x1407, 0x1407, UniformValueKind::Boolean}, {0x140A, 0x140B, UniformValueKind::Double},
    {0x140F, 0x143E, UniformValueKind::Sampler}, {0x1440, 0x1460, UniformValueKind::Image},
    {0x1461, 0x1461, UniformValueKind::AtomicCounter},
};

const ValueKindRange *rangeOf(int16_t code) {
  for (const ValueKindRange &range : kValueKinds)
    if (code >= range.first && code <= range.last)
      return &range;
  return nullptr;
}

} // namespace

uint8_t uniformValueKindOfTypeCode(int16_t code) {
  const ValueKindRange *range = rangeOf(code);
  return range ? range->kind : UniformValueKind::Float;
}

bool uniformTypeIsKnown(int16_t code) { return rangeOf(code) != nullptr; }

} // namespace qa
