// Texture storage in application memory through the loaded driver: the
// storage-parameter query with its errors and messages, the
// storage-with-flags calls taking a block of the size and alignment the
// query reported (the simulated kernel's object over the block covers it
// exactly), texels uploaded into such a texture landing in the block at
// the pitch the query gave, and the page-commitment checks.
#include "platform/kernel/M407Uapi.h"
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <algorithm>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// The refusal tests pin this as the exact value of the flags argument: 0 is refused, and so is
// 0x401, which is this bit with one more set.
constexpr GLbitfield kFlagsAppMemory = 0x400;
// The six parameter names run on from 0x6020 to 0x6025. The driver's messages print them in
// decimal, so 24610 in an expected text is kFlagsRowPitch and 24613 is kFlagsVerticalAlignment;
// 0x6026, or 24614, is the first value past them and serves as the unknown one.
constexpr GLenum kFlagsSize = 0x6020;
constexpr GLenum kFlagsAlignment = 0x6021;
constexpr GLenum kFlagsRowPitch = 0x6022;
constexpr GLenum kFlagsArrayStride = 0x6023;
constexpr GLenum kFlagsHorizontalAlignment = 0x6024;
constexpr GLenum kFlagsVerticalAlignment = 0x6025;

/// A block the test owns, at a chosen alignment.
class FlagsBlock {
public:
  // posix_memalign takes a power of two that is also a multiple of the size of a pointer, so a
  // smaller alignment is raised first: on a 64-bit build 1 becomes 8, while 4096 stays as it is.
  // Construction does not report failure, so callers check bytes() for null before using the
  // block.
  FlagsBlock(uint64_t size, uint64_t alignment) : size_(size) {
    const uint64_t align = alignment < sizeof(void*) ? sizeof(void*) : alignment;
    // The pointer's value after a failed posix_memalign is not to be relied on. Null gives callers
    // something to test for and leaves the destructor a free that does nothing.
    if (posix_memalign(&memory_, size_t(align), size_t(size)) != 0)
      memory_ = nullptr;
  }
  ~FlagsBlock() { std::free(memory_); }
  // Each block frees its own memory, so a copy would lead to a second free of the same pointer.
  FlagsBlock(const FlagsBlock&) = delete;
  FlagsBlock& operator=(const FlagsBlock&) = delete;
  uint8_t* bytes() const { return static_cast<uint8_t*>(memory_); }
  uint64_t size() const { return size_; }

private:
  void* memory_ = nullptr;
  uint64_t size_;
};

// The storage calls act on the texture bound to a target, and so do the two getters below. A test
// therefore calls boundNewTexture first, makes the storage next and reads the state back while
// that binding still stands.
class TexStorageFlagsDriverTest : public LoadedContext {
protected:
  // The page-commitment test goes between glBegin and glEnd, which belong to the compatibility
  // profile, and loggedText depends on the driver's debug messages.
  ContextRequest request() const override { return ContextRequest::compat().debug(); }

  // Returns what the driver returned and leaves the GL error for the caller to read. A refused
  // query gives 0, but 0 can also be a real answer, as for the array stride of a cube map, so the
  // value alone does not tell success from refusal.
  static GLuint64 storageParameter(GLenum target, GLsizei levels, GLsizei samples, GLenum format, GLsizei width,
                                   GLsizei height, GLsizei depth, GLenum pname, GLenum memoryLayout = 0,
                                   GLbitfield flags = kFlagsAppMemory) {
    // The entry point takes flags, memoryLayout and pname, the reverse of this helper's own order,
    // which puts the two with defaults last. All three are unsigned integers, so a mix-up would
    // still compile.
    return gl<GLuint64>("glCalculateStorageParameterForTextureZAREL", target, levels, samples, format, width, height,
                        depth, flags, memoryLayout, pname);
  }

  // glGenTextures merely reserves a name; the first bind creates the texture and fixes its target.
  // The texture stays bound on return, replacing whatever the target had.
  static GLuint boundNewTexture(GLenum target) {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", target, name);
    return name;
  }

  /// The text of the newest debug message, without the log's prefix; empty
  /// for none and for an error without a text of its own.
  static std::string loggedText() {
    const std::string logged = drainLog();
    // The prefix is cut at the first ") " after the ID, not the first in the line, so an earlier
    // bracket does no harm. For "x (ID: 7) abc", id is 2 and start is 8, and the text from 10 on
    // is "abc". A log without the marker is returned whole.
    const size_t id = logged.find("(ID: ");
    const size_t start = id == std::string::npos ? std::string::npos : logged.find(") ", id);
    const std::string text = start == std::string::npos ? logged : logged.substr(start + 2);
    // Folding the generic text into an empty string lets the case tables write "" for every error
    // that has no wording of its own.
    return text == "Generic error" ? std::string() : text;
  }

  /// The address the texture bound to \p target keeps as its storage's.
  static GLuint64 storageAddress(GLenum target) {
    // Starts as all ones because the refusal tests expect 0: a getter that failed and wrote
    // nothing would otherwise look like a texture without storage.
    GLuint64 address = ~GLuint64(0);
    gl("glGetTexParameterui64vZAREL", target, GLenum(0x6000), &address);
    return address;
  }

  static GLint immutable(GLenum target) {
    // -1 is neither GL_TRUE nor GL_FALSE, so a getter that writes nothing fails either
    // expectation.
    GLint value = -1;
    gl("glGetTexParameteriv", target, GLenum(GL_TEXTURE_IMMUTABLE_FORMAT), &value);
    return value;
  }
};

