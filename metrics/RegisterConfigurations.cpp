//===- metrics/RegisterConfigurations.cpp - Perf-monitor register lists ---===//

#include "metrics/RegisterConfigurations.h"

#include "metrics/BuiltInConfigurations.h"
#include "metrics/MetricsDevice.h"
#include "metrics/MetricsLog.h"
#include "metrics/PerfMonitor.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace qa {

namespace {

// Builds, validates and loads lists of register writes, each made of an OA part and a
// general-purpose part with its own id. Built-in lists are chosen by platform and id; dynamic ones
// come from process-wide lists that the setters replace under a new id. buildPmRegsCfg refills a
// caller's record only when its ids differ from the wanted ones, and LoadPmRegs sends only the
// parts whose ids differ from those loaded on the device. The lists and the scratch record are
// shared by all devices and take no lock here, so callers must keep calls from overlapping.
struct RegisterRange {
  uint32_t first;
  uint32_t last;
};

bool inRanges(uint32_t Offset, std::initializer_list<RegisterRange> Ranges) {
  for (const RegisterRange &R : Ranges)
    if (Offset >= R.first && Offset <= R.last)
      return true;
  return false;
}

// Platforms 8 and 15 lie inside the 5 to 16 range but not in this group, so isAllowedPmReg grants
// them the general-purpose range only.
bool inOaGroup(MetricsPlatform Platform) {
  switch (Platform) {
  case 6: case 7: case 9: case 10: case 11: case 12: case 13: case 14: case 16:
    return true;
  default:
    return false;
  }
}

constexpr RegisterRange GeneralPurposeRange = {0x9150, 0x91C8};

struct Pair {
  uint32_t offset;
  uint32_t value;
};

/// The process-wide dynamic configuration and read-register list.
struct DynamicList {
  Pair pairs[PmMaxEntries];
  uint32_t count;
  uint32_t id;
};
// Separate ids let one part be replaced while the other still counts as loaded.
DynamicList DynamicOa;
DynamicList DynamicGp;

struct ReadRegsCfg {
  uint32_t offsets[PmMaxReadRegs];
  uint32_t widths[PmMaxReadRegs];
  uint32_t count;
  uint32_t dwords;
  uint32_t id;
};
ReadRegsCfg ReadRegs;

/// The prologue and epilogue records validation compares against.
PmRegsCfg Scratch;

// The class is stored in each entry and compared during validation. On platform 7 the prologue's
// 0x2360 gets class 0 and its 0x2B04 gets class 3.
uint32_t regClassOf(MetricsPlatform Platform, uint32_t Offset) {
  if (!inOaGroup(Platform))
    return 0;
  if (inRanges(Offset, {{0x2710, 0x2B20}}))
    return 3;
  if (inRanges(Offset, {{0x9800, 0x9EC0}, {0x25100, 0x2FF90}, {0xD0C, 0xD2C}, GeneralPurposeRange}))
    return 2;
  if (Platform == 9 && inRanges(Offset, {{0x182300, 0x1823A4}}))
    return 2;
  return 0;
}

// Pairs for these registers are dropped from built-in and dynamic lists, leaving their values to
// the prologue and epilogue. 0x2B04 is not among them, so a listed value for it is kept and
// follows the prologue's.
bool isControlRegister(MetricsPlatform Platform, uint32_t Offset) {
  if (inOaGroup(Platform)) {
    for (uint32_t Control : {0x2360u, 0x2364u, 0x2B00u, 0x2B08u, 0x2B0Cu, 0x2B10u, 0x2B14u})
      if (Offset == Control)
        return true;
    return false;
  }
  if (Platform == 5)
    for (uint32_t Control : {0x2360u, 0x2364u, 0x2368u, 0x23B0u})
      if (Offset == Control)
        return true;
  return false;
}

// Prologue and epilogue pass SkipControl false because they write control registers themselves. An
// entry beyond PmMaxEntries is dropped silently, so a list must leave room for the epilogue.
void appendPmReg(MetricsPlatform Platform, PmRegsCfg &Record, uint32_t Offset, uint32_t Value, bool SkipControl) {
  if ((SkipControl && isControlRegister(Platform, Offset)) || Record.oaCount >= PmMaxEntries)
    return;
  Record.oaRegs[Record.oaCount++] = PmRegEntry{Offset, Value, 0, 0, regClassOf(Platform, Offset)};
}

// The prologue's write of 0x2360 and the epilogue's final one enclose the configuration: 0 then 1
// on the OA group, 0x17 then 0x15 on platform 5. Validation expects these exact entries in this
// order.
void appendPrologue(MetricsPlatform Platform, PmRegsCfg &Record) {
  switch (Platform) {
  case 7: case 10: case 11: case 12: case 13: case 14: case 16:
    appendPmReg(Platform, Record, 0x2360, 0, false);
    appendPmReg(Platform, Record, 0x2B04, 0x00600060, false);
    return;
  case 6: case 9:
    appendPmReg(Platform, Record, 0x2360, 0, false);
    return;
  case 5:
    appendPmReg(Platform, Record, 0x2360, 0x17, false);
    return;
  default:
    return;
  }
}

void appendEpilogue(MetricsPlatform Platform, PmRegsCfg &Record) {
  if (Platform == 5) {
    appendPmReg(Platform, Record, 0x2360, 0x15, false);
    return;
  }
  if (!inOaGroup(Platform))
    return;
  appendPmReg(Platform, Record, 0x2364, 0, false);
  appendPmReg(Platform, Record, 0x2360, 1, false);
}

void refreshReadRegs(PmRegsCfg &Record) {
  // An empty list is represented by id 0, whatever id the list itself has reached.
  const uint32_t Wanted = ReadRegs.count ? ReadRegs.id : 0;
  if (Record.readRegsId == Wanted)
    return;
  Record.readRegCount = ReadRegs.count;
  Record.readRegDwords = ReadRegs.dwords;
  Record.readRegsId = Wanted;
  // The old entries stay in the record, but the count of 0 already hides them.
  if (Wanted == 0)
    return;
  for (uint32_t I = 0; I < PmMaxReadRegs; ++I)
    Record.readRegs[I] = PmReadReg{ReadRegs.offsets[I], 0, 0, ReadRegs.widths[I], 0};
}

/// The built-in configurations a platform has.
bool hasBuiltIn(MetricsPlatform Platform, uint32_t Id) {
  if (Platform == 5)
    return Id >= 1 && Id <= 3;
  // Platform 9 has only id 3; the rest of the group has 1 to 3.
  if (Id == 3)
    return inOaGroup(Platform);
  return (Id == 1 || Id == 2) && inOaGroup(Platform) && Platform != 9;
}

// Expands each run into single writes. A run at 0x9800 with stride 4, value 5, step 2 and count 3
// yields (0x9800, 5), (0x9804, 7) and (0x9808, 9).
template <typename AppendFn> void forEachRunPair(PmRegRuns Runs, AppendFn Append) {
  for (size_t R = 0; R < Runs.count; ++R) {
    const PmRegRun &Run = Runs.runs[R];
    for (uint32_t I = 0; I < Run.count; ++I)
      Append(Run.offset + I * Run.stride, Run.value + I * Run.step);
  }
}

bool entriesEqual(const PmRegEntry &A, const PmRegEntry &B) {
  return A.offset == B.offset && A.value == B.value && A.regClass == B.regClass;
}

bool isAllowedOaEntry(MetricsPlatform Platform, const PmRegEntry &Entry) {
  bool GeneralPurpose = false;
  return isAllowedPmReg(Platform, Entry.offset, GeneralPurpose) && !GeneralPurpose;
}

// Accepts a record only if it starts with the platform's prologue, ends with its epilogue and has
// allowed OA registers between. On platform 7 with 10 entries, 0 to 1 and 8 to 9 must match
// exactly, and 2 to 7 are checked against the allowed ranges.
bool validOaPart(MetricsPlatform Platform, const PmRegsCfg &Record) {
  if (Record.oaCount < 1 || Record.oaCount > PmMaxEntries)
    return false;
  Scratch.oaCount = 0;
  appendPrologue(Platform, Scratch);
  const uint32_t Prologue = Scratch.oaCount;
  for (uint32_t I = 0; I < Prologue; ++I)
    if (I >= Record.oaCount || !entriesEqual(Record.oaRegs[I], Scratch.oaRegs[I]))
      return false;
  Scratch.oaCount = 0;
  appendEpilogue(Platform, Scratch);
  const uint32_t Epilogue = Scratch.oaCount;
  // Keeps prologue and epilogue from overlapping, and the subtraction below from wrapping.
  if (Record.oaCount < Prologue + Epilogue)
    return false;
  const uint32_t EpilogueStart = Record.oaCount - Epilogue;
  for (uint32_t I = 0; I < Epilogue; ++I)
    if (!entriesEqual(Record.oaRegs[EpilogueStart + I], Scratch.oaRegs[I]))
      return false;
  for (uint32_t I = Prologue; I < EpilogueStart; ++I)
    if (!isAllowedOaEntry(Platform, Record.oaRegs[I]))
      return false;
  return true;
}

// An empty part passes, since a configuration need not have general-purpose registers.
bool validGeneralPurposePart(MetricsPlatform Platform, const PmRegsCfg &Record) {
  if (Record.gpCount > PmMaxEntries)
    return false;
  for (uint32_t I = 0; I < Record.gpCount; ++I) {
    bool GeneralPurpose = false;
    if (!isAllowedPmReg(Platform, Record.gpRegs[I].offset, GeneralPurpose) || !GeneralPurpose)
      return false;
  }
  return true;
}

void emptyDynamicLists() {
  DynamicOa.count = 0;
  // Ids advance instead of restarting, so a record built from the old list does not match the next
  // one.
  DynamicOa.id = bumpConfigId(DynamicOa.id);
  DynamicGp.count = 0;
  DynamicGp.id = bumpConfigId(DynamicGp.id);
  ReadRegs.count = 0;
  ReadRegs.dwords = 0;
  ReadRegs.id = bumpConfigId(ReadRegs.id);
}

/// A part's (offset, value) pairs in a new array; null when the part is
/// not sent. False when the allocation fails.
bool copyPart(const PmRegEntry *Entries, uint32_t Count, bool Send, uint32_t *&Pairs) {
  Pairs = nullptr;
  if (!Send || Count == 0)
    return true;
  // The array interleaves offset and value, and the caller frees it.
  Pairs = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * 2 * Count));
  if (!Pairs)
    return false;
  for (uint32_t I = 0; I < Count; ++I) {
    Pairs[2 * I] = Entries[I].offset;
    Pairs[2 * I + 1] = Entries[I].value;
  }
  return true;
}

} // namespace

