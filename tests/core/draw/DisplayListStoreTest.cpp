// Display-list recording on a whole context: the bytes of the nodes the
// save entries write, the blocks of the node store and its data areas, and
// compiles whose allocations fail one by one.
#include "../context/AllocationFaults.h"
#include "../context/CurrentContextFixture.h"

#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/dispatch/DispatchTable.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DisplayListStore.h"

#include <GL/glcorearb.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace qa {
namespace {

// Commands are recorded through the save table, the context's dispatch or the node allocators, and
// the open list's memory is then inspected through the context's list writer. That inspection has
// to come before glEndList, while the writer still describes the list being compiled. Other tests
// look at what remains after glEndList: the error raised, the dispatch table in force and the
// contents of the list. The fixture makes a new compatibility context for each test, so list names
// such as 1 can be reused freely between tests.
constexpr GLenum kDlCompile = 0x1300;
constexpr GLenum kDlCompileAndExecute = 0x1301;
constexpr GLenum kDlVertexProgram = 0x8620;
// Names of this type take three bytes each, so the two names recorded below are read from six
// bytes.
constexpr GLenum kDl3Bytes = 0x1408;

// Comparing bits rather than values keeps the check exact, also for infinity and the sign of zero.
uint32_t dlFloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Splits each double into two words in memory order, the way a node holds it when the payload
// starts at an offset that is a multiple of 4 but not of 8, such as 12.
std::vector<uint32_t> dlDoubleWords(std::initializer_list<double> values) {
  std::vector<uint32_t> words;
  for (double d : values) {
    uint32_t w[2];
    std::memcpy(w, &d, 8);
    words.insert(words.end(), {w[0], w[1]});
  }
  return words;
}

class DisplayListStoreTest : public CurrentContextTest {
protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    ctx = make({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
  }

  /// The words recorded so far into the first block of the list being
  /// compiled.
  std::vector<uint32_t> recordedWords() const {
    const DisplayListStream& nodes = ctx->listWriter.nodes;
    // Opening a list reserves no block; the first node does, so an empty recording has no words.
    if (!nodes.first)
      return {};
    // The 8 bytes skipped are the block's link. The cursor belongs to the newest block, so this
    // holds only while the list has a single block. After one 12-byte node the cursor is at first
    // + 20, which gives 3 words.
    std::vector<uint32_t> words(size_t(nodes.cursor - nodes.first - 8) / 4);
    std::memcpy(words.data(), nodes.first + 8, words.size() * 4);
    return words;
  }

  static uint32_t blockBytes(const DisplayListStream& stream) {
    // The room for nodes ends 4 bytes before the block does, since the end marker needs a place
    // even in a full block. Adding the 4 back gives the size of the newest block.
    return uint32_t(stream.endOfRoom + 4 - stream.last);
  }

  // Calling this table directly records a command whatever the current dispatch is.
  DispatchTable& save() { return *ctx->saveTable; }

  /// Compiles each case alone and compares the words of its nodes.
  template <typename Case> void expectNodes(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      glNewList(1, kDlCompile);
      c.record(save());
      // Copied out before glEndList, while the writer's stream is still that of this list.
      std::vector<uint32_t> got = recordedWords();
      glEndList();
      // Has to stop on a mismatch, as the loop below indexes the expected words and masks by the
      // recorded count.
      ASSERT_EQ(got.size(), c.words.size()) << c.what;
      for (size_t i = 0; i < got.size(); ++i) {
        const uint32_t mask = c.mask.empty() ? ~0u : c.mask[i];
        EXPECT_EQ(got[i] & mask, c.words[i] & mask) << c.what << ", word " << i;
      }
    }
    // Cases that expect an error node pass here too: a list that is only compiled stores the
    // error, and none of these lists is called.
    EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  }

