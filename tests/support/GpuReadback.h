//===- tests/support/GpuReadback.h - Reading what the simulated GPU drew --===//
//
// Reads a rendered surface back as RGBA floats (or raw channel words)
// through the simulated kernel's readGpuMemory and the surface's layout,
// and writes one the other way, until glReadPixels and glTexImage can do
// it through GL. A surface is named by a decoded surface state (what a
// binding table points at) or by a window buffer (its global name, the
// format the test expects and the loader's pitch).
//
// Reading fails, with the names, when any completed batch had a command,
// format or kernel piece the GPU does not implement: its pixels were not
// rendered and comparing them would only compare garbage.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_GPUREADBACK_H
#define QA_TESTS_SUPPORT_GPUREADBACK_H

#include "platform/gpu/GpuMemory.h"
#include "platform/gpu/surface/Surface.h"
#include "platform/kernel/SimulatedKernel.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qa::test {

/// The pixels of one level and layer of a surface, rows as memory holds
/// them (row 0 first).
struct SurfaceImage {
  uint32_t Width = 0, Height = 0;
  std::vector<gpu::Texel> Texels;

  const gpu::Texel &at(uint32_t X, uint32_t Row) const { return Texels[size_t(Row) * Width + X]; }
  float channel(uint32_t X, uint32_t Row, unsigned C) const { return at(X, Row).f(C); }
  /// The pixel at GL window position (X, Y) of a window buffer, whose
  /// row 0 is the window's top.
  const gpu::Texel &window(uint32_t X, uint32_t Y) const { return at(X, Height - 1 - Y); }
};

/// Every name the GPU recorded as not implemented since the kernel's last
/// reset (in batches after AfterSeqno); empty when everything it was given
/// was rendered.
inline std::vector<std::string> unrenderedWork(uint32_t AfterSeqno = 0) {
  std::vector<std::string> Names;
  for (const sim::GpuBatchResult &R : sim::simulatedKernel().gpuResults())
    for (const std::string &Name : R.Missing)
      if (R.Seqno > AfterSeqno)
        Names.push_back("batch " + std::to_string(R.Seqno) + ": " + Name);
  return Names;
}

/// The surface of a window buffer: its object's address and tiling from
/// the kernel, the format the test expects (B8G8R8A8_UNORM for an 8-bit
/// RGBA window configuration), pitch from the loader.
inline ::testing::AssertionResult windowBufferSurface(uint32_t Name, uint32_t Width, uint32_t Height,
                                                      uint32_t Pitch, uint32_t Format, gpu::Surface &Out) {
  sim::GpuObjectInfo Info;
  if (!sim::simulatedKernel().objectByName(Name, Info))
    return ::testing::AssertionFailure() << "no object has the name " << Name;
  Out = gpu::Surface();
  Out.Base = Info.GpuAddress;
  Out.Type = gpu::SurfaceType::S2D;
  Out.Tiling = Info.Tiling == 2 ? gpu::TileMode::Tall : Info.Tiling == 1 ? gpu::TileMode::Wide : gpu::TileMode::Linear;
  Out.FormatNumber = Format;
  Out.Format = gpu::findSurfaceFormat(Format);
  Out.Width = Width;
  Out.Height = Height;
  Out.Pitch = Pitch;
  if (!Out.Format)
    return ::testing::AssertionFailure() << "format " << Format << " is not known";
  return ::testing::AssertionSuccess();
}

namespace detail {

/// A host copy of the bytes of a surface's object, as GPU memory.
struct ObjectCopy {
  uint64_t Base = 0;
  std::vector<uint8_t> Bytes;
  gpu::GpuMemory Memory;
};

inline ::testing::AssertionResult copyObject(uint64_t Address, ObjectCopy &Copy) {
  sim::GpuObjectInfo Info;
  if (!sim::simulatedKernel().objectAt(Address, Info))
    return ::testing::AssertionFailure() << "no object holds address 0x" << std::hex << Address;
  Copy.Bytes.resize(Info.Size);
  sim::simulatedKernel().readGpuMemory(Info.GpuAddress, Copy.Bytes.data(), Info.Size);
  Copy.Memory = gpu::GpuMemory({{Info.GpuAddress, Info.Size, Copy.Bytes.data()}});
  Copy.Base = Info.GpuAddress;
  return ::testing::AssertionSuccess();
}

} // namespace detail