// Dynamic ids run from 256 to 0xFFFF and then wrap to 256, which leaves 0 for no configuration and
// keeps them apart from the built-in ids.
uint32_t bumpConfigId(uint32_t Id) { return Id == 0 || Id == 0xFFFF ? 256 : Id + 1; }

bool isAllowedPmReg(MetricsPlatform Platform, uint32_t Offset, bool &GeneralPurpose) {
  GeneralPurpose = false;
  if (Offset % 4 != 0)
    return false;
  // Tested before the platform, so this range is allowed on every platform.
  if (inRanges(Offset, {GeneralPurposeRange})) {
    GeneralPurpose = true;
    return true;
  }
  if (Platform < 5 || Platform > 16)
    return false;
  if (inOaGroup(Platform)) {
    if (inRanges(Offset, {{0x2360, 0x23B0}, {0x2710, 0x2B20}, {0x9800, 0x9EC0}, {0x25100, 0x2FF90}, {0xD0C, 0xD2C}}))
      return true;
    for (uint32_t Single : {0xE180u, 0xE458u, 0xE45Cu, 0xE558u, 0xE55Cu, 0xE658u, 0xE65Cu, 0xE758u})
      if (Offset == Single)
        return true;
    return Platform == 9 && inRanges(Offset, {{0x182300, 0x1823A4}});
  }
  if (Platform == 5)
    return inRanges(Offset, {{0x2360, 0x23B0}, {0x2710, 0x28F0}, {0x9800, 0x9EC0}, {0x25100, 0x2FF90}, {0xE180, 0xE180}});
  return false;
}

