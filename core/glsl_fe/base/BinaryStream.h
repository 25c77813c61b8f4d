//===- core/glsl_fe/base/BinaryStream.h - Serialisation streams -----------===//
//
// The byte streams through which program binaries and program metadata are
// written and read; the front end writes and reads its transform-feedback
// layout records through them. This is the least form the front end needs;
// the program-binary folder takes it over when it lands, keeping this
// interface.
//
// Error codes: 0 good, 1 out of memory, 2 no room / short data. A stream
// with an error stays in it.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_BASE_BINARYSTREAM_H
#define QA_CORE_GLSL_FE_BASE_BINARYSTREAM_H

#include <cstddef>
#include <cstdint>

namespace qa {

class BinaryWriteStream {
public:
  enum class Mode : uint8_t {
    FixedBuffer = 0, ///< a caller buffer of fixed capacity
    SizeCounting = 1, ///< counts bytes, stores nothing
    Growable = 2,    ///< an owned heap buffer that doubles as needed
    Window = 3,      ///< appends into its parent's buffer
  };
  static constexpr uint64_t kInitialGrowableCapacity = 0x4000;

  /// A size-counting stream.
  BinaryWriteStream() = default;
  /// A stream over a caller buffer.
  BinaryWriteStream(void *buffer, uint64_t capacity);
  /// A growable stream (\p growable must be true).
  explicit BinaryWriteStream(bool growable);
  /// A window appending into \p parent.
  explicit BinaryWriteStream(BinaryWriteStream *parent);
  ~BinaryWriteStream();
  BinaryWriteStream(const BinaryWriteStream &) = delete;
  BinaryWriteStream &operator=(const BinaryWriteStream &) = delete;

  /// Appends \p count bytes; on an error nothing is written.
  void write(const void *bytes, uint64_t count);

  bool isGood() const { return error == 0; }
  uint32_t getError() const { return error; }
  uint64_t getSize() const { return size; }
  const uint8_t *getData() const { return data; }
  Mode getMode() const { return mode; }

private:
  bool reserve(uint64_t needed);

  Mode mode = Mode::SizeCounting;
  uint8_t *data = nullptr;
  uint64_t size = 0;
  uint64_t capacity = 0;
  uint32_t error = 0;
  BinaryWriteStream *parent = nullptr;
};

class BinaryReadStream {
public:
  BinaryReadStream(const void *bytes, uint64_t length)
      : base(static_cast<const uint8_t *>(bytes)), length(length) {}

  /// Copies the next \p count bytes and advances; when fewer remain, sets
  /// error 2 and copies nothing.
  void read(void *destination, uint64_t count);
  /// Advances by \p count bytes (error 2 when fewer remain).
  void skip(uint64_t count);

  bool isGood() const { return error == 0; }
  uint32_t getError() const { return error; }
  /// The address of the next unread byte.
  const uint8_t *getPosition() const { return base + offset; }
  uint64_t getOffset() const { return offset; }
  uint64_t getRemaining() const { return length - offset; }
  const uint8_t *getBase() const { return base; }

private:
  const uint8_t *base;
  uint64_t length;
  uint64_t offset = 0;
  uint32_t error = 0;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_BASE_BINARYSTREAM_H