  GlContext* ctx = nullptr;
};

// One command, or a short run of them, with the exact words it should leave in the block. An empty
// mask compares every bit; otherwise there is one mask word for each expected word.
struct DlBytesCase {
  const char* what;
  std::function<void(DispatchTable&)> record;
  /// The words of the node, gaps excluded by mask (a 0 mask word is a gap).
  std::vector<uint32_t> words;
  std::vector<uint32_t> mask;
};

// Node bytes written out from the layout rule and the opcode numbers
// (ascending byte order of the command names): glBlendFunc 20, glColorMask
// 75, glRects 452, glLineStipple 197, glBegin 4, glEnd 149, glLoadMatrixf
// 202, glProgramEnvParameter4dvARB 357, glColor3hv 47, glDrawBuffers 133,
// glCallLists 25.
TEST_F(DisplayListStoreTest, SaveEntriesWriteTheNodesOfTheLayoutRule) {
  // Static, so that the captureless lambdas can reach and overwrite them. The cases that use them
  // clear them right after recording, and a node that kept a pointer instead of a copy would then
  // show zeros.
  static GLushort halves[3] = {0x3C00, 0xC000, 0x7BFF};
  static GLenum bufs[2] = {GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT0};
  // The first word of a node holds the opcode in its high half and the size in bytes in its low
  // half: 0x00CA is 202, and 0x0044 is 68, the header and 16 floats. The second word is the bit
  // pattern of +infinity.
  std::vector<uint32_t> matrixWords = {0x00CA0044, 0x7F800000};
  for (int i = 1; i < 16; ++i)
    matrixWords.push_back(dlFloatBits(float(i) * 0.1f));
  // 0x0165 is 357 and 0x2C is 44: 12 bytes of header, target and index, then four doubles of 8
  // bytes.
  std::vector<uint32_t> envWords = {0x0165002C, kDlVertexProgram, 3};
  for (uint32_t w : dlDoubleWords({1.5, -2.0, 1e-300, 7.0}))
    envWords.push_back(w);
  // Arguments narrower than a word are packed in little-endian order: glRects(-1, -2, 3, 4) puts
  // 0xFFFF in the low half of its first argument word and 0xFFFE in the high half. Masks leave out
  // the bytes that no argument fills, such as the upper half of the stipple pattern's word.
  const std::vector<DlBytesCase> cases = {
      {"glBlendFunc", [](DispatchTable& t) { t.BlendFunc(GL_SRC_ALPHA, GL_ONE); },
       {0x0014000C, GL_SRC_ALPHA, GL_ONE}, {}},
      {"glColorMask: one byte each at 4 to 7",
       [](DispatchTable& t) { t.ColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE); }, {0x004B0008, 0x00010001}, {}},
      {"glRects: 16 bits each at 4, 6, 8, 10", [](DispatchTable& t) { t.Rects(-1, -2, 3, 4); },
       {0x01C4000C, 0xFFFEFFFF, 0x00040003}, {}},
      {"glLineStipple", [](DispatchTable& t) { t.LineStipple(1, 0xFFFF); }, {0x00C5000C, 1, 0xFFFF},
       {~0u, ~0u, 0xFFFF}},
      {"glBegin and glEnd: 12 and 4 bytes",
       [](DispatchTable& t) {
         // The glBegin node has a third word beyond the mode. No mask is given, so that word must
         // be zero, and the glEnd node must follow it directly.
         t.Begin(GL_TRIANGLES);
         t.End();
       },
       {0x0004000C, GL_TRIANGLES, 0, 0x00950004}, {}},
      {"glLoadMatrixd narrowed into the float node, 1e300 as +infinity",
       [](DispatchTable& t) {
         // Beyond the range of a float, so the narrowing has to produce infinity.
         double m[16];
         m[0] = 1e300;
         // Each value starts as a float, so widening it to double and narrowing it again gives
         // back the same bits as in matrixWords.
         for (int i = 1; i < 16; ++i)
           m[i] = double(float(i) * 0.1f);
         t.LoadMatrixd(m);
       },
       matrixWords, {}},
      {"glProgramEnvParameter4dvARB: 44 bytes, the doubles from 12",
       [](DispatchTable& t) {
         const double v[4] = {1.5, -2.0, 1e-300, 7.0};
         t.ProgramEnvParameter4dvARB(kDlVertexProgram, 3, v);
       },
       envWords, {}},
      {"glColor3hv copies the halves into the slot at 8",
       [](DispatchTable& t) {
         t.Color3hv(halves);
         // The node must already hold 1.0, -2.0 and the largest finite half. Its word at offset 4
         // is a gap and is masked out.
         halves[0] = halves[1] = halves[2] = 0;
       },
       {0x002F0010, 0, 0xC0003C00, 0x7BFF}, {~0u, 0, ~0u, 0xFFFF}},
      {"glDrawBuffers copies the enumerants",
       [](DispatchTable& t) {
         t.DrawBuffers(2, bufs);
         bufs[0] = bufs[1] = GL_NONE;
       },
       {0x00850010, 2, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT0}, {}},
      {"the error node", [this](DispatchTable&) { saveErrorNode(ctx, GL_INVALID_ENUM); }, {0x030C0008, 0x500}, {}},
      {"glCallLists(3, GL_UNSIGNED_BYTE): 16 bytes",
       [](DispatchTable& t) {
         // The array ends with this lambda, so the node has to carry the names itself: 12 bytes of
         // header, count and type, then 3 bytes rounded up to 4.
         const GLubyte names[3] = {1, 2, 3};
         t.CallLists(3, GL_UNSIGNED_BYTE, names);
       },
       {0x00190010, 3, GL_UNSIGNED_BYTE, 0x030201}, {~0u, ~0u, ~0u, 0xFFFFFF}},
      {"glCallLists(2, kDl3Bytes): 20 bytes",
       [](DispatchTable& t) {
         // Six bytes of names round up to 8, which makes the node 12 + 8 = 20 bytes. The last two
         // bytes are padding and are masked out.
         const GLubyte names[6] = {1, 2, 3, 4, 5, 6};
         t.CallLists(2, kDl3Bytes, names);
       },
       {0x00190014, 2, kDl3Bytes, 0x04030201, 0x0605}, {~0u, ~0u, ~0u, ~0u, 0xFFFF}},
      {"glCallLists with GL_DOUBLE: an error node",
       [](DispatchTable& t) {
         const GLdouble names[1] = {1.0};
         t.CallLists(1, GL_DOUBLE, names);
       },
       {0x030C0008, GL_INVALID_ENUM}, {}},
      {"glCallLists with n < 0: an error node", [](DispatchTable& t) { t.CallLists(-1, GL_BYTE, "x"); },
       {0x030C0008, GL_INVALID_VALUE}, {}},
  };
  expectNodes(cases);
}