int buildPmRegsCfg(MetricsPlatform Platform, uint32_t Id, PmRegsCfg &Record) {
  // Id 0 asks for the dynamic lists, and an empty one is wanted as 0.
  const uint32_t WantedOa = Id ? Id : (DynamicOa.count ? DynamicOa.id : 0);
  const uint32_t WantedGp = Id ? Id : (DynamicGp.count ? DynamicGp.id : 0);
  // Read registers have their own id and must be refreshed before the early return below, which
  // looks only at the other two.
  refreshReadRegs(Record);
  if (Record.oaConfigId == WantedOa && Record.gpConfigId == WantedGp)
    return 1;
  if (Id != 0 && !hasBuiltIn(Platform, Id)) {
    Record.oaConfigId = 0;
    Record.oaCount = 0;
    Record.gpConfigId = 0;
    Record.gpCount = 0;
    return 0;
  }
  Record.oaCount = 0;
  appendPrologue(Platform, Record);
  auto AppendOa = [&](uint32_t Offset, uint32_t Value) { appendPmReg(Platform, Record, Offset, Value, true); };
  if (Id == 0)
    for (uint32_t I = 0; I < DynamicOa.count; ++I)
      AppendOa(DynamicOa.pairs[I].offset, DynamicOa.pairs[I].value);
  else
    forEachRunPair(builtInOaRuns(Id, Platform == 5), AppendOa);
  appendEpilogue(Platform, Record);
  // With an empty dynamic list the record still holds prologue and epilogue entries; the id of 0
  // marks the part as absent.
  Record.oaConfigId = WantedOa;

  Record.gpCount = 0;
  auto AppendGp = [&](uint32_t Offset, uint32_t Value) {
    if (Record.gpCount < PmMaxEntries)
      Record.gpRegs[Record.gpCount++] = PmRegEntry{Offset, Value, 0, 0, regClassOf(Platform, Offset)};
  };
  if (Id == 0)
    for (uint32_t I = 0; I < DynamicGp.count; ++I)
      AppendGp(DynamicGp.pairs[I].offset, DynamicGp.pairs[I].value);
  else
    forEachRunPair(builtInGeneralPurposeRuns(), AppendGp);
  // A built-in configuration gives both parts the same id, the equality MetricsDeviceLoadPmRegs
  // tests for.
  Record.gpConfigId = WantedGp;
  return 1;
}

