// The loader's attribute queries on framebuffer configurations, answered
// from one table of {attribute, field} rows: indexConfigAttrib answers by
// row, getConfigAttrib by attribute.
#include "dri/DriEntryPoints.h"
#include "dri/FramebufferConfig.h"

namespace qa::dri {
namespace {

// How a row's value is found: a field of the configuration, a constant 0,
// or whether the render type is one of the float kinds.
enum class Value : uint8_t { Field, Zero, FloatKind };

// One row answers one attribute. The field member is read only when value is Field; the other
// kinds leave it null, so rowValue must look at value before it touches field.
struct AttributeRow {
  uint32_t attribute;
  Value value;
  uint32_t FramebufferConfig::*field;
};

using C = FramebufferConfig;

constexpr AttributeRow field(uint32_t attribute, uint32_t C::*member) {
  return {attribute, Value::Field, member};
}
constexpr AttributeRow constant(uint32_t attribute, Value value) {
  return {attribute, value, nullptr};
}

// The order of the rows is what indexConfigAttrib exposes, so moving a row changes which attribute
// an index names: index 0 answers attribute 17, and index 6 answers attribute 7 because no row
// carries 6. The initialisers must fill the declared size, since a leftover row would be zeroed
// into a Field row with a null member pointer.
constexpr AttributeRow kConfigAttributeTable[kConfigAttributeRows] = {
    field(17, &C::renderType),
    field(1, &C::bufferSize),
    field(2, &C::level),
    field(3, &C::redSize),
    field(4, &C::greenSize),
    field(5, &C::blueSize),
    field(7, &C::alphaSize),
    field(9, &C::depthSize),
    field(10, &C::stencilSize),
    field(11, &C::accumRedSize),
    field(12, &C::accumGreenSize),
    field(13, &C::accumBlueSize),
    field(14, &C::accumAlphaSize),
    field(15, &C::sampleBuffers),
    field(16, &C::samples),
    field(18, &C::configCaveat),
    field(20, &C::doubleBuffer),
    field(21, &C::stereo),
    field(22, &C::auxBuffers),
    field(23, &C::transparentType),
    field(24, &C::transparentType),
    field(25, &C::transparentRed),
    field(26, &C::transparentGreen),
    field(27, &C::transparentBlue),
    field(28, &C::transparentAlpha),
    field(30, &C::redMask),
    field(31, &C::greenMask),
    field(32, &C::blueMask),
    field(33, &C::alphaMask),
    field(34, &C::maxPbufferWidth),
    field(35, &C::maxPbufferHeight),
    field(36, &C::maxPbufferPixels),
    field(37, &C::optimalPbufferWidth),
    field(38, &C::optimalPbufferHeight),
    field(40, &C::swapMethod),
    field(43, &C::bindToTextureRgb),
    field(44, &C::bindToTextureRgba),
    field(45, &C::bindToMipmapTexture),
    field(46, &C::bindToTextureTargets),
    field(47, &C::yInverted),
    constant(48, Value::Zero),
    constant(29, Value::FloatKind),
    constant(41, Value::Zero),
    constant(42, Value::Zero),
    constant(39, Value::Zero),
    constant(19, Value::Zero),
};

// FloatKind is worked out from renderType and gives 1 when either float bit is set, so attribute
// 29 follows whatever attribute 17 reports. Zero rows leave the switch and reach the final return.
uint32_t rowValue(const AttributeRow& row, const FramebufferConfig& config) {
  switch (row.value) {
    case Value::Field: return config.*row.field;
    case Value::FloatKind:
      return (config.renderType & (RenderTypeFloat | RenderTypeUnsignedFloat)) ? 1 : 0;
    case Value::Zero: break;
  }
  return 0;
}

}  // namespace

// A linear search by attribute. An attribute without a row, such as 6, returns 0 and leaves *value
// unwritten, so the caller must test the result before using the value.
int getConfigAttrib(const DriConfigHandle* handle, unsigned int attribute, unsigned int* value) {
  for (const AttributeRow& row : kConfigAttributeTable)
    if (row.attribute == attribute) {
      *value = rowValue(row, *toConfig(handle));
      return 1;
    }
  return 0;
}

int indexConfigAttrib(const DriConfigHandle* handle, int index, unsigned int* attribute,
                      unsigned int* value) {
  // Refusing both ends lets a loader count up from 0 and stop at the first 0 answer; neither
  // output is written then.
  if (index < 0 || index >= kConfigAttributeRows) return 0;
  const AttributeRow& row = kConfigAttributeTable[index];
  *attribute = row.attribute;
  *value = rowValue(row, *toConfig(handle));
  return 1;
}

}  // namespace qa::dri
