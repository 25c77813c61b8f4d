//===- core/glsl_fe/base/BinaryStream.h - Serialisation streams -----------===//
//
// The byte streams through which every serialised record of the driver is
// written and read: program binaries and their sections, program metadata,
// the compile-cache value, the platform record, the front end's
// transform-feedback layouts. One walker routine per record serves both
// directions through the common base; the streams know nothing of the
// records: they move bytes, count them, grow buffers, carve out windows,
// keep a sticky error and hash what was written.
//
// The error code is set once: the first failure is the one reported, while
// later transfers are still tried on their own terms.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_BASE_BINARYSTREAM_H
#define QA_CORE_GLSL_FE_BASE_BINARYSTREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qa {

enum class BinaryStreamMode : uint32_t {
  Fixed = 0,    ///< a caller buffer of fixed capacity
  Counting = 1, ///< stores nothing, adds the lengths to the size
  Growable = 2, ///< an owned heap block, doubled as needed
  Window = 3,   ///< a stretch reserved inside a Growable parent
  Reading = 4,  ///< every BinaryReadStream
};

/// The sticky error codes of a stream.
namespace BinaryStreamError {
constexpr uint32_t None = 0;
constexpr uint32_t OutOfMemory = 1;
/// Fixed overflow, short data, or a record its walker found malformed.
constexpr uint32_t Malformed = 2;
/// Set only by the program-binary reader.
constexpr uint32_t BuildMismatch = 3;
constexpr uint32_t PlatformMismatch = 4;
} // namespace BinaryStreamError

/// The 96-bit word mix behind the driver's 64-bit hashes (the written bytes
/// of a stream, the shader source). Words are added in order; value() is
/// (a << 32) | b.
class WordHash {
public:
  void add(uint32_t word) {
    uint32_t x = c ^ word, y = a, z = b;
    x = (x - y - z) ^ (z >> 13);
    y = (y - z - x) ^ (x << 8);
    z = (z - x - y) ^ (y >> 13);
    x = (x - y - z) ^ (z >> 12);
    y = (y - z - x) ^ (x << 16);
    z = (z - x - y) ^ (y >> 5);
    x = (x - y - z) ^ (z >> 3);
    y = (y - z - x) ^ (x << 10);
    z = (z - x - y) ^ (y >> 15);
    c = x, a = y, b = z;
  }
  uint64_t value() const { return uint64_t(a) << 32 | b; }

private:
  uint32_t c = 0x428a2f98u;
  uint32_t a = 0x71374491u;
  uint32_t b = 0xb5c0fbcfu;
};

/// The word hash of the \p wordCount little-endian 32-bit words at
/// \p bytes: the one form of the mix every hash of whole words shares (the
/// written bytes of a stream, the version string, the vertex inputs).
uint64_t hashWords64(const void *bytes, uint64_t wordCount);

/// The common base: position, mode and sticky error, and the markers that
/// walkers place around named records (they touch nothing).
class BinaryStream {
public:
  /// Called once between a program binary's directory and its sections.
  virtual void beginBody() {}
  virtual ~BinaryStream() = default;

  bool ok() const { return error == BinaryStreamError::None; }
  uint32_t getError() const { return error; }
  /// Keeps the first error: changes the code only while it is 0.
  void setError(uint32_t code) {
    if (error == BinaryStreamError::None)
      error = code;
  }
  BinaryStreamMode getMode() const { return mode; }
  bool isReading() const { return mode == BinaryStreamMode::Reading; }

  void beginSection(const char *) {}
  void endSection(const char *) {}
  void beginRecord(const char *) {}
  void endRecord() {}

protected:
  BinaryStream() = default;
  BinaryStream(const BinaryStream &) = delete;
  BinaryStream &operator=(const BinaryStream &) = delete;

  /// Bytes written so far (write streams) or the next unread offset.
  uint64_t position = 0;
  BinaryStreamMode mode = BinaryStreamMode::Counting;
  uint32_t error = BinaryStreamError::None;
};

/// One transfer of bytes in the stream's direction: a walker calls it for
/// every field, writing from or reading into the bytes.
class ByteTransfer {
public:
  virtual ~ByteTransfer() = default;
  virtual void transfer(void *bytes, uint64_t count) = 0;
  virtual bool ok() const = 0;

protected:
  ByteTransfer() = default;
};

class BinaryWriteStream : public BinaryStream, public ByteTransfer {
public:
  /// The capacity of a Growable stream created with size 0.
  static constexpr uint64_t kInitialGrowableCapacity = 0x4000;