int setDynamicPmRegs(MetricsPlatform Platform, const uint32_t *Offsets, const uint32_t *Values, uint32_t Count) {
  if (Count == 0)
    return 0;
  // A zero first offset is the request to clear all lists, whereas a Count of 0 changes nothing.
  if (Offsets[0] == 0) {
    emptyDynamicLists();
    return 0;
  }
  // Pairs are gathered here first, so a disallowed register returns 1 with the dynamic lists
  // untouched.
  static DynamicList Oa, Gp;
  Oa.count = 0;
  Gp.count = 0;
  // A zero offset ends the list early, and pairs past PmMaxPairs are ignored.
  for (uint32_t I = 0; I < Count && I < PmMaxPairs && Offsets[I] != 0; ++I) {
    bool GeneralPurpose = false;
    if (!isAllowedPmReg(Platform, Offsets[I], GeneralPurpose))
      return 1;
    DynamicList &List = GeneralPurpose ? Gp : Oa;
    List.pairs[List.count++] = Pair{Offsets[I], Values[I]};
  }
  // Only a part that received pairs is replaced. A call with OA registers alone leaves the earlier
  // general-purpose list and its id in force.
  if (Gp.count) {
    std::memcpy(DynamicGp.pairs, Gp.pairs, sizeof(Pair) * Gp.count);
    DynamicGp.count = Gp.count;
    DynamicGp.id = bumpConfigId(DynamicGp.id);
  }
  if (Oa.count) {
    std::memcpy(DynamicOa.pairs, Oa.pairs, sizeof(Pair) * Oa.count);
    DynamicOa.count = Oa.count;
    DynamicOa.id = bumpConfigId(DynamicOa.id);
  }
  return 0;
}