std::vector<uint32_t> dlFloatWords(std::initializer_list<float> values) {
  std::vector<uint32_t> words;
  for (float f : values)
    words.push_back(dlFloatBits(f));
  return words;
}

// Puts the header and scalar words in front of the payload words of one expected node.
std::vector<uint32_t> dlJoin(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> words;
  for (const std::vector<uint32_t>& part : parts)
    words.insert(words.end(), part.begin(), part.end());
  return words;
}

// Counted and parameter-sized commands: the node's size follows from the
// pname, buffer or count, the scalar arguments come first and the whole
// array after them; a name outside the family's table, or a count the
// family refuses, is the GL_INVALID_ENUM error node. Opcodes: glFogfv 171,
// glLightModeli 191, glLightfv 194, glMaterialfv 216, glTexParameteriv 555,
// glTexGendv 542, glClearBufferuiv 31, glUniform4fv 601,
// glUniformMatrix4fv 619, glProgramUniform3dv 384, glProgramStringARB 366,
// glPixelMapusv 338.
TEST_F(DisplayListStoreTest, CountedAndParameterSizedNodesHoldTheirWholePayload) {
  // Commands that take three values are given this array as well, so a node that copied too much
  // would be longer than expected and contain the 8.0.
  static const GLfloat four[4] = {1.0f, -2.0f, 0.5f, 8.0f};
  static const GLint borders[4] = {-1, 2, 3, 4};
  static const GLdouble plane[4] = {1.5, -2.0, 1e-300, 7.0};
  static const GLuint stencil[1] = {7};
  static const GLfloat eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  static GLfloat matrix[16];
  // Sixteen distinct values from -4.5 to 10.5, so a transposed or shifted copy shows. The
  // transpose flag is only stored, and the payload stays in the client's order.
  for (int i = 0; i < 16; ++i)
    matrix[i] = float(i) - 4.5f;
  static const GLdouble three[3] = {0.25, -1e10, 3.0};
  // The array has room for the terminator, but the command is given a length of 10, so the
  // terminator is not part of the payload.
  static const char program[11] = "!!ARBvp1.0";
  static const GLushort map[3] = {1, 2, 0xFFFF};
  constexpr GLenum kFogColor = 0x0B66, kColorControl = 0x81F8, kSeparateSpecular = 0x81FA, kMaxLevel = 0x813D;
  constexpr GLenum kS = 0x2000, kEyePlane = 0x2502, kLight0 = 0x4000, kSpotDirection = 0x1204;
  constexpr GLenum kColorIndexes = 0x1603, kAsciiFormat = 0x8875, kMapRToR = 0x0C76;
  // The error node is 8 bytes: opcode 780 (0x030C) and the error to raise. It takes the place of
  // the refused command's own node.
  const std::vector<uint32_t> invalidEnum = {0x030C0008, GL_INVALID_ENUM};
  std::vector<uint32_t> matrixMask(20, ~0u);
  // The flag fills one byte of this word; the other three are a gap before the matrix.
  matrixMask[3] = 0xFF;
  std::vector<uint32_t> programWords = {0x016E001C, kDlVertexProgram, kAsciiFormat, 10, 0, 0, 0};
  // The string starts at byte 16, after the header and three scalars, and ends at byte 26. The
  // node is rounded up to 28, so only the low half of the last word is compared.
  std::memcpy(&programWords[4], program, 10);
  // Each size is the header, the scalars and the payload: glFogfv takes 4 + 4 + 16 = 24 bytes, and
  // glLightfv with a spot direction 4 + 8 + 12 = 24. The parameter name decides how many values
  // are read, so a wrong count changes the first word as well as the length.
  const std::vector<DlBytesCase> cases = {
      {"glFogfv(GL_FOG_COLOR): 24 bytes", [](DispatchTable& t) { t.Fogfv(kFogColor, four); },
       dlJoin({{0x00AB0018, kFogColor}, dlFloatWords({1.0f, -2.0f, 0.5f, 8.0f})}), {}},
      {"glLightModelfv(GL_LIGHT_MODEL_COLOR_CONTROL): the error node",
       [](DispatchTable& t) { t.LightModelfv(kColorControl, four); }, invalidEnum, {}},
      {"glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL) is a scalar node",
       [](DispatchTable& t) { t.LightModeli(kColorControl, kSeparateSpecular); },
       {0x00BF000C, kColorControl, kSeparateSpecular}, {}},
      {"glLightfv(GL_SPOT_DIRECTION): three floats, 24 bytes",
       [](DispatchTable& t) { t.Lightfv(kLight0, kSpotDirection, four); },
       dlJoin({{0x00C20018, kLight0, kSpotDirection}, dlFloatWords({1.0f, -2.0f, 0.5f})}), {}},
      {"glMaterialfv(GL_COLOR_INDEXES): three floats, 24 bytes",
       [](DispatchTable& t) { t.Materialfv(GL_FRONT, kColorIndexes, four); },
       dlJoin({{0x00D80018, GL_FRONT, kColorIndexes}, dlFloatWords({1.0f, -2.0f, 0.5f})}), {}},
      {"glTexParameteriv(GL_TEXTURE_MAX_LEVEL): the error node",
       [](DispatchTable& t) { t.TexParameteriv(GL_TEXTURE_2D, kMaxLevel, borders); }, invalidEnum, {}},
      {"glTexParameteriv(GL_TEXTURE_BORDER_COLOR): 28 bytes, integers unconverted",
       [](DispatchTable& t) { t.TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, borders); },
       {0x022B001C, GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, 0xFFFFFFFF, 2, 3, 4}, {}},
      {"glTexGendv(GL_EYE_PLANE): 44 bytes, the doubles from 12",
       [](DispatchTable& t) { t.TexGendv(kS, kEyePlane, plane); },
       dlJoin({{0x021E002C, kS, kEyePlane}, dlDoubleWords({1.5, -2.0, 1e-300, 7.0})}), {}},
      {"glClearBufferfv(GL_STENCIL): the error node",
       [](DispatchTable& t) { t.ClearBufferfv(GL_STENCIL, 0, four); }, invalidEnum, {}},
      {"glClearBufferuiv(GL_STENCIL): 16 bytes", [](DispatchTable& t) { t.ClearBufferuiv(GL_STENCIL, 0, stencil); },
       {0x001F0010, GL_STENCIL, 0, 7}, {}},
      {"glUniform4fv of 2 vectors: 44 bytes", [](DispatchTable& t) { t.Uniform4fv(3, 2, eight); },
       dlJoin({{0x0259002C, 3, 2}, dlFloatWords({1, 2, 3, 4, 5, 6, 7, 8})}), {}},
      {"glUniform1fv of 0 values: the error node", [](DispatchTable& t) { t.Uniform1fv(3, 0, four); }, invalidEnum,
       {}},
      {"glUniformMatrix4fv transposed: 80 bytes, the flag's byte at 12",
       [](DispatchTable& t) { t.UniformMatrix4fv(3, 1, GL_TRUE, matrix); },
       dlJoin({{0x026B0050, 3, 1, 1},
               dlFloatWords({-4.5f, -3.5f, -2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f, 8.5f,
                             9.5f, 10.5f})}),
       matrixMask},
      {"glProgramUniform3dv: 40 bytes, the program at 4, the doubles from 16",
       [](DispatchTable& t) { t.ProgramUniform3dv(9, 3, 1, three); },
       dlJoin({{0x01800028, 9, 3, 1}, dlDoubleWords({0.25, -1e10, 3.0})}), {}},
      {"glProgramStringARB of 10 bytes: 28 bytes",
       [](DispatchTable& t) { t.ProgramStringARB(kDlVertexProgram, kAsciiFormat, 10, program); }, programWords,
       {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, 0xFFFF}},
      {"glPixelMapusv of 3 entries: 20 bytes", [](DispatchTable& t) { t.PixelMapusv(kMapRToR, 3, map); },
       {0x01520014, kMapRToR, 3, 0x00020001, 0xFFFF}, {~0u, ~0u, ~0u, ~0u, 0xFFFF}},
      {"glViewportArrayv of 0 viewports: the error node", [](DispatchTable& t) { t.ViewportArrayv(0, 0, four); },
       invalidEnum, {}},
  };
  expectNodes(cases);
}

