// The tests' own writer of a plain (uncompressed) program-binary container:
// the header, the section directory, the sections padded to 4 bytes from
// the body start, then the word hash of the body. Tests forge containers
// with it, written from the layout rather than by the driver's writer.
#ifndef QA_TESTS_CORE_GLSL_PLAINBINARYCONTAINER_H
#define QA_TESTS_CORE_GLSL_PLAINBINARYCONTAINER_H

#include "tests/support/LittleEndianBytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qa::test {

/// One section of a container: its type and its bytes.
using ContainerSection = std::pair<uint8_t, std::vector<uint8_t>>;

/// A plain container of version \p version and flags \p flags holding
/// \p sections in directory order.
inline std::vector<uint8_t> assemblePlainContainer(const std::vector<ContainerSection>& sections, uint8_t version,
                                                   uint8_t flags) {
  std::vector<uint8_t> body = {uint8_t(sections.size())};
  size_t offset = 1 + 5 * sections.size();
  std::vector<uint8_t> payload;
  for (const ContainerSection& section : sections) {
    std::vector<uint8_t> padded = section.second;
    while ((offset + padded.size()) % 4)
      padded.push_back(0);
    body.push_back(section.first);
    putU32(body, uint32_t(padded.size()));
    offset += padded.size();
    payload.insert(payload.end(), padded.begin(), padded.end());
  }
  body.insert(body.end(), payload.begin(), payload.end());
  putU64(body, referenceByteHash(body.data(), body.size()));
  // Sized once: growing a four-byte vector here trips the optimiser's
  // bounds warning.
  std::vector<uint8_t> container(4 + body.size());
  container[0] = 'B';
  container[1] = '1';
  container[2] = version;
  container[3] = flags;
  std::copy(body.begin(), body.end(), container.begin() + 4);
  return container;
}

} // namespace qa::test

#endif // QA_TESTS_CORE_GLSL_PLAINBINARYCONTAINER_H