int setReadRegs(const uint32_t *Offsets, const uint32_t *Widths, uint32_t &Id) {
  // Widths come from the application; a register is read as at most two
  // dwords, and the result arithmetic masks by the width, which a width of
  // 0 leaves nothing to mask.
  constexpr uint32_t WidestRead = 64;
  uint32_t Count = 0, Dwords = 0;
  for (; Count < PmMaxReadRegs && Offsets[Count] != 0; ++Count) {
    if (Offsets[Count] % 4 != 0 || Widths[Count] == 0 || Widths[Count] > WidestRead)
      return 7;
    // Widths of 32, 40 and 64 add 1 + 2 + 2 = 5 dwords.
    Dwords += Widths[Count] > 32 ? 2 : 1;
  }
  ReadRegs.count = Count;
  ReadRegs.dwords = Dwords;
  if (Count) {
    std::memcpy(ReadRegs.offsets, Offsets, sizeof(uint32_t) * Count);
    std::memcpy(ReadRegs.widths, Widths, sizeof(uint32_t) * Count);
    // The tails are zeroed because refreshReadRegs copies all PmMaxReadRegs entries, not just
    // Count.
    std::memset(ReadRegs.offsets + Count, 0, sizeof(uint32_t) * (PmMaxReadRegs - Count));
    std::memset(ReadRegs.widths + Count, 0, sizeof(uint32_t) * (PmMaxReadRegs - Count));
  }
  ReadRegs.id = bumpConfigId(ReadRegs.id);
  Id = Count ? ReadRegs.id : 0;
  return 0;
}

// At least one part must be present, and each part with a nonzero id must be valid.
bool validatePmRegsCfg(MetricsPlatform Platform, const PmRegsCfg &Record) {
  if (Record.oaConfigId != 0) {
    if (!validOaPart(Platform, Record))
      return false;
    if (Record.gpConfigId == 0)
      return true;
  } else if (Record.gpConfigId == 0) {
    return false;
  }
  return validGeneralPurposePart(Platform, Record);
}

int MetricsDeviceSetPmRegs(MetricsDevice *Device, uint32_t Count, const uint32_t *Words) {
  constexpr const char Name[] = "MetricsDeviceSetPmRegs";
  if (!Device) {
    logErrorInLine(Name, 5196);
    return 1;
  }
  // The values begin at the fixed index PmMaxPairs, however small Count is.
  if (setDynamicPmRegs(Device->hw.platform, Words, Words + PmMaxPairs, Count) != 0) {
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: failed to set configuration%s");
    return 1;
  }
  return 0;
}

int MetricsDeviceSetReadRegs(MetricsDevice *Device, uint32_t Count, const uint32_t *Words) {
  uint32_t Id = 0;
  // The widths begin at index PmMaxReadRegs; the list ends at its first zero offset or when that
  // many are read.
  if (setReadRegs(Words, Words + PmMaxReadRegs, Id) != 0) {
    QA_METRICS_LOG(MetricsDeviceTag, "MetricsDeviceSetReadRegs", "[%s] %s: failed to set configuration%s");
    return 1;
  }
  return 0;
}

