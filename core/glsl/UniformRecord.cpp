// The uniform store's per-location record: the element record a link makes
// from its variable type, the placeholder and empty forms, and the release
// of everything a record owns.
#include "core/glsl/UniformStore.h"

#include "core/glsl_fe/program_metadata/StorageBlocks.h"

#include <string>
#include <vector>

namespace qa {
namespace {

// The constructor sets isHandle when a variable type's bindlessLayout equals this value or
// kBindlessImage; any other layout leaves it 0.
constexpr uint8_t kBindlessSampler = 13;
constexpr uint8_t kBindlessImage = 14;

} // namespace

__GLSLuniform::__GLSLuniform() : blockOffset(-1) {}

// slotCount covers the whole array, one slot per column, while componentCount covers a single
// element: arraySize 4 with 3 columns and 2 rows gives 12 slots and 6 components. blockOffset
// starts at -1 even when a blockIndex is passed.
__GLSLuniform::__GLSLuniform(uint32_t firstLocation, bool isBaseElement, const std::string &name, uint32_t glType,
                             uint32_t baseType, int32_t textureTarget, uint32_t arraySize,
                             uint32_t innermostArraySize, uint32_t arrayElement, int32_t blockIndex,
                             const std::string *queryName, const __GLSLvariableType &variableType)
    : firstLocation(firstLocation), name(name), arraySize(arraySize), innermostArraySize(innermostArraySize),
      arrayStride(bufferArrayStride(variableType)), arrayElement(arrayElement), rows(variableType.rows),
      columns(variableType.columns), slotCount(arraySize * variableType.columns),
      componentCount(variableType.rows * variableType.columns), layout(variableType.memoryLayout),
      rowMajor(variableType.rowMajor), isBaseElement(isBaseElement ? 1 : 0), glType(glType), baseType(baseType),
      variableType(variableType), blockIndex(blockIndex), blockOffset(-1), textureTarget(textureTarget),
      isHandle(variableType.bindlessLayout == kBindlessSampler || variableType.bindlessLayout == kBindlessImage),
      binding(variableType.binding), atomicOffset(variableType.offset),
      imageQualifiers(variableType.memoryQualifiers), imageFormat(variableType.imageFormat) {
  // A null queryName leaves the member empty.
  if (queryName)
    this->queryName = *queryName;
  // arrayDims needs a list of its own, because destroy frees it separately from
  // variableType.ownDimensions.
  copyOptionalIntVector(arrayDims, variableType.ownDimensions);
}

__GLSLuniform::~__GLSLuniform() { destroy(*this); }

// Runs again at destruction on a record that initDriverEntry or initEmpty has already reset, so
// each step must leave its member empty, not merely released.
void __GLSLuniform::destroy(__GLSLuniform &record) {
  // Swapping with a temporary gives the storage back; clear() would keep the capacity.
  std::vector<UniformInitialValue>().swap(record.initialValues);
  freeDimensionList(record.arrayDims);
  freeDimensionList(record.variableType.ownDimensions);
  freeDimensionList(record.variableType.outerDimensions);
  std::string().swap(record.name);
  std::string().swap(record.queryName);
}

// Beyond what destroy releases, only firstLocation, arraySize and variableType change; the other
// scalar fields keep their earlier values.
void __GLSLuniform::initDriverEntry(__GLSLuniform &record, uint32_t locationCount) {
  destroy(record);
  record.firstLocation = kDriverEntryLocation;
  record.arraySize = locationCount;
  record.variableType = __GLSLvariableType();
}

void __GLSLuniform::initEmpty(__GLSLuniform &record) {
  // Must precede the variableType assignment below, since the dimension lists are freed through
  // the old value.
  destroy(record);
  record.firstLocation = 0;
  record.arraySize = 0;
  record.innermostArraySize = 0;
  record.arrayStride = 0;
  record.arrayElement = 0;
  record.rows = 0;
  record.columns = 0;
  record.slotCount = 0;
  record.componentCount = 0;
  record.rowMajor = 0;
  record.isBaseElement = 0;
  record.glType = 0;
  record.baseType = 0;
  record.variableType = __GLSLvariableType();
  record.blockIndex = 0;
  record.blockOffset = -1;
  record.textureTarget = -1;
  record.activeIndex = -1;
  record.isHandle = 0;
  record.binding = 255;
  record.atomicOffset = -1;
  record.stageMask = 0;
  record.imageQualifiers = 0;
  record.imageFormat = 0;
  // Agrees with initialValues, which destroy has just emptied.
  record.hasInitialValues = 0;
}

} // namespace qa
