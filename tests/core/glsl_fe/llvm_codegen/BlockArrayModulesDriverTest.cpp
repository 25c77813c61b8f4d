// Arrays of interface blocks passed between stages, as the back-end
// stand-in receives them from glLinkProgram: written through a loop index
// or constant indices, one array level or two, every module the link hands
// the back end parses and verifies, and the program links.
#include "tests/support/RequestModule.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>

#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

namespace qa::test {
namespace {

class BlockArrayModules : public ShaderCompileContext {
protected:
  StandInBackEnd backEnd;
  // Modules refer to their context until they are destroyed, so it lives in the fixture and
  // outlasts the per-case vector that owns them.
  llvm::LLVMContext context;
};

struct BlockArrayCase {
  const char *what;
  const char *vertex;
  const char *fragment;
};

TEST_F(BlockArrayModules, EveryModuleOfABlockArrayProgramVerifiesAndTheProgramLinks) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  // Loop indices keep the element choice dynamic in the source, while constant ones fix it. In the
  // nested case i * 3 + j numbers the six blocks 0 to 5, so the fragment stage reads 1 from [0][1]
  // and 5 from [1][2].
  const BlockArrayCase cases[] = {
      {"a block array written through a loop index",
       "#version 430\nout Blk { vec4 a; float b; } ifc[2];\n"
       "void main() {\n  for (int i = 0; i < 2; ++i) { ifc[i].a = vec4(float(i)); ifc[i].b = 1.0; }\n"
       "  gl_Position = vec4(0.0);\n}\n",
       "#version 430\nin Blk { vec4 a; float b; } ifc[2];\nout vec4 o;\n"
       "void main() { o = ifc[0].a + ifc[1].a * ifc[1].b; }\n"},
      {"a block array written with constant indices",
       "#version 430\nout Blk { vec4 a; float b; } ifc[2];\n"
       "void main() {\n  ifc[0].a = vec4(1.0); ifc[1].a = vec4(2.0); ifc[0].b = 3.0; ifc[1].b = 4.0;\n"
       "  gl_Position = vec4(0.0);\n}\n",
       "#version 430\nin Blk { vec4 a; float b; } ifc[2];\nout vec4 o;\n"
       "void main() { o = ifc[0].a + ifc[1].a * ifc[0].b * ifc[1].b; }\n"},
      {"a block array written and read back through a loop index, then read through one",
       "#version 430\nout Blk { vec4 a; float b; } ifc[2];\n"
       "void main() {\n  for (int i = 0; i < 2; ++i) { ifc[i].a = vec4(1.0); ifc[i].a += vec4(float(i)); }\n"
       "  ifc[0].b = ifc[1].a.x;\n  ifc[1].b = 2.0;\n  gl_Position = vec4(0.0);\n}\n",
       "#version 430\nin Blk { vec4 a; float b; } ifc[2];\nout vec4 o;\n"
       "void main() {\n  o = vec4(0.0);\n  for (int i = 0; i < 2; ++i) o += ifc[i].a * ifc[i].b;\n}\n"},
      {"an array of arrays of blocks",
       "#version 430\nout Blk { vec4 a; } ifc[2][3];\n"
       "void main() {\n  for (int i = 0; i < 2; ++i)\n    for (int j = 0; j < 3; ++j)\n"
       "      ifc[i][j].a = vec4(float(i * 3 + j));\n  gl_Position = vec4(0.0);\n}\n",
       "#version 430\nin Blk { vec4 a; } ifc[2][3];\nout vec4 o;\n"
       "void main() { o = ifc[0][1].a + ifc[1][2].a; }\n"},
  };
  // The checks in the loop are EXPECTs, so a failing case does not stop the later ones, and the
  // trace names it.
  for (const BlockArrayCase &c : cases) {
    SCOPED_TRACE(c.what);
    backEnd.reset();
    std::string log;
    EXPECT_EQ(link({{GL_VERTEX_SHADER, c.vertex}, {GL_FRAGMENT_SHADER, c.fragment}}, log), 1) << log;
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // One request per stage; the count holds for this case alone because of the reset above.
    EXPECT_EQ(backEnd.compileRequests(), 2u);
    std::vector<std::unique_ptr<llvm::Module>> modules;
    EXPECT_TRUE(parseRequestModules(backEnd, context, modules, true));
  }
  // The loop resets only before a case, so the last one needs this.
  backEnd.reset();
}

} // namespace
} // namespace qa::test
