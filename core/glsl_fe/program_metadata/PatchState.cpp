//===- core/glsl_fe/program_metadata/PatchState.cpp - Patch and box state -===//
#include "core/glsl_fe/program_metadata/PatchState.h"

namespace qa {
namespace {

constexpr uint32_t kInnerLevelCount = 2;
constexpr uint32_t kOuterLevelCount = 4;
// Two inner plus four outer levels fill the six mirror slots, so the mirror index 5 - i of outer
// level i (0 to 3) stays within slots 5 to 2 and never reaches the inner slots 0 and 1.
constexpr uint32_t kReversedLevelCount = kInnerLevelCount + kOuterLevelCount;

// True when \p stored must be replaced by \p value: a NaN never equals
// anything, so it always counts as a change.
bool levelChanges(float stored, float value) { return !(stored == value); }

// Only the level is compared, not its mirror, so returning early is right only while the two
// already agree. The flags are ORed in, which keeps bits the caller's word already holds. Storing
// -0.0 over 0.0 compares equal and is dropped.
void storeLevel(float &level, float &mirror, uint64_t &stateFlags, float value) {
  if (!levelChanges(level, value))
    return;
  level = value;
  mirror = value;
  stateFlags |= kPatchStateChangeFlags;
}

} // namespace

bool PatchAndBoundingBoxState::setPatchVertices(PatchAndBoundingBoxState &record, uint64_t &stateFlags, uint32_t n) {
  if (n < 1 || n > kMaxPatchVertices)
    return false;
  // Repeating the stored count succeeds but marks nothing.
  if (record.mPatchVertices != n) {
    record.mPatchVertices = n;
    stateFlags |= kPatchStateChangeFlags;
  }
  return true;
}

void PatchAndBoundingBoxState::setDefaultInnerLevel(PatchAndBoundingBoxState &record, uint64_t &stateFlags,
                                                    uint32_t i, float v) {
  if (i >= kInnerLevelCount)
    return;
  storeLevel(record.mDefaultInnerLevel[i], record.mReversedLevels[kInnerLevelCount - 1 - i], stateFlags, v);
}

void PatchAndBoundingBoxState::setDefaultOuterLevel(PatchAndBoundingBoxState &record, uint64_t &stateFlags,
                                                    uint32_t i, float v) {
  if (i >= kOuterLevelCount)
    return;
  // Outer level 0 mirrors to slot 5 and outer level 3 to slot 2.
  storeLevel(record.mDefaultOuterLevel[i], record.mReversedLevels[kReversedLevelCount - 1 - i], stateFlags, v);
}

void PatchAndBoundingBoxState::setBoundingBox(PatchAndBoundingBoxState &record, float minX, float minY, float minZ,
                                              float minW, float maxX, float maxY, float maxZ, float maxW) {
  const float lower[4] = {minX, minY, minZ, minW};
  const float upper[4] = {maxX, maxY, maxZ, maxW};
  for (uint32_t c = 0; c < 4; ++c) {
    record.mBoundingBoxMin[c] = lower[c];
    record.mBoundingBoxMax[c] = upper[c];
  }
}

void initDefaultStateRecord(PatchAndBoundingBoxState &record) {
  // The fields are written directly because the struct has no initialisers: a setter would compare
  // against indeterminate values, and there is no state word here to mark.
  record.leadingByte = 0;
  record.mPatchVertices = 3;
  record.secondByte = 0;
  for (float &level : record.mDefaultInnerLevel)
    level = 1.0f;
  for (float &level : record.mDefaultOuterLevel)
    level = 1.0f;
  // Equals the levels set above, which gives storeLevel the agreement it relies on.
  for (float &level : record.mReversedLevels)
    level = 1.0f;
  PatchAndBoundingBoxState::setBoundingBox(record, -1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
  record.trailingWords[0] = 1;
  record.trailingWords[1] = 0;
}

} // namespace qa