// The default block is 4096 bytes: 8 of link, 4 kept for the end marker.
TEST_F(DisplayListStoreTest, NodesFillBlocksExactlyAndLargeNodesGetBlocksOfTheirOwn) {
  glNewList(1, kDlCompile);
  DisplayListStream& nodes = ctx->listWriter.nodes;
  // 4096 less the link of 8 and the marker's 4 leaves 4084, so this one node uses all the room.
  uint8_t* first = allocDisplayListNode(ctx, 4084, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, nodes.first + 8);
  EXPECT_EQ(blockBytes(nodes), 4096u);
  EXPECT_EQ(nodes.cursor, nodes.endOfRoom) << "an exact fit stays in the block";

  // More than a default block can hold even when empty, so the new block is sized for this node
  // alone: 8 + 4100 + 4 = 4112.
  uint8_t* large = allocDisplayListNode(ctx, 4100, 1);
  ASSERT_NE(large, nullptr);
  EXPECT_NE(nodes.last, nodes.first);
  EXPECT_EQ(blockBytes(nodes), 4112u) << "4100 bytes, the link and the marker";
  uint32_t marker;
  // The marker stands where the next node's header would have been, in the 4 bytes kept free of
  // nodes.
  std::memcpy(&marker, first + 4084, 4);
  EXPECT_EQ(marker, 0xFFFFFFFFu) << "the full block ends with the marker";
  uint8_t* blockOfLarge = nodes.last;

  // The large block was sized exactly and has no room left, so even 8 bytes need another block.
  ASSERT_NE(allocDisplayListNode(ctx, 8, 1), nullptr);
  EXPECT_NE(nodes.last, blockOfLarge);
  EXPECT_EQ(blockBytes(nodes), 4096u) << "the next small node starts a default block";

  // A request for 0 bytes returns the current place without advancing or reserving; before the
  // first chunk there is no place to return.
  EXPECT_EQ(allocDisplayListData(ctx, 0), nullptr) << "no chunk yet: nothing reserved";
  uint8_t* area = allocDisplayListData(ctx, 5);
  ASSERT_NE(area, nullptr);
  // Asking for 0 bytes again reads the cursor, which shows that the 5 bytes were rounded up to 8.
  EXPECT_EQ(allocDisplayListData(ctx, 0), area + 8) << "5 bytes take 8";
  // Data areas have a stream of their own with smaller chunks, so they do not disturb the node
  // blocks checked above.
  EXPECT_EQ(blockBytes(ctx->listWriter.data), 256u);
  glEndList();
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

// The fixed-size save entries place their nodes without the general
// allocator: a 20-byte glColor4f node that exactly fills the room left
// stays in the block, one that would pass it chains a new block and ends
// the full one with the marker.
TEST_F(DisplayListStoreTest, FixedSizeSaveEntriesFillBlocksExactlyAndChainWhenFull) {
  struct Row {
    const char* what;
    // Bytes still free in the first block when glColor4f is recorded. Its node needs 20: the
    // header and four floats.
    uint32_t room;
    bool sameBlock;
  };
  const Row rows[] = {
      {"room for exactly the node", 20, true},
      {"room for the node and 4 bytes more", 24, true},
      {"4 bytes short of the node", 16, false},
  };
  for (const Row& row : rows) {
    glNewList(1, kDlCompile);
    DisplayListStream& nodes = ctx->listWriter.nodes;
    // A default block holds 4084 bytes of nodes.
    ASSERT_NE(allocDisplayListNode(ctx, 4084 - row.room, 1), nullptr) << row.what;
    uint8_t* const firstBlock = nodes.first;
    // Taken before the call, because chaining a block moves the cursor elsewhere.
    uint8_t* const place = nodes.cursor;
    save().Color4f(1.0f, 0.5f, 0.25f, 2.0f);
    // In a new block the first node follows the 8-byte link.
    uint8_t* const node = row.sameBlock ? place : nodes.last + 8;
    if (row.sameBlock) {
      EXPECT_EQ(nodes.last, firstBlock) << row.what;
      EXPECT_EQ(nodes.cursor, place + 20) << row.what;
    } else {
      EXPECT_NE(nodes.last, firstBlock) << row.what;
      EXPECT_EQ(nodes.cursor, nodes.last + 8 + 20) << row.what;
      uint32_t marker;
      // The marker goes where the node would have started, not at the end of the block, so the 16
      // bytes left over are not read as a node.
      std::memcpy(&marker, place, 4);
      EXPECT_EQ(marker, 0xFFFFFFFFu) << row.what;
    }
    uint32_t words[5];
    std::memcpy(words, node, sizeof words);
    // Only the size half of the header is compared here.
    EXPECT_EQ(words[0] & 0xFFFFu, 20u) << row.what;
    EXPECT_EQ(words[1], dlFloatBits(1.0f)) << row.what;
    EXPECT_EQ(words[2], dlFloatBits(0.5f)) << row.what;
    EXPECT_EQ(words[3], dlFloatBits(0.25f)) << row.what;
    EXPECT_EQ(words[4], dlFloatBits(2.0f)) << row.what;
    glEndList();
    EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR)) << row.what;
  }
}
// Unlike the byte cases, these go through the context's current table, since the mode of the list
// decides what that table does besides recording. There is no mask, so every word must match.
struct DlRestartCase {
  const char* what;
  GLenum mode;
  /// Calls through the current table between glNewList and glEndList.
  std::function<void(DispatchTable&)> record;
  std::vector<uint32_t> words;
};

