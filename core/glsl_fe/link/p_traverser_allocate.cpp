//===- core/glsl_fe/link/p_traverser_allocate.cpp - Allocation pass ------===//
//
// The allocation pass's fill of the variable type record from a front-end
// type, and the basic-type to link-type-code table it shares with the IR
// generator.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/p_traverser_allocate.h"

#include "core/glsl_fe/types/GlslType.h"

#include <vector>

namespace qa {
namespace {

// Link type codes of basic types 0 to 87, in basic-type order.
constexpr uint16_t kLinkTypeCodes[] = {
    0,    // 0 void
    5126, // 1 float
    5124, // 2 int
    5125, // 3 uint
    5127, // 4 bool
    5130, // 5 double
    5125, // 6 yuvCscStandardEXT
    0,    // 7 unassigned
    5136, 5137, 5138, 5139, 5140, 5141, 5142, 5143, 5144, 5145, 5146, 5147, 5148, // 8-20 float samplers
    5155, 5156, 5157, 5158, 5159, 5160, 5161,                                     // 21-27 int samplers
    5167, 5168, 5169, 5170, 5171, 5172, 5173,                                     // 28-34 uint samplers
    5149, 5150, 5162, 5163, 5174, 5175,                                           // 35-40 multisample
    5178, 5180, 5179,                                                             // 41-43 buffer samplers
    5151, 5152, 5164, 5176,                                                       // 44-47 rectangle samplers
    5181, 5182,                                                                   // 48-49 external samplers
    0,                                                                            // 50 unassigned
    5184, 5185, 5186, 5187, 5188, 5189, 5190, 5191, 5192, 5193, 5194, 5195,       // 51-62 images
    5196, 5197, 5198, 5199, 5200, 5201, 5202, 5203, 5204, 5205, 5206, 5207,       // 63-74 images
    5208, 5209, 5210, 5211, 5212, 5213, 5214, 5215, 5216,                         // 75-83 images
    5217,                                                                         // 84 atomic_uint
    5132,                                                                         // 85 structure
    5133,                                                                         // 86 block
    5218,                                                                         // 87 subroutine
};
static_assert(sizeof(kLinkTypeCodes) / sizeof(kLinkTypeCodes[0]) == 88, "one code per basic type 0-87");

bool isCentroid(uint8_t qualifier) {
  return qualifier == uint8_t(StorageQualifier::CentroidVaryingIn) ||
         qualifier == uint8_t(StorageQualifier::CentroidVaryingOut);
}

bool isSample(uint8_t qualifier) {
  return qualifier == uint8_t(StorageQualifier::SampleIn) || qualifier == uint8_t(StorageQualifier::SampleOut);
}

// The qualifiers whose matrices follow the pass's default layout rather than
// their own: temporaries, globals, constants, parameters and fragment
// intermediates.
bool takesDefaultMatrixLayout(uint8_t qualifier) {
  return qualifier <= uint8_t(StorageQualifier::Const) ||
         (qualifier >= uint8_t(StorageQualifier::In) && qualifier <= uint8_t(StorageQualifier::ConstIn)) ||
         qualifier == uint8_t(StorageQualifier::FragmentIntermediate);
}

// The element count of the type's own dimensions: an unsized outermost
// dimension counts once, an unsized inner one makes the count 0.
uint32_t ownElementCount(const ArraySizeList &sizes) {
  uint32_t count = 1;
  for (uint32_t i = 0; i < sizes.count(); ++i) {
    int32_t size = sizes[i];
    if (size == -1)
      count *= i == 0 ? 1 : 0;
    else
      count *= uint32_t(size);
  }
  return count;
}

// The element count of the enclosing array: 0 when one of its dimensions is
// unsized.
uint32_t outerElementCount(DimensionList sizes) {
  uint32_t count = 1;
  for (uint32_t i = 0; i < getDimensionCount(sizes); ++i) {
    int32_t size = getDimension(sizes, i);
    count *= size == -1 ? 0 : uint32_t(size);
  }
  return count;
}

DimensionList ownDimensionList(const ArraySizeList &sizes) {
  std::vector<uint32_t> entries;
  for (uint32_t i = 0; i < sizes.count(); ++i)
    entries.push_back(uint32_t(sizes[i]));
  return makeDimensionList(entries);
}

uint8_t rowMajorFlag(const GlslType &type, uint8_t defaultMatrixLayout) {
  uint8_t qualifier = type.storageQualifier;
  if (type.isMatrix() && qualifier == uint8_t(StorageQualifier::Attribute))
    return 0;
  if (type.isMatrix() && takesDefaultMatrixLayout(qualifier))
    return defaultMatrixLayout;
  return type.qualifiers.matrixLayout == uint8_t(LayoutValue::RowMajor) ? 1 : 0;
}

} // namespace

uint16_t getLinkTypeCode(uint32_t basicType) {
  return basicType < sizeof(kLinkTypeCodes) / sizeof(kLinkTypeCodes[0]) ? kLinkTypeCodes[basicType] : 0;
}

void buildVariableType(__GLSLvariableType &record, uint8_t defaultMatrixLayout, const GlslType &type,
                       uint32_t parentRegister, DimensionList arraySuffixSizes) {
  bool isDouble = type.basicType == BasicType::Double;
  record.baseTypeCode = isDouble ? BaseTypeCode::DoubleHalves : int16_t(getLinkTypeCode(uint32_t(type.basicType)));
  record.doubleBaseType = isDouble ? BaseTypeCode::Double : 0;
  record.rows = type.rows;
  record.columns = type.columns;
  record.arrayElementCount = ownElementCount(type.arraySizes) * (isDouble ? 2 : 1);
  record.outerElementCount = outerElementCount(arraySuffixSizes);
  record.parentRegisterId = parentRegister;

  const TypeQualifiers &qualifiers = type.qualifiers;
  record.auxiliaryClass = isCentroid(type.storageQualifier) ? 1 : isSample(type.storageQualifier) ? 2 : 0;
  record.interpolation = qualifiers.interpolation <= 4 ? qualifiers.interpolation : 4;
  record.invariant = qualifiers.invariant;
  record.location = qualifiers.location;
  record.component = qualifiers.component;
  record.index = qualifiers.index;
  record.aggregateComponents = type.hasMembers() ? type.getStructComponentCount() : 0;
  record.offset = qualifiers.offset;
  freeDimensionList(record.ownDimensions);
  record.ownDimensions = ownDimensionList(type.arraySizes);
  copyOptionalIntVector(record.outerDimensions, arraySuffixSizes);
  record.binding = qualifiers.binding;
  record.memoryQualifiers = qualifiers.memoryQualifiers;
  record.imageFormat = qualifiers.imageFormat;
  record.precision = qualifiers.precision;
  record.rowMajor = rowMajorFlag(type, defaultMatrixLayout);
  record.bindlessLayout = qualifiers.bindlessLayout;
  record.memoryLayout = qualifiers.memoryLayout;
  record.memberNumber = 0;
  record.perVertexArray = type.vertexArraySizes.exists() ? 1 : 0;
}

} // namespace qa