  /// A Counting stream.
  BinaryWriteStream() { initMode(BinaryStreamMode::Counting); }
  /// A Fixed stream over a caller buffer (error 2 at once when it is null).
  BinaryWriteStream(void *buffer, uint64_t capacity) { init(BinaryStreamMode::Fixed, buffer, capacity); }
  /// A Growable stream of the default capacity when \p growable, else a
  /// Counting stream.
  explicit BinaryWriteStream(bool growable) {
    if (growable)
      init(BinaryStreamMode::Growable, nullptr, 0);
    else
      initMode(BinaryStreamMode::Counting);
  }
  ~BinaryWriteStream() override;

  /// Starts over: size 0, error 0, no parent. Growable allocates \p size
  /// bytes (16384 when 0; error 1 when that fails), Fixed takes the buffer
  /// and capacity as given, Counting uses no buffer.
  void init(BinaryStreamMode newMode, void *buffer, uint64_t size);
  /// init() without buffer or capacity.
  void initMode(BinaryStreamMode newMode) { init(newMode, nullptr, 0); }

  /// Appends \p count bytes. Fixed: error 2 and nothing when they do not
  /// fit. Growable: doubles the block as needed; error 1 and nothing when
  /// that fails. Window: into the parent's current block. Counting: only
  /// the size grows.
  void write(const void *bytes, uint64_t count) {
    // Records are written a field at a time: a block with room takes the
    // bytes here, and only growth, windows, counting and errors go out of
    // line.
    if ((mode == BinaryStreamMode::Fixed || mode == BinaryStreamMode::Growable) && count <= capacity - position) {
      if (count)
        std::memcpy(buffer + position, bytes, size_t(count));
      position += count;
      return;
    }
    writeOutOfLine(bytes, count);
  }

  /// \p count bytes at the end for a producer to fill in place, counted in
  /// the size. Null on failure (Fixed: error 2; Growable: error 1) and,
  /// with no error, in Counting mode.
  uint8_t *reserve(uint64_t count);

  /// Makes \p child a stream over the next \p count bytes of \p parent and
  /// counts them in the parent's size: a Window over a Growable parent, a
  /// Fixed stream inside a Fixed one, a Counting stream under a Counting
  /// one. No window of a window.
  static void initWindow(BinaryWriteStream &child, BinaryWriteStream &parent, uint64_t count);

  /// The hash of the whole 32-bit words written (trailing bytes of a
  /// partial word are not hashed); a stream without bytes hashes as no
  /// words.
  uint64_t hashWords64() const;

  void transfer(void *bytes, uint64_t count) override { write(bytes, count); }
  bool ok() const override { return BinaryStream::ok(); }

  uint64_t getSize() const { return position; }
  uint64_t getCapacity() const { return capacity; }
  /// The first written byte; a Window reads its parent's current block.
  const uint8_t *getData() const;

private:
  void writeOutOfLine(const void *bytes, uint64_t count);
  /// Room for \p count more bytes in a Growable block.
  bool grow(uint64_t count);
  void release();

  uint8_t *buffer = nullptr;
  uint64_t capacity = 0;
  uint64_t windowOffset = 0;
  BinaryWriteStream *parent = nullptr;
};

class BinaryReadStream : public BinaryStream, public ByteTransfer {
public:
  BinaryReadStream(const void *bytes, uint64_t length) { init(bytes, length); }

  /// Reading mode, position 0, error 0 over caller memory.
  void init(const void *bytes, uint64_t length);

  /// Copies the next \p count bytes and advances; when fewer remain, error
  /// 2 and neither the destination nor the position changes.
  void read(void *destination, uint64_t count) {
    if (count > getRemaining()) {
      setError(BinaryStreamError::Malformed);
      return;
    }
    if (count)
      std::memcpy(destination, data + position, size_t(count));
    position += count;
  }
  /// Advances by \p count bytes (error 2 and no move when fewer remain).
  void skip(uint64_t count);
  /// The unread bytes and their count; null and 0 at the end.
  const uint8_t *peek(uint64_t *count) const;

  void transfer(void *bytes, uint64_t count) override { read(bytes, count); }
  bool ok() const override { return BinaryStream::ok(); }

  /// The address of the next unread byte.
  const uint8_t *getPosition() const { return data + position; }
  uint64_t getOffset() const { return position; }
  uint64_t getRemaining() const { return position < length ? length - position : 0; }
  const uint8_t *getBase() const { return data; }

private:
  const uint8_t *data = nullptr;
  uint64_t length = 0;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_BASE_BINARYSTREAM_H
