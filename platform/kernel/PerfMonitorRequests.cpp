//===- platform/kernel/PerfMonitorRequests.cpp - The perf-monitor request -===//
//
// The kernel's perf-monitor request as the metrics side drives it: every
// request is recorded as sent (in qa_sim_ioctl, so refused ones are too),
// the pin answers the object's GPU address, and the aperture query answers
// the total aperture size.
//
//===----------------------------------------------------------------------===//

#include "platform/kernel/DeviceState.h"

#include <cstring>

namespace qa::sim {

namespace {

constexpr uint32_t FirstCommand = 8;
constexpr uint32_t LastCommand = 17;
constexpr uint32_t PinCommand = 16;
constexpr uint32_t UnpinCommand = 17;
constexpr size_t HandleAt = 8;
constexpr size_t PinOffsetAt = 24;

uint32_t wordAt(const uint8_t *Record, size_t At) {
  uint32_t Word;
  std::memcpy(&Word, Record + At, sizeof(Word));
  return Word;
}

int pin(OpenFile &File, uint8_t *Record) {
  auto It = File.Handles.find(wordAt(Record, HandleAt));
  if (It == File.Handles.end())
    return ENOENT;
  const uint64_t Address = It->second->GpuAddress;
  std::memcpy(Record + PinOffsetAt, &Address, sizeof(Address));
  return 0;
}

int unpin(OpenFile &File, const uint8_t *Record) {
  return File.Handles.count(wordAt(Record, HandleAt)) ? 0 : ENOENT;
}

int answerCommand(OpenFile &File, uint8_t *Record) {
  const uint32_t Command = wordAt(Record, 0);
  if (Command < FirstCommand || Command > LastCommand)
    return EINVAL;
  if (Command == PinCommand)
    return pin(File, Record);
  if (Command == UnpinCommand)
    return unpin(File, Record);
  return 0;
}

} // namespace

bool answerPerfMonRequest(Device &D, OpenFile &File, unsigned long Request, void *Arg, int &Error) {
  if (Request == SimulatedKernel::PerfMonRequest) {
    Error = answerCommand(File, static_cast<uint8_t *>(Arg));
    return true;
  }
  if (Request == SimulatedKernel::ApertureQueryRequest) {
    std::memcpy(Arg, &D.ApertureTotal, sizeof(D.ApertureTotal));
    Error = 0;
    return true;
  }
  return false;
}

void SimulatedKernel::setApertureTotal(uint64_t Bytes) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  D.ApertureTotal = Bytes;
}

std::vector<PerfMonCall> SimulatedKernel::perfMonCalls() const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  return D.PerfMonCalls;
}

} // namespace qa::sim