// A list records only what the application called: glPrimitiveRestartNV's
// own glEnd and glBegin never land in it, whether it is recorded, executed
// and recorded, or run from a called list while compiling. Nodes: glBegin 4
// (12 bytes), glVertex2f 629 (12), glPrimitiveRestartNV 354 (4), glEnd 149
// (4), glCallList 24 (8).
TEST_F(DisplayListStoreTest, PrimitiveRestartRecordsItsNodeAloneInBothModes) {
  const uint32_t half = dlFloatBits(0.5f), one = dlFloatBits(1.0f);
  // Five nodes in 11 words, 12 + 12 + 4 + 12 + 4 = 44 bytes. A glEnd and glBegin issued by the
  // restart itself would appear as extra nodes with opcodes 149 and 4 around the restart node.
  const std::vector<uint32_t> strip = {0x0004000C, GL_LINE_STRIP, 0,    0x0275000C, half, half, 0x01620004,
                                       0x0275000C, one,           one,  0x00950004};
  const auto restartedStrip = [](DispatchTable& t) {
    t.Begin(GL_LINE_STRIP);
    t.Vertex2f(0.5f, 0.5f);
    t.PrimitiveRestartNV();
    t.Vertex2f(1.0f, 1.0f);
    t.End();
  };
  // List 2 holds the restart alone. It is only compiled, so nothing is executed here outside a
  // glBegin and glEnd pair; the last case calls it inside one.
  glNewList(2, kDlCompile);
  ctx->dispatch->PrimitiveRestartNV();
  glEndList();
  const std::vector<DlRestartCase> cases = {
      {"compiled", kDlCompile, restartedStrip, strip},
      {"compiled and executed", kDlCompileAndExecute, restartedStrip, strip},
      {"run from a called list while compiled and executed", kDlCompileAndExecute,
       [](DispatchTable& t) {
         t.Begin(GL_LINE_STRIP);
         // The restart runs from list 2 while list 1 is being recorded. List 1 must gain only the
         // 8-byte call node, not what the called list executes.
         t.CallList(2);
         t.End();
       },
       {0x0004000C, GL_LINE_STRIP, 0, 0x00180008, 2, 0x00950004}},
  };
  for (const DlRestartCase& c : cases) {
    SCOPED_TRACE(c.what);
    glNewList(1, c.mode);
    // The table is looked up after glNewList, because a different one is in force while a list is
    // being compiled.
    c.record(*ctx->dispatch);
    const std::vector<uint32_t> got = recordedWords();
    glEndList();
    EXPECT_EQ(got, c.words);
    EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  }
}