int MetricsDeviceGetPmRegs(MetricsDevice *Device, uint32_t Id, PmRegsCfg &Record) {
  // The outcome is judged by the ids left in the record: an OA part or a read-register list is
  // enough for 0.
  buildPmRegsCfg(Device->hw.platform, Id, Record);
  if (Record.readRegsId == 0)
    Record.readRegCount = 0;
  if (Record.gpConfigId == 0)
    Record.gpCount = 0;
  if (Record.oaConfigId != 0)
    return 0;
  Record.oaCount = 0;
  if (Record.readRegsId != 0)
    return 0;
  QA_METRICS_LOG(MetricsDeviceTag, "MetricsDeviceGetPmRegs", "[%s] %s: received invalid or missing HW configuration%s");
  return 1;
}

int MetricsDeviceLoadPmRegs(MetricsDevice *Device, PmRegsCfg &Record) {
  constexpr const char Name[] = "MetricsDeviceLoadPmRegs";
  const uint32_t Oa = Record.oaConfigId, Gp = Record.gpConfigId;
  if (Gp == 0) {
    if (Oa == 0)
      return 1;
    if (Oa == Device->loadedOaConfigId && Device->loadedGpConfigId == 0)
      return 0;
  } else if (Oa == Device->loadedOaConfigId && Gp == Device->loadedGpConfigId) {
    return 0;
  }
  if (Oa == 0)
    return 0;
  if (Gp == Oa && Oa >= 1 && Oa <= 255) {
    if (buildPmRegsCfg(Device->hw.platform, Oa, Record) != 1) {
      QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: failed to get configuration%s");
      return 1;
    }
  } else if (!validatePmRegsCfg(Device->hw.platform, Record)) {
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: configuration validation failed%s");
    return 1;
  }
  if (Record.oaConfigId != 0 && Record.oaCount > 0 && !Device->block.wa.has(WaBit{108, 0}))
    Record.oaRegs[Record.oaCount - 1].value |= 1;
  const int Result = LoadPmRegs(Device, Record, true, 0);
  // Remembering the ids only after success makes the next load send the parts again if this one
  // failed.
  if (Result == 0) {
    Device->loadedOaConfigId = Record.oaConfigId;
    Device->loadedGpConfigId = Record.gpConfigId;
  }
  return Result;
}

int LoadPmRegs(MetricsDevice *Device, const PmRegsCfg &Record, bool DeviceWide, uint32_t ContextId) {
  if ((Record.oaConfigId != 0 && Record.oaCount > PmMaxPairs) || Record.gpCount > PmMaxPairs) {
    QA_METRICS_LOG(MetricsDeviceTag, "LoadPmRegs", "[%s] %s: configuration too long%s");
    return 1;
  }
  // A part whose id has become 0 also differs from a loaded one and is sent. An unchanged part
  // stays zeroed in Config.
  const bool SendOa = Record.oaConfigId != Device->loadedOaConfigId;
  const bool SendGp = Record.gpConfigId != Device->loadedGpConfigId;
  uint32_t *OaPairs = nullptr, *GpPairs = nullptr;
  if (!copyPart(Record.oaRegs, Record.oaCount, SendOa, OaPairs) ||
      !copyPart(Record.gpRegs, Record.gpCount, SendGp, GpPairs)) {
    // copyPart leaves its pointer null on failure, so only the first array can need freeing.
    std::free(OaPairs);
    return 8;
  }
  PerfMonConfig Config{};
  Config.target = DeviceWide ? 0 : perfMonTarget(ContextId);
  if (SendOa) {
    Config.oaPairs = OaPairs;
    Config.oaCount = OaPairs ? Record.oaCount : 0;
    Config.oaConfigId = Record.oaConfigId;
  }
  if (SendGp) {
    Config.gpPairs = GpPairs;
    Config.gpCount = GpPairs ? Record.gpCount : 0;
    Config.gpConfigId = Record.gpConfigId;
  }
  Config.contextId = ContextId;
  const int Fd = GetDrmFd(Device);
  // A missing descriptor takes the same path as a failed send, so both arrays are freed either
  // way.
  const int Sent = Fd < 0 ? -1 : PerfMonSetConfig(Fd, Config);
  std::free(OaPairs);
  std::free(GpPairs);
  return Sent != 0 ? 1 : 0;
}

} // namespace qa