/// The surface the newest submitted draw bound at fragment binding-table
/// entry Index (16 + unit for textures, 48 + i for render targets), as the
/// batch's edit command and its surface-state heap give it.
inline ::testing::AssertionResult fragmentTableSurface(uint32_t Index, gpu::Surface &Out) {
  constexpr uint64_t SurfaceBaseByte = 16; // dword 4 of the batch's first command
  const std::vector<sim::SubmittedBatch> Batches = sim::simulatedKernel().submittedBatches();
  for (size_t B = Batches.size(); B-- > 0;) {
    const sim::SubmittedRelocation *Base = relocationAt(Batches[B], SurfaceBaseByte);
    if (!Base)
      continue;
    uint32_t Offset = 0;
    for (const DecodedCommand &C : decodeBatch(Batches[B].Dwords).Commands)
      if (std::string(C.name()) == "BINDING_TABLE_EDIT_PS")
        for (uint32_t I = 2; I < C.Dwords.size(); ++I)
          if ((C.dword(I) >> 16 & 0xFF) == Index)
            Offset = (C.dword(I) & 0xFFFF) * 64;
    if (!Offset)
      continue;
    uint32_t State[16];
    if (!sim::simulatedKernel().readGpuMemory(Base->TargetAddress + Offset, State, sizeof State))
      return ::testing::AssertionFailure() << "the surface state is unreachable";
    Out = gpu::decodeSurfaceState(State);
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no batch binds fragment entry " << Index;
}

/// Reads level \p Level, layer \p Layer of \p S; fails when the GPU left
/// work unrendered (in batches after AfterSeqno) or the surface is
/// unreachable.
inline ::testing::AssertionResult readSurface(const gpu::Surface &S, SurfaceImage &Out, uint32_t Level = 0,
                                              uint32_t Layer = 0, uint32_t Sample = 0, uint32_t AfterSeqno = 0) {
  const std::vector<std::string> Missing = unrenderedWork(AfterSeqno);
  if (!Missing.empty()) {
    ::testing::AssertionResult Failure = ::testing::AssertionFailure();
    Failure << "the GPU did not render:";
    for (const std::string &Name : Missing)
      Failure << " [" << Name << "]";
    return Failure;
  }
  detail::ObjectCopy Copy;
  if (::testing::AssertionResult Copied = detail::copyObject(S.Base, Copy); !Copied)
    return Copied;
  Out.Width = S.levelWidth(Level);
  Out.Height = S.levelHeight(Level);
  Out.Texels.assign(size_t(Out.Width) * Out.Height, gpu::Texel());
  for (uint32_t Y = 0; Y < Out.Height; ++Y)
    for (uint32_t X = 0; X < Out.Width; ++X)
      if (!S.read(Copy.Memory, X, Y, Layer, Level, Sample, Out.Texels[size_t(Y) * Out.Width + X]))
        return ::testing::AssertionFailure() << "texel (" << X << ", " << Y << ") lies outside the object";
  return ::testing::AssertionSuccess();
}

/// Writes \p In (row 0 first) into level \p Level, layer \p Layer of \p S.
inline ::testing::AssertionResult writeSurface(const gpu::Surface &S, const SurfaceImage &In, uint32_t Level = 0,
                                               uint32_t Layer = 0) {
  detail::ObjectCopy Copy;
  if (::testing::AssertionResult Copied = detail::copyObject(S.Base, Copy); !Copied)
    return Copied;
  for (uint32_t Y = 0; Y < In.Height; ++Y)
    for (uint32_t X = 0; X < In.Width; ++X)
      if (!S.write(Copy.Memory, X, Y, Layer, Level, 0, In.at(X, Y)))
        return ::testing::AssertionFailure() << "texel (" << X << ", " << Y << ") lies outside the object";
  if (!sim::simulatedKernel().writeGpuMemory(Copy.Base, Copy.Bytes.data(), Copy.Bytes.size()))
    return ::testing::AssertionFailure() << "the object could not be written";
  return ::testing::AssertionSuccess();
}

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_GPUREADBACK_H