TEST_F(DisplayListStoreTest, BlockSizeSettingsAreClamped) {
  struct Row {
    int32_t setting;
    uint32_t blockSize;
  };
  // Sizes are held between 256 and 524288 bytes: 100 and -1 are raised to 256, 1000000 is lowered
  // to 524288, and 8192 is kept.
  const Row rows[] = {{100, 256}, {1000000, 524288}, {-1, 256}, {8192, 8192}};
  SettingsValues& values = settingsBlock().values;
  const int32_t saved = values.OGL_dispListBlockSize;
  for (const Row& row : rows) {
    // Set before the context is made, so the new context cannot have picked up the previous row's
    // size.
    values.OGL_dispListBlockSize = row.setting;
    GlContext* other = make({4, 4, ProfileCompatibility});
    ASSERT_NE(other, nullptr);
    glNewList(1, kDlCompile);
    // The first node makes the writer reserve a block; until then there is no block to measure.
    ASSERT_NE(allocDisplayListNode(other, 8, 1), nullptr);
    EXPECT_EQ(blockBytes(other->listWriter.nodes), row.blockSize) << row.setting;
    glEndList();
  }
  // The settings are shared beyond this test's contexts, so the earlier value is put back for the
  // tests that follow.
  values.OGL_dispListBlockSize = saved;
}