// A refusal is checked in three ways: the value returned is 0, the GL error is the row's, and the
// newest debug message matches letter for letter, spelling and number base included. Some messages
// print the target in decimal and others in hex: GL_TEXTURE_2D shows up both as 3553 and as 0xde1.
TEST_F(TexStorageFlagsDriverTest, TheQueryRefusesWhatTheStorageCannotTakeWithItsMessages) {
  // Drops what was logged before the test, so the first row's text comes from its own query.
  drainLog();
  struct Case {
    const char* what;
    GLenum target;
    GLsizei levels, samples;
    GLenum format;
    GLsizei width, height, depth;
    GLbitfield flags;
    GLenum memoryLayout, pname;
    GLenum error;
    std::string message;
  };
  // The rows go just past a limit where there is one: a 16 x 16 texture has five levels (16, 8, 4,
  // 2, 1), so six are refused, and with GL_INVALID_OPERATION where a bad width or depth gives
  // GL_INVALID_VALUE. An empty message stands for an error that carries the generic text or none.
  const Case cases[] = {
      {"flags 0", GL_TEXTURE_2D, 1, 0, GL_R8, 16, 16, 1, 0, 0, kFlagsSize, GL_INVALID_VALUE, ""},
      {"flags 0x401", GL_TEXTURE_2D, 1, 0, GL_R8, 16, 16, 1, 0x401, 0, kFlagsSize, GL_INVALID_VALUE, ""},
      {"a 3D target type", GL_TEXTURE_3D, 1, 0, GL_R8, 16, 16, 16, kFlagsAppMemory, 0, kFlagsSize, GL_INVALID_VALUE,
       "<targetType> 32879 is not valid."},
      {"samples of a 2D texture", GL_TEXTURE_2D, 1, 4, GL_R8, 16, 16, 1, kFlagsAppMemory, 0, kFlagsSize,
       GL_INVALID_VALUE, "<samples> 4 is not valid for <targetType> of texture 0xde1."},
      {"a 1D height", GL_TEXTURE_1D, 1, 0, GL_R8, 16, 2, 1, kFlagsAppMemory, 0, kFlagsSize, GL_INVALID_VALUE,
       "<height> 2 is not valid for <targetType> of texture 0xde0."},
      {"levels of a multisample texture", GL_TEXTURE_2D_MULTISAMPLE, 2, 4, GL_R8, 16, 16, 1, kFlagsAppMemory, 0,
       kFlagsSize, GL_INVALID_VALUE, "<levels> 2 is not valid for <targetType> of texture 0x9100."},
      {"a 2D depth", GL_TEXTURE_2D, 1, 0, GL_R8, 16, 16, 2, kFlagsAppMemory, 0, kFlagsSize, GL_INVALID_VALUE, ""},
      {"an unknown pname", GL_TEXTURE_2D, 1, 0, GL_R8, 16, 16, 1, kFlagsAppMemory, 0, 0x6026, GL_INVALID_VALUE,
       "<pname> 24614 is not valid."},
      {"a 1D row pitch", GL_TEXTURE_1D, 1, 0, GL_R8, 16, 1, 1, kFlagsAppMemory, 0, kFlagsRowPitch, GL_INVALID_VALUE,
       "<pname> 24610 is not valid for <targetType> 3552."},
      {"a 1D-array vertical alignment", GL_TEXTURE_1D_ARRAY, 1, 0, GL_R8, 16, 4, 1, kFlagsAppMemory, 0,
       kFlagsVerticalAlignment, GL_INVALID_VALUE, "<pname> 24613 is not valid for <targetType> 35864."},
      {"a 2D array stride", GL_TEXTURE_2D, 1, 0, GL_R8, 16, 16, 1, kFlagsAppMemory, 0, kFlagsArrayStride,
       GL_INVALID_VALUE, "<pname> 24611 (STORAGE_ARRAY_STRIDE_ZAREL) is not valid for <targetType> 3553."},
      {"GL_RGB8", GL_TEXTURE_2D, 1, 0, GL_RGB8, 16, 16, 1, kFlagsAppMemory, 0, kFlagsSize, GL_INVALID_ENUM,
       "<internalFormat>=32849 is not suported."},
      {"a depth format", GL_TEXTURE_2D, 1, 0, GL_DEPTH_COMPONENT24, 16, 16, 1, kFlagsAppMemory, 0, kFlagsSize,
       GL_INVALID_ENUM, "<internalFormat>=33190 is not suported."},
      {"memory layout 3", GL_TEXTURE_2D, 1, 0, GL_R8, 16, 16, 1, kFlagsAppMemory, 3, kFlagsSize, GL_INVALID_VALUE,
       ""},
      {"a width above the limit", GL_TEXTURE_2D, 1, 0, GL_R8, 1 << 20, 16, 1, kFlagsAppMemory, 0, kFlagsSize,
       GL_INVALID_VALUE, ""},
      {"a non-square cube map", GL_TEXTURE_CUBE_MAP, 1, 0, GL_R8, 16, 8, 1, kFlagsAppMemory, 0, kFlagsSize,
       GL_INVALID_VALUE, ""},
      {"too many levels", GL_TEXTURE_2D, 6, 0, GL_R8, 16, 16, 1, kFlagsAppMemory, 0, kFlagsSize,
       GL_INVALID_OPERATION, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(storageParameter(c.target, c.levels, c.samples, c.format, c.width, c.height, c.depth, c.pname,
                               c.memoryLayout, c.flags),
              0u);
    EXPECT_EQ(glError(), c.error);
    EXPECT_EQ(loggedText(), c.message);
  }
}

// Refused formats give GL_INVALID_ENUM, not GL_INVALID_VALUE. Three-component colour, packed
// depth-stencil and BPTC are among the refused, while the shared-exponent GL_RGB9_E5 is taken, so
// the component count alone does not decide.
TEST_F(TexStorageFlagsDriverTest, TheWhitelistTakesTheFormatsOfItsOwnLayoutsAndRefusesTheRest) {
  struct Case {
    GLenum format;
    bool taken;
  };
  const Case cases[] = {
      {GL_RGBA8, true},     {GL_R8, true},       {GL_RG32UI, true}, {GL_RGBA16F, true}, {GL_RGB9_E5, true},
      {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, true},  {GL_COMPRESSED_RED_RGTC1, true},       {GL_RGB10_A2UI, true},
      {GL_RGB8, false},     {GL_RGB16F, false},  {GL_RGB32F, false}, {GL_RGB16_SNORM, false},
      {GL_DEPTH24_STENCIL8, false},              {GL_COMPRESSED_RGBA_BPTC_UNORM, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const GLuint64 size = storageParameter(GL_TEXTURE_2D, 1, 0, c.format, 16, 16, 1, kFlagsSize);
    const GLenum error = glError();
    if (c.taken) {
      // One bound serves every accepted row because it fits the smallest formats here: DXT1 and
      // RGTC1 spend 8 bytes on a 4 x 4 block, so 16 x 16 texels need 16 blocks, or 128 bytes.
      // GL_RGBA8 needs 1024.
      EXPECT_GE(size, 16u * 16u / 2u);
      EXPECT_EQ(error, GLenum(GL_NO_ERROR));
    } else {
      EXPECT_EQ(size, 0u);
      EXPECT_EQ(error, GLenum(GL_INVALID_ENUM));
    }
  }
}

// For each shape the test asks for size and alignment, allocates exactly that much, gives the
// block to the storage call that suits the target, and then compares the kernel's newest object
// with the size asked for.
TEST_F(TexStorageFlagsDriverTest, EveryShapeTakesABlockOfTheQueriedSizeWhichTheKernelObjectCoversExactly) {
  struct Case {
    const char* what;
    GLenum target;
    // Holds the sample count for the two multisample targets and the level count for the others.
    GLsizei levelsOrSamples;
    GLenum format;
    GLsizei width, height, depth;
    GLenum memoryLayout;
  };
  // Layouts 0, 1 and 2 all occur, also on shapes where the request may not decide the outcome; the
  // test asks that query and storage agree, not which layout results. A cube-map array counts
  // faces in its depth, so 12 means two cubes, and a 1D array counts layers in its height.
  const Case cases[] = {
      {"1D", GL_TEXTURE_1D, 3, GL_RGBA8, 64, 1, 1, 0},
      {"1D asked linear", GL_TEXTURE_1D, 1, GL_R16_SNORM, 40, 1, 1, 2},
      {"2D tiled", GL_TEXTURE_2D, 4, GL_RGBA8, 48, 24, 1, 0},
      {"2D linear", GL_TEXTURE_2D, 1, GL_RGBA8, 48, 24, 1, 1},
      {"2D linear CPU-cached", GL_TEXTURE_2D, 2, GL_R8, 33, 17, 1, 2},
      {"2D compressed", GL_TEXTURE_2D, 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 32, 32, 1, 0},
      {"rectangle", GL_TEXTURE_RECTANGLE, 1, GL_RG16UI, 30, 10, 1, 0},
      {"cube map", GL_TEXTURE_CUBE_MAP, 2, GL_RGBA16F, 16, 16, 1, 0},
      {"cube-map array", GL_TEXTURE_CUBE_MAP_ARRAY, 2, GL_RGBA8, 16, 16, 12, 0},
      {"1D array", GL_TEXTURE_1D_ARRAY, 1, GL_RG8, 32, 5, 1, 1},
      {"2D array, default layout", GL_TEXTURE_2D_ARRAY, 2, GL_RGBA8, 32, 16, 3, 0},
      {"2D array asked linear", GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 32, 16, 3, 1},
      {"2D multisample asked linear", GL_TEXTURE_2D_MULTISAMPLE, 4, GL_RGBA8, 32, 16, 1, 1},
      {"2D multisample array", GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 4, GL_RGBA8, 16, 16, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Multisample textures have a single level, so their rows become levels 1 and samples 4, while
    // the cube map's 2 becomes levels 2 and samples 0.
    const bool multisample = c.target == GL_TEXTURE_2D_MULTISAMPLE || c.target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
    const GLsizei levels = multisample ? 1 : c.levelsOrSamples;
    const GLsizei samples = multisample ? c.levelsOrSamples : 0;
    // Every argument, the layout included, must match the storage call further down, since the
    // block has no spare bytes beyond the size reported here.
    const GLuint64 size =
        storageParameter(c.target, levels, samples, c.format, c.width, c.height, c.depth, kFlagsSize, c.memoryLayout);
    const GLuint64 alignment = storageParameter(c.target, levels, samples, c.format, c.width, c.height, c.depth,
                                                kFlagsAlignment, c.memoryLayout);
    // Stops the test before a refused query's 0 is used as a size to allocate.
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    ASSERT_GT(size, 0u);
    FlagsBlock block(size, alignment);
    ASSERT_NE(block.bytes(), nullptr);
    boundNewTexture(c.target);
    // Counted after the texture exists and before it has storage, so that the one extra object
    // expected below is the storage call's own.
    const size_t objects = kernel().liveObjectSizes().size();
    void* memory = block.bytes();
    // Each entry point takes just the dimensions its shape has. The default branch serves 2D,
    // rectangle and cube-map textures and also 1D arrays, whose height passes on the layer count.
    // The multisample forms take samples where the others take levels, plus the
    // fixed-sample-locations flag.
    switch (c.target) {
    case GL_TEXTURE_1D:
      gl("glTexStorage1DWithFlagsZAREL", c.target, levels, c.format, c.width, memory, kFlagsAppMemory,
         c.memoryLayout);
      break;
    case GL_TEXTURE_2D_ARRAY:
    case GL_TEXTURE_CUBE_MAP_ARRAY:
      gl("glTexStorage3DWithFlagsZAREL", c.target, levels, c.format, c.width, c.height, c.depth, memory,
         kFlagsAppMemory, c.memoryLayout);
      break;
    case GL_TEXTURE_2D_MULTISAMPLE:
      gl("glTexStorage2DMultisampleWithFlagsZAREL", c.target, samples, c.format, c.width, c.height,
         GLboolean(GL_TRUE), memory, kFlagsAppMemory, c.memoryLayout);
      break;
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
      gl("glTexStorage3DMultisampleWithFlagsZAREL", c.target, samples, c.format, c.width, c.height, c.depth,
         GLboolean(GL_TRUE), memory, kFlagsAppMemory, c.memoryLayout);
      break;
    default:
      gl("glTexStorage2DWithFlagsZAREL", c.target, levels, c.format, c.width, c.height, memory, kFlagsAppMemory,
         c.memoryLayout);
      break;
    }
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(immutable(c.target), GL_TRUE);
    // The texture must keep the application's own pointer, which shows that the driver uses the
    // block and not a copy elsewhere.
    EXPECT_EQ(storageAddress(c.target), GLuint64(reinterpret_cast<uintptr_t>(memory)));
    const std::vector<uint64_t> sizes = kernel().liveObjectSizes();
    ASSERT_EQ(sizes.size(), objects + 1);
    // The new object is looked for at the end of the list. Its size must equal the queried one
    // exactly: a rounded-up object would reach past the memory the application handed over.
    EXPECT_EQ(sizes.back(), size);
    gl("glBindTexture", c.target, GLuint(0));
  }
}

TEST_F(TexStorageFlagsDriverTest, AZeroOrMisalignedBlockIsRefusedAndTheTextureStaysWithoutStorage) {
  const GLuint64 size = storageParameter(GL_TEXTURE_2D, 1, 0, GL_RGBA8, 16, 16, 1, kFlagsSize);
  const GLuint64 alignment = storageParameter(GL_TEXTURE_2D, 1, 0, GL_RGBA8, 16, 16, 1, kFlagsAlignment);
  // With an alignment of 1 every address would be aligned, and the row that moves the block by one
  // byte would test nothing.
  ASSERT_GT(alignment, 1u);
  // The extra alignment bytes keep the whole storage inside the allocation even when it starts one
  // byte in, so that row can fail for its alignment and not for want of room.
  FlagsBlock block(size + alignment, alignment);
  ASSERT_NE(block.bytes(), nullptr);
  struct Case {
    const char* what;
    void* memory;
    GLbitfield flags;
    GLenum format;
    GLenum error;
  };
  const Case cases[] = {
      {"no memory", nullptr, kFlagsAppMemory, GL_RGBA8, GL_INVALID_VALUE},
      {"memory off the alignment", block.bytes() + 1, kFlagsAppMemory, GL_RGBA8, GL_INVALID_VALUE},
      {"flags 0", block.bytes(), 0, GL_RGBA8, GL_INVALID_VALUE},
      {"GL_RGB8", block.bytes(), kFlagsAppMemory, GL_RGB8, GL_INVALID_ENUM},
  };
  drainLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a texture of its own, so nothing an earlier attempt left behind can influence
    // the checks.
    boundNewTexture(GL_TEXTURE_2D);
    const size_t objects = kernel().liveObjectSizes().size();
    gl("glTexStorage2DWithFlagsZAREL", GLenum(GL_TEXTURE_2D), GLsizei(1), c.format, GLsizei(16), GLsizei(16),
       c.memory, c.flags, GLenum(0));
    EXPECT_EQ(glError(), c.error);
    // Being without storage shows in three places: the texture is still mutable, it keeps no
    // address, and the kernel has no more objects than before.
    EXPECT_EQ(immutable(GL_TEXTURE_2D), GL_FALSE);
    EXPECT_EQ(storageAddress(GL_TEXTURE_2D), 0u);
    EXPECT_EQ(kernel().liveObjectSizes().size(), objects);
  }
  // Read once after the loop, this is the text of the last row, GL_RGB8 being 32849. A row added
  // after it would change what is compared here.
  EXPECT_EQ(loggedText(), "<internalFormat>=32849 is not suported.");
  // A face target is refused by the 2D form's decoding.
  gl("glTexStorage2DWithFlagsZAREL", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X), GLsizei(1), GLenum(GL_RGBA8),
     GLsizei(16), GLsizei(16), static_cast<void*>(block.bytes()), kFlagsAppMemory, GLenum(0));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  // 34069 is the decimal value of the face target GL_TEXTURE_CUBE_MAP_POSITIVE_X.
  EXPECT_EQ(loggedText(), "Wrong <func> 21 provided for <target> 34069.");
}

TEST_F(TexStorageFlagsDriverTest, AKernelRefusingTheObjectOverTheBlockLeavesTheTextureMutable) {
  const GLuint64 size = storageParameter(GL_TEXTURE_2D, 1, 0, GL_RGBA8, 16, 16, 1, kFlagsSize);
  const GLuint64 alignment = storageParameter(GL_TEXTURE_2D, 1, 0, GL_RGBA8, 16, 16, 1, kFlagsAlignment);
  FlagsBlock block(size, alignment);
  ASSERT_NE(block.bytes(), nullptr);
  boundNewTexture(GL_TEXTURE_2D);
  // This count is the baseline for both attempts: unchanged after the failure, one more after the
  // success.
  const size_t objects = kernel().liveObjectSizes().size();
  // Set up after the queries and the bind, directly before the storage call it is meant for.
  sim::IoctlFault fault{M407_IOCTL_GEM_USERPTR};
  // A single failure lets the second attempt through, which is how the test shows that the first
  // left the texture usable.
  fault.Count = 1;
  fault.Errno = ENOMEM;
  kernel().injectFault(fault);
  // Both attempts run the same call with the same arguments, so the different outcomes come from
  // the fault alone. The second could not succeed on an immutable texture, whose storage cannot be
  // specified again.
  const auto store = [&] {
    gl("glTexStorage2DWithFlagsZAREL", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(16), GLsizei(16),
       static_cast<void*>(block.bytes()), kFlagsAppMemory, GLenum(0));
  };
  store();
  // The kernel's ENOMEM has to reach the application as GL_OUT_OF_MEMORY.
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(immutable(GL_TEXTURE_2D), GL_FALSE);
  EXPECT_EQ(storageAddress(GL_TEXTURE_2D), 0u);
  EXPECT_EQ(kernel().liveObjectSizes().size(), objects);
  // The fault spent, the same call takes the block.
  store();
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(immutable(GL_TEXTURE_2D), GL_TRUE);
  EXPECT_EQ(kernel().liveObjectSizes().size(), objects + 1);
}

TEST_F(TexStorageFlagsDriverTest, SizesAbove4096AreLaidOutLinearWhateverTheLayoutAsked) {
  // Up to 4096 texels a side the default layout is the tiled one, whose
  // rows are padded to whole tiles: 4095 R8 texels take a pitch above the
  // linear one. One texel more and both layouts are linear.
  const GLenum pnames[] = {kFlagsSize, kFlagsRowPitch, kFlagsHorizontalAlignment, kFlagsVerticalAlignment};
  // The answers are combined with OR because the two layouts need to differ in just one of the
  // four parameters, and some may well coincide.
  bool differs = false;
  for (GLenum pname : pnames)
    differs |= storageParameter(GL_TEXTURE_2D, 1, 0, GL_R8, 4095, 16, 1, pname, 0) !=
               storageParameter(GL_TEXTURE_2D, 1, 0, GL_R8, 4095, 16, 1, pname, 1);
  EXPECT_TRUE(differs);
  // Three shapes cross the limit: by width alone (4097 x 16), by height alone (16 x 4097), and by
  // width with a large height (4097 x 4090). One side above 4096 is enough to make the requested
  // layout irrelevant, so all four parameters must agree.
  for (GLenum pname : pnames) {
    SCOPED_TRACE(pname);
    EXPECT_EQ(storageParameter(GL_TEXTURE_2D, 1, 0, GL_R8, 4097, 16, 1, pname, 0),
              storageParameter(GL_TEXTURE_2D, 1, 0, GL_R8, 4097, 16, 1, pname, 1));
    EXPECT_EQ(storageParameter(GL_TEXTURE_2D, 1, 0, GL_R8, 16, 4097, 1, pname, 0),
              storageParameter(GL_TEXTURE_2D, 1, 0, GL_R8, 16, 4097, 1, pname, 1));
    EXPECT_EQ(storageParameter(GL_TEXTURE_2D, 1, 0, GL_R8, 4097, 4090, 1, pname, 0),
              storageParameter(GL_TEXTURE_2D, 1, 0, GL_R8, 4097, 4090, 1, pname, 1));
  }
  // A width of 4096 itself keeps the tiled layout, whose rows come in whole
  // tiles.
  bool differsAt4096 = false;
  // 4096 here against 4097 above pins the change to the exact width: a comparison with >= in place
  // of > would fail this check.
  for (GLenum pname : pnames)
    differsAt4096 |= storageParameter(GL_TEXTURE_2D, 1, 0, GL_R8, 4096, 4090, 1, pname, 0) !=
                     storageParameter(GL_TEXTURE_2D, 1, 0, GL_R8, 4096, 4090, 1, pname, 1);
  EXPECT_TRUE(differsAt4096);
  // The equalities above would also hold between two refused queries, as 0 equals 0. Finding no
  // error at the end rules that out.
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(TexStorageFlagsDriverTest, ArrayStridesCountTheLayersOfEachShape) {
  // A cube map's faces are no array: stride 0.
  EXPECT_EQ(storageParameter(GL_TEXTURE_CUBE_MAP, 1, 0, GL_RGBA8, 16, 16, 1, kFlagsArrayStride), 0u);
  // A 1D array takes its layers from the height; its stride is at least a
  // row of texels, and its layers fit the block.
  const GLuint64 stride1D = storageParameter(GL_TEXTURE_1D_ARRAY, 1, 0, GL_RGBA8, 256, 5, 1, kFlagsArrayStride, 1);
  // Five layers of 256 RGBA8 texels: the last begins at four strides and needs 1024 bytes, so even
  // the tightest stride of 1024 gives at least 5120.
  const GLuint64 size1D = storageParameter(GL_TEXTURE_1D_ARRAY, 1, 0, GL_RGBA8, 256, 5, 1, kFlagsSize, 1);
  // The same row with one layer; the size growing with the height shows that the height was taken
  // as a layer count.
  const GLuint64 size1DOne = storageParameter(GL_TEXTURE_1D_ARRAY, 1, 0, GL_RGBA8, 256, 1, 1, kFlagsSize, 1);
  EXPECT_GE(stride1D, 256u * 4u);
  EXPECT_GE(size1D, 4 * stride1D + 256 * 4);
  EXPECT_GT(size1D, size1DOne);
  // A linear 2D array: the stride is whole rows, the layers fit.
  const GLuint64 pitch = storageParameter(GL_TEXTURE_2D_ARRAY, 1, 0, GL_RGBA8, 32, 16, 3, kFlagsRowPitch, 1);
  // A row of 32 texels takes at least 128 bytes and a layer of 16 rows at least 2048, so with the
  // tightest packing the third layer ends at 6144. The checks use the reported pitch and stride,
  // which leaves the driver free to pad.
  const GLuint64 stride = storageParameter(GL_TEXTURE_2D_ARRAY, 1, 0, GL_RGBA8, 32, 16, 3, kFlagsArrayStride, 1);
  const GLuint64 size = storageParameter(GL_TEXTURE_2D_ARRAY, 1, 0, GL_RGBA8, 32, 16, 3, kFlagsSize, 1);
  EXPECT_GE(pitch, 32u * 4u);
  EXPECT_EQ(stride % pitch, 0u);
  EXPECT_GE(stride, 16 * pitch);
  EXPECT_GE(size, 2 * stride + 16 * pitch);
  // Covers the cube map's stride of 0 too: there 0 is an answer without an error, whereas the same
  // parameter asked of a plain 2D texture is refused.
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(TexStorageFlagsDriverTest, AnArrayStrideAbove4GiBIsReportedWhole) {
  // 16384 texels of 16 bytes a row, 16384 rows a layer: each layer is
  // 2^32 bytes, a stride that 32 bits would give as 0.
  GLint largest = 0;
  gl("glGetIntegerv", GLenum(GL_MAX_TEXTURE_SIZE), &largest);
  // A smaller limit would have the query refused for its width, and the stride could not be
  // checked at all.
  ASSERT_GE(largest, 16384);
  const GLuint64 pitch = storageParameter(GL_TEXTURE_2D_ARRAY, 1, 0, GL_RGBA32F, 16384, 16384, 2, kFlagsRowPitch, 1);
  const GLuint64 stride =
      storageParameter(GL_TEXTURE_2D_ARRAY, 1, 0, GL_RGBA32F, 16384, 16384, 2, kFlagsArrayStride, 1);
  const GLuint64 size = storageParameter(GL_TEXTURE_2D_ARRAY, 1, 0, GL_RGBA32F, 16384, 16384, 2, kFlagsSize, 1);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Linear rows of this width need no padding: 16384 texels of 16 bytes are 262144 bytes, or 2^18,
  // and 2^14 such rows make the 2^32 of one layer.
  EXPECT_EQ(pitch, 16384u * 16u);
  EXPECT_GE(stride, uint64_t(1) << 32);
  EXPECT_EQ(stride % pitch, 0u);
  // Two layers come to at least 2^33 bytes. The figures are merely queried and no block is
  // allocated, so the test needs no such memory.
  EXPECT_GE(size, stride + 16384 * pitch);
}

TEST_F(TexStorageFlagsDriverTest, TexelsUploadedIntoALinearTextureLandInTheBlockAtTheQueriedPitch) {
  constexpr GLsizei width = 24, height = 8;
  const GLuint64 size = storageParameter(GL_TEXTURE_2D, 1, 0, GL_RGBA8, width, height, 1, kFlagsSize, 1);
  // All three queries ask for layout 1, the one the storage is made with; the address arithmetic
  // below holds for linear rows only.
  const GLuint64 alignment = storageParameter(GL_TEXTURE_2D, 1, 0, GL_RGBA8, width, height, 1, kFlagsAlignment, 1);
  const GLuint64 pitch = storageParameter(GL_TEXTURE_2D, 1, 0, GL_RGBA8, width, height, 1, kFlagsRowPitch, 1);
  ASSERT_GE(pitch, uint64_t(width) * 4);
  FlagsBlock block(size, alignment);
  ASSERT_NE(block.bytes(), nullptr);
  // A known fill makes bytes the upload should not touch recognizable afterwards.
  std::fill(block.bytes(), block.bytes() + size, uint8_t(0xEE));
  const GLuint texture = boundNewTexture(GL_TEXTURE_2D);
  gl("glTexStorage2DWithFlagsZAREL", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), width, height,
     static_cast<void*>(block.bytes()), kFlagsAppMemory, GLenum(1));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // A 5 x 3 region at (7, 2), every byte distinct.
  std::vector<uint8_t> texels(5 * 3 * 4);
  // Since 5 is odd, the values do not repeat within 256 steps even though they wrap: index 59
  // gives 298, stored as 42. A swapped row, column or component therefore shows up as a mismatch.
  for (size_t i = 0; i < texels.size(); ++i)
    texels[i] = uint8_t(3 + 5 * i);
  gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(7), GLint(2), GLsizei(5), GLsizei(3),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The application's access to its block waits for the GPU's writes.
  gl("glSyncTextureStorageMemoryZAREL", GLenum(0x6031), GLuint(1), &texture);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  int wrong = 0;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      for (int k = 0; k < 4; ++k) {
        // The block is addressed by the queried pitch, while the source is packed at 20 bytes a
        // row, which also suits the default unpack alignment of 4. The last byte (x 4, y 2, k 3)
        // is expected at 4 * pitch + 47 in the block and comes from index 59 of the source.
        const uint8_t got = block.bytes()[(2 + y) * pitch + (7 + x) * 4 + k];
        const uint8_t expected = texels[size_t((y * 5 + x) * 4 + k)];
        // The increment runs for every mismatch, so wrong ends as the full count although no more
        // than eight are printed.
        if (got != expected && wrong++ < 8)
          ADD_FAILURE() << "texel (" << 7 + x << ", " << 2 + y << ") byte " << k << ": " << int(got) << ", expected "
                        << int(expected);
      }
  EXPECT_EQ(wrong, 0);
  // Outside the region the block keeps what the application put there.
  EXPECT_EQ(block.bytes()[2 * pitch + 6 * 4], 0xEE);
  // These two checks look at the first byte of texels (6, 2) and (7, 1), the neighbours of the
  // region's first texel to its left and in the row before.
  EXPECT_EQ(block.bytes()[1 * pitch + 7 * 4], 0xEE);
}

// A texture in tall tiles over the application's memory is cleared into
// that memory: it takes no aux surface, so a glClear of the whole texture
// as a colour attachment stores every texel, single-sampled or not, and
// the block holds the clear colour once the application syncs with it.
TEST_F(TexStorageFlagsDriverTest, AClearOfATextureInApplicationMemoryStoresEveryTexelInTheBlock) {
  constexpr GLsizei side = 64;
  struct Case {
    const char* what;
    GLenum target;
    GLsizei samples;
  };
  const Case cases[] = {{"2D", GL_TEXTURE_2D, 0}, {"2D multisample", GL_TEXTURE_2D_MULTISAMPLE, 4}};
  // A clear of the default framebuffer first, so that the clear's own
  // objects are made before any is counted.
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  // Waits until that clear has been carried out before the loop begins.
  gl("glFinish");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLsizei levels = 1;
    const GLuint64 size = storageParameter(c.target, levels, c.samples, GL_RGBA8, side, side, 1, kFlagsSize);
    const GLuint64 alignment = storageParameter(c.target, levels, c.samples, GL_RGBA8, side, side, 1, kFlagsAlignment);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    FlagsBlock block(size, alignment);
    ASSERT_NE(block.bytes(), nullptr);
    std::fill(block.bytes(), block.bytes() + size, uint8_t(0xEE));
    // Counted before the texture and the framebuffer are made, so the difference of one covers
    // everything from creation to clear; an aux surface allocated as late as the clear would be
    // noticed.
    const size_t objects = kernel().liveObjectSizes().size();
    const GLuint texture = boundNewTexture(c.target);
    if (c.samples)
      gl("glTexStorage2DMultisampleWithFlagsZAREL", c.target, c.samples, GLenum(GL_RGBA8), side, side,
         GLboolean(GL_TRUE), static_cast<void*>(block.bytes()), kFlagsAppMemory, GLenum(0));
    else
      gl("glTexStorage2DWithFlagsZAREL", c.target, levels, GLenum(GL_RGBA8), side, side,
         static_cast<void*>(block.bytes()), kFlagsAppMemory, GLenum(0));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), c.target, texture, GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // Magenta is stored as 255, 0, 255, 255. None of these bytes equals the 0xEE fill, so
    // untouched memory cannot be mistaken for cleared texels.
    gl("glClearColor", 1.0f, 0.0f, 1.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glSyncTextureStorageMemoryZAREL", GLenum(0x6031), GLuint(1), &texture);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(kernel().liveObjectSizes().size(), objects + 1) << "the object over the block, no aux surface";
    size_t magenta = 0;
    // The block is tiled, so the scan counts matching groups of four bytes and does not work out
    // where a texel lies. The bound keeps the last read inside the block for any size.
    for (uint64_t at = 0; at + 4 <= size; at += 4) {
      const uint8_t* p = block.bytes() + at;
      magenta += p[0] == 255 && p[1] == 0 && p[2] == 255 && p[3] == 255;
    }
    // 64 x 64 gives 4096 for the plain texture and 16384 with four samples. The equality works in
    // both directions: a skipped texel lowers the count, and a clear that ran into padding would
    // raise it.
    EXPECT_EQ(magenta, size_t(side) * side * size_t(c.samples ? c.samples : 1)) << "texels (or samples) cleared";
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    // Deleted while the block is still allocated; the block is freed when this iteration ends.
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

TEST_F(TexStorageFlagsDriverTest, PageCommitmentChecksItsArgumentsAndChangesNothing) {
  // A limit of 2^n texels a side gives n + 1 levels.
  const auto levelsOfLimit = [](GLenum limit) {
    GLint largest = 0;
    gl("glGetIntegerv", limit, &largest);
    int levels = 0;
    // Shifts until nothing is left: 16384 is 2^14, still 1 after 14 shifts and 0 after 15, which
    // makes 15 levels numbered 0 to 14. The count itself is thus the first level out of range, and
    // the rows below pass exactly that.
    while ((largest >> levels) > 0)
      ++levels;
    return levels;
  };
  const int levels3D = levelsOfLimit(GL_MAX_3D_TEXTURE_SIZE);
  const int levels2D = levelsOfLimit(GL_MAX_TEXTURE_SIZE);
  // Stays bound to the 2D array target for the rest of the test, since the target-based rows below
  // work on it.
  const GLuint array = boundNewTexture(GL_TEXTURE_2D_ARRAY);
  gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(2), GLenum(GL_RGBA8), GLsizei(16), GLsizei(8),
     GLsizei(2));
  // The next bind to GL_TEXTURE_2D replaces this one, so the table reaches it by name.
  const GLuint plain = boundNewTexture(GL_TEXTURE_2D);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(2), GLenum(GL_RGBA8), GLsizei(16), GLsizei(8));
  // The ARB form works on the active unit's 2D binding: a mutable texture.
  boundNewTexture(GL_TEXTURE_2D);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  drainLog();
  GLuint never = 0;
  // Generated but not bound, so the name is reserved while no texture exists behind it.
  gl("glGenTextures", GLsizei(1), &never);
  // The level asked for and the limit are the same number here. The run of spaces is part of the
  // driver's text and is compared as it stands.
  const std::string levelText = "<level> " + std::to_string(levels3D) +
                                " is negative or larger than the maximum allowable           level which is " +
                                std::to_string(levels3D) + ". ";
  struct Case {
    const char* what;
    // Held as a function so that the call runs inside the loop, directly before its error and
    // message are read.
    std::function<void()> call;
    GLenum error;
    std::string message;
  };
  // The returned function captures by value because it runs after arb has returned, when
  // references to the parameters would dangle.
  const auto arb = [](GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d) {
    return [=] { gl("glTexPageCommitmentARB", target, level, x, y, z, w, h, d, GLboolean(GL_TRUE)); };
  };
  const auto ext = [](GLuint texture, GLint level, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d) {
    return [=] { gl("glTexturePageCommitmentEXT", texture, level, x, y, z, w, h, d, GLboolean(GL_TRUE)); };
  };
  // Several rows break two rules at once and so fix the order of the checks. A bad level on a
  // mutable or non-sparse texture reports the level, so that check comes first, and texture 0 is
  // ignored without an error even at level -5.
  const Case cases[] = {
      {"a mutable texture", arb(GL_TEXTURE_2D, 0, 0, 0, 0, 1, 1, 1), GL_INVALID_OPERATION, ""},
      {"a 2D level at the level limit", arb(GL_TEXTURE_2D, levels2D, 0, 0, 0, 1, 1, 1), GL_INVALID_VALUE,
       "<level> " + std::to_string(levels2D) +
           " is negative or larger than the maximum allowable           level which is " +
           std::to_string(levels2D) + ". "},
      {"a negative level", arb(GL_TEXTURE_2D, -1, 0, 0, 0, 1, 1, 1), GL_INVALID_VALUE,
       "<level> -1 is negative or larger than the maximum allowable           level which is " +
           std::to_string(levels2D) + ". "},
      {"a 2D array at the 3D level limit", arb(GL_TEXTURE_2D_ARRAY, levels3D, 0, 0, 0, 1, 1, 1), GL_INVALID_VALUE,
       levelText},
      {"a storage that is not sparse", arb(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 1, 1, 1), GL_INVALID_OPERATION, ""},
      {"a face target", arb(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, 0, 0, 0, 1, 1, 1), GL_INVALID_ENUM,
       "Wrong <func> 26 provided for <target> 34069."},
      {"a 1D target", arb(GL_TEXTURE_1D, 0, 0, 0, 0, 1, 1, 1), GL_INVALID_ENUM,
       "<internalTarget> 0 is not allowed for given function type."},
      {"texture 0", ext(0, -5, 0, 0, 0, 1, 1, 1), GL_NO_ERROR, ""},
      {"a name without a texture", ext(never, 0, 0, 0, 0, 1, 1, 1), GL_INVALID_ENUM, ""},
      {"an immutable texture that is not sparse, by name", ext(plain, 1, 0, 0, 0, 1, 1, 1), GL_INVALID_OPERATION,
       ""},
      {"the array by name, past its level limit", ext(array, levels3D, 0, 0, 0, 1, 1, 1), GL_INVALID_VALUE,
       levelText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.call();
    EXPECT_EQ(glError(), c.error);
    EXPECT_EQ(loggedText(), c.message);
  }
  // Between glBegin and glEnd the call is refused before its level is read.
  checkErrorsInsideBeginEnd({{"a negative level inside glBegin", arb(GL_TEXTURE_2D, -1, 0, 0, 0, 1, 1, 1),
                              GL_INVALID_OPERATION}});
  // The name looked up stays without a texture; a texture of a target
  // outside the set is an enum error.
  EXPECT_EQ(gl<GLboolean>("glIsTexture", never), GLboolean(GL_FALSE));
  const GLuint oneD = boundNewTexture(GL_TEXTURE_1D);
  gl("glTexStorage1D", GLenum(GL_TEXTURE_1D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(16));
  // This texture is also immutable and not sparse, which for the 2D one gave GL_INVALID_OPERATION;
  // the enum error shows that the target is judged before the storage.
  gl("glTexturePageCommitmentEXT", oneD, GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(1), GLsizei(1),
     GLsizei(1), GLboolean(GL_TRUE));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
}

} // namespace
} // namespace qa::test
