//===- hw/blit/surface/AuxRecords.cpp - Colour aux and HiZ records --------===//
#include "hw/blit/surface/AuxRecords.h"

#include "core/context/Settings.h"
#include "hw/GpuResource.h"
#include "hw/HardwareFormatTable.h"
#include "hw/SurfaceStates.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstring>
#include <new>

namespace qa {
namespace {

using F = SurfaceField;

bool sameColor(const float a[4], const float b[4]) {
  for (uint32_t c = 0; c < 4; ++c)
    if (!(a[c] == b[c]))
      return false;
  return true;
}

// Only a record shared through a texture of the list-keeping target qualifies; a lone surface's
// record has no texture and so never keeps a list. setClearColor and removeSurface both branch on
// this, so they agree on which records fill the list and which empty it.
bool keepsUserList(const ColorAuxRecord& record) {
  return record.texture && record.texture->targetIndex == kClearColorUserListTarget;
}

/// Tiling classes whose single-sampled surfaces may take a colour aux,
/// each with the bit of OGL_disableNonMsaaColorFastClear that turns it off.
struct FastClearTiling {
  uint32_t tilingClass;
  int32_t disableBit;
};
constexpr FastClearTiling kFastClearTilings[] = {{0, 1}, {1, 2}};

// The tests run from cheap to costly: tiling class, then bits per pixel, then the format table. A
// tiling class without a row in kFastClearTilings leaves tilingAllowed false. Without a texture or
// an internal-format record there is no format to look up, and tiling and pixel size alone decide.
bool singleSampleEligible(const AuxTextureFields* texture, const HvqResourceInfo& info) {
  const uint32_t tiling = getTilingMode(info);
  bool tilingAllowed = false;
  for (const FastClearTiling& row : kFastClearTilings)
    if (row.tilingClass == tiling)
      tilingAllowed = (settings().OGL_disableNonMsaaColorFastClear & row.disableBit) == 0;
  if (!tilingAllowed)
    return false;
  const int32_t bits = getBitsPerPixel(info);
  if (bits != 32 && bits != 64 && bits != 128)
    return false;
  if (!texture || !texture->internalFormat)
    return true;
  HardwareFormatEntry entry;
  return lookupHardwareFormat(texture->internalFormat->primaryFormat, entry) && entry.compressible;
}

// The increment can be relaxed because it orders no other memory; the release side uses acq_rel,
// so the thread that frees the record sees what earlier holders wrote. The surface's previous
// colorAux pointer is overwritten without being released here.
void storeWithReference(ColorAuxRecord* record, RenderSurfaceFields& surface) {
  record->references.fetch_add(1, std::memory_order_relaxed);
  surface.colorAux = record;
}

const HvqResourceInfo* auxInfoOf(const GpuResource* allocation) { return resourceInfoOf(allocation); }

/// Pitch in tiles minus one, a pitch of 0 tiles counted as 1.
uint32_t pitchInTilesMinusOne(const HvqResourceInfo& info) {
  // The field holds the pitch less one, so 8 tiles give 7. A pitch of 0 is raised to 1 first,
  // since 0 - 1 would wrap to 0xFFFFFFFF.
  const uint32_t tiles = getPitchInTiles(info);
  return (tiles == 0 ? 1 : tiles) - 1;
}

void clearColorAuxFields(SurfaceState& state) {
  state.set(F::AuxMode, 0);
  state.setAuxBaseAddress(0);
  state.set(F::AuxPitchMinusOne, 0);
  state.set(F::AuxQPitch, 0);
  // Dwords 12 to 15 hold the four clear colour components, 16 bytes in all.
  std::memset(&state.dwords[12], 0, 4 * sizeof(uint32_t));
}

void clearHizSamplingFields(SurfaceState& state) {
  state.set(F::AuxMode, 0);
  state.set(F::AuxSamplingBit, 0);
  state.setAuxBaseAddress(0);
  // Only dword 12 is cleared, because a depth surface keeps its single clear depth there; the
  // colour variant clears four dwords.
  state.dwords[12] = 0;
  state.set(F::AuxPitchMinusOne, 0);
  state.set(F::AuxQPitch, 0);
}

/// The HiZ-sampled depth formats and the setting that gives each one's
/// least main allocation in KiB (-1: never).
struct HizSamplingFormat {
  uint32_t format;
  int32_t SettingsValues::*minimumKiB;
};
constexpr HizSamplingFormat kHizSamplingFormats[] = {
    {217, &SettingsValues::OGL_enableHizSamplingDepthResMinSizeD24},
    {266, &SettingsValues::OGL_enableHizSamplingDepthResMinSizeD16},
    {216, &SettingsValues::OGL_enableHizSamplingDepthResMinSizeD32F},
};

// The record's pointers are tested first, so setHizSamplingAux may dereference the HiZ resource
// info once this returns true. On the surface type, the mask 0x5 passes types 1 and 3 and refuses
// 0 and 2.
bool hizSamplingAllowed(const HizRecord* record, uint64_t mainSize, ProductFamily family, const SurfaceState& state) {
  return record && record->allocation && auxInfoOf(record->allocation) && family != PRODUCT_HESTORA &&
         hizSamplingSizeAllowed(state.format(), mainSize) && state.get(F::SampleCountCode) == 0 &&
         (state.get(F::SurfaceType) & 0x5) != 0 && state.get(F::XOffsetDiv4) == 0 &&
         state.get(F::YOffsetDiv4) == 0;
}

} // namespace

bool hizSamplingSizeAllowed(uint32_t format, uint64_t mainSize) {
  for (const HizSamplingFormat& row : kHizSamplingFormats) {
    if (row.format != format)
      continue;
    const int32_t minimum = settings().*row.minimumKiB;
    // The product is formed in 64 bits, so a minimum of 4194304 KiB gives 4 GiB instead of
    // wrapping to 0. A minimum of 64 admits allocations from 65536 bytes up.
    return minimum != -1 && mainSize >= uint64_t(int64_t(minimum)) * 1024;
  }
  return false;
}

uint32_t ColorAuxRecord::setClearColor(const float rgba[4], const RenderSurfaceFields* surface) {
  if (keepsUserList(*this)) {
    // An invalid stored colour protects no cleared blocks, so any new colour may replace it. A
    // valid one must match in each component, or 0 is returned before anything changes.
    if (!clearColorInvalid() && !sameColor(clearColor, rgba))
      return 0;
    if (!hasUser(surface)) {
      // The user entry is allocated before the colour is stored, so a failed allocation leaves
      // both the colour and the list as they were. The new entry goes to the head of the list.
      ColorAuxUser* user = new (std::nothrow) ColorAuxUser{users, surface};
      if (!user)
        return 0;
      users = user;
    }
  }
  std::memcpy(clearColor, rgba, sizeof(clearColor));
  flags &= uint8_t(~kColorAuxClearColorInvalid);
  return 1;
}

bool ColorAuxRecord::hasUser(const RenderSurfaceFields* surface) const {
  for (const ColorAuxUser* user = users; user; user = user->next)
    if (user->surface == surface)
      return true;
  return false;
}

void ColorAuxRecord::removeSurface(const RenderSurfaceFields* surface) {
  if (keepsUserList(*this)) {
    // The walk holds the address of the link rather than of the entry, so removing the head needs
    // no special case. After a removal the link stays put, because it already points at the next
    // entry.
    for (ColorAuxUser** link = &users; *link;) {
      ColorAuxUser* user = *link;
      if (user->surface == surface) {
        *link = user->next;
        delete user;
      } else {
        link = &user->next;
      }
    }
    // The colour stays valid while another surface still uses it; only an emptied list falls
    // through to the invalid mark.
    if (users)
      return;
  }
  flags |= kColorAuxClearColorInvalid;
}

uint32_t attachColorAuxRecord(AuxTextureFields* texture, const void* owner, const HvqResourceInfo& info,
                              RenderSurfaceFields& surface) {
  const bool multisampled = getNumSamples(info) > 1;
  // Sample count picks the rule: multisampled resources depend on one setting alone,
  // single-sampled ones on singleSampleEligible. Refusal comes before any allocation or store, so
  // the surface is untouched.
  if (multisampled ? settings().OGL_disableMsaaCompression != 0 : !singleSampleEligible(texture, info))
    return 1;
  if (texture && texture->colorAux) {
    storeWithReference(texture->colorAux, surface);
    return 0;
  }
  ColorAuxRecord* record = new (std::nothrow) ColorAuxRecord;
  if (!record)
    return 2;
  record->flags = uint8_t((multisampled ? kColorAuxMultisampleControl : kColorAuxSingleSample) |
                          kColorAuxClearColorInvalid);
  if (texture) {
    record->texture = texture;
    texture->colorAux = record;
    // This reference belongs to the texture, and storeWithReference adds the surface's own, giving
    // 2. A record without a texture starts at 0 and ends at 1.
    record->references.store(1, std::memory_order_relaxed);
  }
  record->owner = owner;
  storeWithReference(record, surface);
  return 0;
}

void releaseColorAuxRecord(ColorAuxRecord* record, KernelPort* commands) {
  // fetch_sub returns the count before the decrement, so 1 marks the last holder. The others
  // return without touching the record again, as it may be freed at any moment.
  if (!record || record->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return;
  // The texture's link is cleared before the record is deleted, or a later attachColorAuxRecord
  // would pick up a dangling pointer.
  if (record->texture)
    record->texture->colorAux = nullptr;
  while (ColorAuxUser* user = record->users) {
    record->users = user->next;
    delete user;
  }
  if (record->auxAllocation)
    record->auxAllocation->dispose(commands, record->auxAllocation);
  delete record;
}

void setSurfaceStateAuxFromAllocation(const ColorAuxRecord* record, SurfaceState& state) {
  const HvqResourceInfo* aux = record ? auxInfoOf(record->auxAllocation) : nullptr;
  if (!aux) {
    clearColorAuxFields(state);
    return;
  }
  state.setAuxBaseAddress(0);
  state.set(F::AuxMode, 1);
  state.set(F::AuxPitchMinusOne, pitchInTilesMinusOne(*aux));
  FastClearValue clear{};
  std::memcpy(clear.color, record->clearColor, sizeof(clear.color));
  state.setClearColor(clear, false, kClearColorAsGiven);
  // The field counts in units of 4, so an array pitch of 256 is stored as 64.
  state.set(F::AuxQPitch, getArrayPitch(*aux) / 4);
}

void updateStorageStateAuxTemplate(const ColorAuxRecord* record, RenderSurfaceFields& surface) {
  if (surface.storage)
    setSurfaceStateAuxFromAllocation(record, surface.storage->preparedStates[0]);
}

// A surface counts as held when it is resolve-tracked and has a resolve pending or forced; its
// fast-cleared blocks still stand for the stored depth. If 1.0 is stored and 0.5 is asked for, a
// held texture surface gets false, while one not held stores 0.5 and gets true.
bool HizRecord::acceptClearDepth(bool refuseChange, const RenderSurfaceFields& surface, double depth) {
  const bool held = isResolveTracked(surface) && (settings().OGL_forceResolve != 0 || surface.pendingResolve);
  const bool equal = depth == clearDepth;
  switch (clearDepthState) {
  case kHizNoClearDepth:
    clearDepth = depth;
    clearDepthState = surface.subresource ? kHizClearDepthOfTexture : kHizClearDepthOfRenderbuffer;
    return true;
  case kHizClearDepthOfTexture:
    if (held)
      return equal;
    clearDepth = depth;
    return true;
  case kHizClearDepthOfRenderbuffer:
    // A held renderbuffer record falls through to the store only when the depth differs and
    // refuseChange is false. With an equal depth this returns true, with a refused change false.
    if (held && (equal || refuseChange))
      return equal;
    clearDepth = depth;
    return true;
  default:
    return false;
  }
}

void setHizSamplingAux(const HizRecord* record, uint64_t mainSize, ProductFamily family, SurfaceState& state) {
  if (!hizSamplingAllowed(record, mainSize, family, state)) {
    clearHizSamplingFields(state);
    return;
  }
  const HvqResourceInfo& hiz = *auxInfoOf(record->allocation);
  state.set(F::AuxSamplingBit, 1);
  state.set(F::AuxMode, 3);
  // The stored double is narrowed to float and its bits are copied into the dword unconverted, so
  // 1.0 is written as 0x3F800000.
  const float depth = float(record->clearDepth);
  std::memcpy(&state.dwords[12], &depth, sizeof(depth));
  state.set(F::AuxPitchMinusOne, pitchInTilesMinusOne(hiz));
  state.set(F::AuxQPitch, getArrayPitch(hiz) / 4);
}

void alignDepthClearRect(uint32_t, uint32_t, const ClearRect& in, ClearRect& out) { out = in; }

bool depthClearRectRefused(const ClearRect& rect) {
  // An x range of -8 to 0 is not empty, yet it is refused because its right edge is 0.
  return rect.x0 >= rect.x1 || rect.y0 >= rect.y1 || rect.x1 == 0 || rect.y1 == 0;
}

} // namespace qa