TEST_F(DisplayListStoreTest, AfterAFailedBlockOnlyRequestsThatFitSucceed) {
  glNewList(1, kDlCompile);
  // Reserves the data chunk while allocations still work. The node stream has no block yet, so the
  // next node needs a new allocation.
  ASSERT_NE(allocDisplayListData(ctx, 16), nullptr);
  {
    ScopedAllocationFaults faults;
    EXPECT_EQ(allocDisplayListNode(ctx, 8, 1), nullptr);
    // The failure is kept in the context while the list is open and becomes a GL error only at
    // glEndList.
    EXPECT_EQ(ctx->listError, GLenum(GL_OUT_OF_MEMORY));
    EXPECT_NE(allocDisplayListData(ctx, 16), nullptr) << "the data chunk still has room";
  }
  // Allocations work again here, but the list is already marked as failed, so its nodes are still
  // refused and it cannot end up with a hole in the middle.
  EXPECT_EQ(allocDisplayListNode(ctx, 8, 1), nullptr) << "no block is chained once the list failed";
  EXPECT_EQ(saveErrorNode(ctx, GL_INVALID_ENUM), nullptr);
  glEndList();
  EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
  // Cleared by glEndList, so the failure does not carry over to the next list compiled.
  EXPECT_EQ(ctx->listError, 0u);
  EXPECT_EQ(ctx->dispatch, ctx->execTable);
  // List 1 had no earlier contents, so the failed compile leaves the name without a list.
  EXPECT_EQ(glIsList(1), GLboolean(GL_FALSE));
}

