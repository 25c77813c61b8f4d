//===- tests/support/PatternedPrimeBuffer.h - A shared buffer to import ---===//
//
// A kernel buffer filled with a byte pattern and exported as a prime
// descriptor, and its import as a two-plane NV12 image, for tests that
// check which of its bytes the driver reads back through an image.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_PATTERNEDPRIMEBUFFER_H
#define QA_TESTS_SUPPORT_PATTERNEDPRIMEBUFFER_H

#include "platform/interface/DriInterface.h"
#include "platform/kernel/M407Uapi.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <sys/mman.h>
#include <xf86drm.h>

namespace qa::test {

/// The byte at offset \p I of a patterned buffer: the bytes differ from
/// one 256-byte row to the next.
inline uint8_t patternedByteAt(size_t I) { return uint8_t(I * 13 + I / 256 * 7 + 5); }

/// A buffer of \p Bytes made on \p Fd and filled with patternedByteAt: its
/// handle in \p Handle (the caller closes it) and a prime descriptor of it
/// in \p Prime (the caller closes it once imported).
inline void makePatternedPrimeBuffer(int Fd, size_t Bytes, uint32_t &Handle, int &Prime) {
  m407_gem_create Create = {Bytes, 0, 0};
  ASSERT_EQ(drmIoctl(Fd, M407_IOCTL_GEM_CREATE, &Create), 0);
  Handle = Create.handle;
  m407_gem_mmap_offset Offset = {Create.handle, 0, 0};
  ASSERT_EQ(drmIoctl(Fd, M407_IOCTL_GEM_MMAP_OFFSET, &Offset), 0);
  void *Mapped = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, off_t(Offset.offset));
  ASSERT_NE(Mapped, MAP_FAILED);
  for (size_t I = 0; I < Bytes; ++I)
    static_cast<uint8_t *>(Mapped)[I] = patternedByteAt(I);
  munmap(Mapped, Bytes);
  ASSERT_EQ(drmPrimeHandleToFD(Fd, Create.handle, DRM_CLOEXEC, &Prime), 0);
}

/// The NV12 image of \p Width x \p Height in the buffer \p Prime
/// describes: its luma plane at offset 0, its chroma plane at \p
/// ChromaOffset, rows \p Pitch bytes apart in both. Null, with the
/// driver's error in \p Error, when the import is refused.
inline DriImageHandle *importNv12(const DriImageExtension &Images, DriScreenHandle *Screen, int Width, int Height,
                                  int Pitch, int ChromaOffset, int Prime, unsigned &Error) {
  int Fds[1] = {Prime};
  int Strides[3] = {Pitch, Pitch, 0};
  int Offsets[3] = {0, ChromaOffset, 0};
  constexpr int Nv12 = int('N' | 'V' << 8 | '1' << 16 | '2' << 24);
  return Images.createImageFromDmaBufs(Screen, Width, Height, Nv12, Fds, 1, Strides, Offsets, 0x327f, 0x3282, 0x3284,
                                       0x3284, &Error, nullptr);
}

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_PATTERNEDPRIMEBUFFER_H
