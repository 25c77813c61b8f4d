//===- device/ForcewakeDomains.cpp - Power domains of register offsets ----===//
//
// Which forcewake domain a register access needs, per product family. Each
// family's rule is data: writes that need no wake, then offset ranges
// (inclusive) of which the first match wins, then a default.
//
//===----------------------------------------------------------------------===//

#include "device/detail/Forcewake.h"

#include <cstddef>

namespace qa {

namespace {

constexpr int32_t OpWrite = RegisterWrite;
constexpr uint32_t LastOffset = 0xFFFFFFFF;

struct DomainRange {
  uint32_t First;
  uint32_t Last;
  int32_t Domain;
};

struct DomainRule {
  /// Every write needs no wake.
  bool WritesNeedNoWake;
  /// Writes to these registers need no wake.
  const uint32_t *WakelessWrites;
  size_t NumWakelessWrites;
  /// Further registers whose writes need no wake.
  const uint32_t *MoreWakelessWrites;
  size_t NumMoreWakelessWrites;
  const DomainRange *Ranges;
  size_t NumRanges;
  int32_t Default;
};

template <typename T, size_t N> constexpr size_t countOf(const T (&)[N]) { return N; }

/// Writes that need no wake on MIRRANT and on the three-register families.
constexpr uint32_t WakelessWrites[] = {
    0x2030,  0x2230,  0xA008,  0xA00C,  0xA188,  0x12030, 0x12230, 0x1A030,
    0x1A230, 0x1C030, 0x1C230, 0x22030, 0x22230, 0x31034, 0x320F8,
};
constexpr uint32_t Orv9WakelessWrites[] = {0xA23C, 0xA240};

constexpr DomainRange TmbRanges[] = {{0x1, 0x3FFFF, 2}};

constexpr DomainRange SlqRanges[] = {
    {0x2000, 0x3FFF, 2},   {0x5000, 0x7FFF, 2},   {0xB000, 0x11FFF, 2},  {0x2E000, 0x2FFFF, 2},
    {0x12000, 0x13FFF, 1}, {0x22000, 0x23FFF, 1}, {0x30000, 0x3FFFF, 1},
};

constexpr DomainRange MrnRanges[] = {{0x40000, LastOffset, 0}};

constexpr DomainRange PvnRanges[] = {
    {0x2000, 0x3FFF, 2},   {0x5000, 0x7FFF, 2},   {0x8300, 0x84FF, 2},   {0xB000, 0xB47F, 2},
    {0xE000, 0xE7FF, 2},   {0x8800, 0x88FF, 1},   {0xD000, 0xD7FF, 1},   {0x12000, 0x13FFF, 1},
    {0x1A000, 0x1BFFF, 1}, {0x1E800, 0x1E9FF, 1}, {0x30000, 0x37FFF, 1}, {0x4000, 0x4FFF, -1},
    {0x8000, 0x82FF, -1},  {0x8500, 0x85FF, -1},  {0x9000, 0xAFFF, -1},  {0xF000, 0xFFFF, -1},
};

constexpr DomainRange Orv9Ranges[] = {
    {0xB00, 0x1FFF, 0},    {0x40000, LastOffset, 0}, {0x9400, 0x97FF, -2},  {0x2000, 0x3FFF, 2},
    {0x5200, 0x7FFF, 2},   {0x8140, 0x815F, 2},      {0x8300, 0x84FF, 2},   {0x8C00, 0x8CFF, 2},
    {0xB000, 0xB47F, 2},   {0xE000, 0xE8FF, 2},      {0x24400, 0x247FF, 2}, {0x8130, 0x813F, 1},
    {0x8800, 0x89FF, 1},   {0xD000, 0xD7FF, 1},      {0x12000, 0x13FFF, 1}, {0x1A000, 0x1E9FF, 1},
    {0x30000, 0x3FFFF, 1},
};

constexpr DomainRule TmbRule = {true, nullptr, 0, nullptr, 0, TmbRanges, countOf(TmbRanges), 0};
constexpr DomainRule SlqRule = {true, nullptr, 0, nullptr, 0, SlqRanges, countOf(SlqRanges), 0};
constexpr DomainRule MrnRule = {false, WakelessWrites, countOf(WakelessWrites), nullptr, 0,
                                MrnRanges, countOf(MrnRanges), 2};
constexpr DomainRule PvnRule = {false, nullptr, 0, nullptr, 0, PvnRanges, countOf(PvnRanges), 0};
constexpr DomainRule Orv9Rule = {false, WakelessWrites, countOf(WakelessWrites), Orv9WakelessWrites,
                                 countOf(Orv9WakelessWrites), Orv9Ranges, countOf(Orv9Ranges), 3};

bool contains(const uint32_t *List, size_t Count, uint32_t Offset) {
  for (size_t I = 0; I < Count; ++I)
    if (List[I] == Offset)
      return true;
  return false;
}

// The ranges that answer 0 above the wakeless writes (MIRRANT above
// 0x3FFFF, the three-register families' 0xB00-0x1FFF and above 0x3FFFF) hold
// none of those registers, so testing the writes first answers alike.
int32_t domainOf(const DomainRule &Rule, int32_t Op, uint32_t Offset) {
  if (Op == OpWrite &&
      (Rule.WritesNeedNoWake || contains(Rule.WakelessWrites, Rule.NumWakelessWrites, Offset) ||
       contains(Rule.MoreWakelessWrites, Rule.NumMoreWakelessWrites, Offset)))
    return 0;
  for (size_t I = 0; I < Rule.NumRanges; ++I)
    if (Offset >= Rule.Ranges[I].First && Offset <= Rule.Ranges[I].Last)
      return Rule.Ranges[I].Domain;
  return Rule.Default;
}

} // namespace

int32_t forcewakeDomainOfTmb(int32_t Op, uint32_t Offset) { return domainOf(TmbRule, Op, Offset); }
int32_t forcewakeDomainOfSlq(int32_t Op, uint32_t Offset) { return domainOf(SlqRule, Op, Offset); }
int32_t forcewakeDomainOfMrn(int32_t Op, uint32_t Offset) { return domainOf(MrnRule, Op, Offset); }
int32_t forcewakeDomainOfPvn(int32_t Op, uint32_t Offset) { return domainOf(PvnRule, Op, Offset); }
int32_t forcewakeDomainOfOrv9(int32_t Op, uint32_t Offset) { return domainOf(Orv9Rule, Op, Offset); }

uint32_t forcewakeDomainMask(int32_t Domain) {
  switch (Domain) {
  case -2: return 6;
  case -1: return 14;
  case 1: return 2;
  case 2: return 4;
  case 3: return 8;
  default: return 0;
  }
}

uint32_t windowDomainCode(int32_t Domain) {
  switch (Domain) {
  case 1: return 2;
  case 2: return 1;
  case 3: return 0;
  default: return 3;
  }
}

} // namespace qa