// A failure at each allocation of a compile that chains three blocks:
// glEndList raises GL_OUT_OF_MEMORY, list 1 keeps its older contents and
// the dispatch is back to execution.
TEST_F(DisplayListStoreTest, ACompileFailingAtAnyAllocationKeepsTheOlderList) {
  glNewList(1, kDlCompile);
  save().LineWidth(2.0f);
  glEndList();
  // A node of 1000 enumerants takes 8 + 4000 = 4008 bytes of the 4084 in a block, so each of the
  // three recorded below needs its own block.
  std::vector<GLenum> bufs(1000, GL_BACK);
  bool refused = true;
  // Each pass lets one more allocation succeed before the failure. The loop ends with the first
  // compile that runs through without a refusal, so every allocation point has been tried by then.
  for (int skip = 0; refused; ++skip) {
    glNewList(1, kDlCompile);
    // Armed after glNewList, so the count covers the allocations of the recorded commands and of
    // glEndList.
    failAllocationsAfter(skip);
    for (int i = 0; i < 3; ++i)
      save().DrawBuffers(GLsizei(bufs.size()), bufs.data());
    save().LineWidth(5.0f);
    glEndList();
    refused = allocationWasRefused();
    disarmAllocationFaults();
    EXPECT_EQ(ctx->dispatch, ctx->execTable) << skip;
    // Neither 2 nor 5, so the width read back below must come from the list that runs.
    glLineWidth(1.0f);
    glCallList(1);
    float width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    if (refused) {
      EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY)) << skip;
      EXPECT_EQ(width, 2.0f) << skip << ": the older list runs";
    } else {
      EXPECT_EQ(width, 5.0f) << "the compile that succeeded replaced the list";
    }
    // Takes any error the replayed list raised, so that it is not mistaken for the result of the
    // next pass.
    error(ctx);
  }
}

} // namespace
} // namespace qa
