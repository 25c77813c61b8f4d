// The contents of the static tables: which slots hold implementations,
// which share one, what the display-list and GLES tables hold, and how the
// no-ops behave.
#include "core/dispatch/DispatchProgress.h"
#include "core/dispatch/DispatchTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qa {
namespace {

// Checks which function each slot of the static tables holds, mostly by comparing addresses and
// only rarely by calling. A slot counts as implemented when its address differs from the one
// noopDispatch holds at the same index, and the per-table counts rest on that test. execDispatch
// is the reference: the display-list and GLES tables are described by where they agree with it and
// where they do not. The exact totals depend on each other, so giving one entry point an
// implementation of its own can change several of them.
uint32_t slotOf(const char* name) {
  for (uint32_t i = 0; i < kSlotCount; ++i)
    if (std::strcmp(kSlotNames[i], name) == 0)
      return i;
  // An unknown name fails the test but does not stop it. The caller goes on with slot 0, a valid
  // index, so later failures in the same test may be mere consequences.
  ADD_FAILURE() << "no slot " << name;
  return 0;
}

EntryPointAddress at(const DispatchTable& table, const char* name) {
  return slotAddress(table, slotOf(name));
}

// The comparison is per slot, so a no-op of another prototype would count as an implementation;
// OmittedSlotsHoldTheNoopOfTheirPrototype rules that case out.
bool isNoop(const DispatchTable& table, uint32_t slot) {
  return slotAddress(table, slot) == slotAddress(noopDispatch, slot);
}

struct TableCounts {
  uint32_t implemented;
  uint32_t distinct;
  uint32_t noop;
};

TableCounts countTable(const DispatchTable& table) {
  TableCounts counts = {0, 0, 0};
  std::set<EntryPointAddress> distinct;
  for (uint32_t i = 0; i < kSlotCount; ++i) {
    if (isNoop(table, i)) {
      ++counts.noop;
      continue;
    }
    ++counts.implemented;
    distinct.insert(slotAddress(table, i));
  }
  counts.distinct = uint32_t(distinct.size());
  return counts;
}

TEST(DispatchTables, PerTableCounts) {
  struct Case {
    const char* name;
    const DispatchTable* table;
    TableCounts expected;
  };
  // In each row implemented + noop is 1931, as in 1680 + 251. The display-list tables write
  // distinct as a sum: 477 functions kept from execDispatch plus 776 recorders or wrappers. That
  // equals the 1253 of execDispatch, because each implementation is either kept or replaced by one
  // function.
  const Case cases[] = {
      {"execDispatch", &execDispatch, {1680, 1253, 251}},
      {"saveDispatch", &saveDispatch, {1680, 477 + 776, 251}},
      {"compileExecDispatch", &compileExecDispatch, {1680, 477 + 776, 251}},
      {"gles2Dispatch", &gles2Dispatch, {591, 429, 1340}},
      {"gles1Dispatch", &gles1Dispatch, {302, 254, 1629}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableCounts counts = countTable(*c.table);
    EXPECT_EQ(counts.implemented, c.expected.implemented);
    EXPECT_EQ(counts.distinct, c.expected.distinct);
    EXPECT_EQ(counts.noop, c.expected.noop);
  }
}

// Which APIs offer a sample of entry points: beside the counts, the names
// must land in the right tables. 1 implemented, 0 the no-op, -1 not looked at.
TEST(DispatchTables, SampleSlotsByName) {
  struct Case {
    const char* name;
    int exec, gles2, gles1;
  };
  const Case cases[] = {
      {"Begin", 1, 0, 0},
      {"NewList", 1, 0, 0},
      {"ClearColorx", 0, 0, 1},
      {"CompileShader", 1, 1, 0},
      {"BindProgramPipelineEXT", -1, 1, -1},
      {"GetError", 1, 1, 1},
      {"GetString", 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t slot = slotOf(c.name);
    const struct {
      const char* table;
      const DispatchTable& dispatch;
      int expected;
    } tables[] = {{"exec", execDispatch, c.exec},
                  {"gles2", gles2Dispatch, c.gles2},
                  {"gles1", gles1Dispatch, c.gles1}};
    for (const auto& t : tables) {
      // Without this skip, -1 would be read as a demand for the no-op, since expected == 1 is
      // false for it.
      if (t.expected < 0) continue;
      EXPECT_EQ(!isNoop(t.dispatch, slot), t.expected == 1) << t.table;
    }
  }
}

TEST(DispatchTables, ExecImplementationsServeOneTwoOrThreeSlots) {
  // This map counts slots per implementation, and byUseCount then counts implementations per
  // number of slots. The expected values agree with PerTableCounts: 850 + 379 + 24 = 1253
  // implementations, and 850 + 2 * 379 + 3 * 24 = 1680 slots.
  std::map<EntryPointAddress, uint32_t> uses;
  for (uint32_t i = 0; i < kSlotCount; ++i)
    if (!isNoop(execDispatch, i))
      ++uses[slotAddress(execDispatch, i)];
  std::map<uint32_t, uint32_t> byUseCount;
  for (const auto& entry : uses)
    ++byUseCount[entry.second];
  EXPECT_EQ(byUseCount, (std::map<uint32_t, uint32_t>{{1, 850}, {2, 379}, {3, 24}}));
}

TEST(DispatchTables, ExecSharingBySuffixAndByName) {
  // Each name is compared with the first of its group. A suffix alone does not decide sharing:
  // DeleteQueriesEXT shares with DeleteQueries, while DeleteQueriesARB, listed under separate,
  // does not.
  const std::vector<std::vector<const char*>> shared = {
      {"BeginQuery", "BeginQueryARB", "BeginQueryEXT"},
      {"ProgramParameteri", "ProgramParameteriARB", "ProgramParameteriEXT"},
      {"DeleteQueries", "DeleteQueriesEXT"},
      {"ColorMaskIndexedEXT", "ColorMaski"},
      {"DisableClientStateIndexedEXT", "DisableClientStateiEXT"},
      {"DisableIndexedEXT", "Disablei"},
      {"EnableClientStateIndexedEXT", "EnableClientStateiEXT"},
      {"EnableIndexedEXT", "Enablei"},
      {"GetBooleanIndexedvEXT", "GetBooleani_v"},
      {"GetDoubleIndexedvEXT", "GetDoublei_v", "GetDoublei_vEXT"},
      {"GetFloatIndexedvEXT", "GetFloati_v", "GetFloati_vEXT"},
      {"GetIntegerIndexedvEXT", "GetIntegeri_v"},
      {"GetPointerIndexedvEXT", "GetPointeri_vEXT"},
      {"IsEnabledIndexedEXT", "IsEnabledi"},
  };
  for (const auto& group : shared)
    for (const char* name : group)
      EXPECT_EQ(at(execDispatch, name), at(execDispatch, group[0])) << name;

  // Names with an implementation of their own beside their suffix-less form.
  const std::pair<const char*, const char*> separate[] = {
      {"BindFramebufferEXT", "BindFramebuffer"}, {"BindImageTextureEXT", "BindImageTexture"},
      {"BindRenderbufferEXT", "BindRenderbuffer"}, {"DeleteQueriesARB", "DeleteQueries"},
      {"GetFramebufferParameterivEXT", "GetFramebufferParameteriv"},
      {"GetProgramivARB", "GetProgramiv"}, {"IsProgramARB", "IsProgram"},
      {"StencilFuncSeparateATI", "StencilFuncSeparate"},
      {"StencilOpSeparateATI", "StencilOpSeparate"},
  };
  for (const auto& pair : separate)
    EXPECT_NE(at(execDispatch, pair.first), at(execDispatch, pair.second)) << pair.first;

  // This name gets the no-op although its ARB and EXT siblings above share an implementation.
  EXPECT_TRUE(isNoop(execDispatch, slotOf("ProgramParameteriZAREL")));
  for (const char* name : {"CombinerInputNV", "CombinerOutputNV", "CombinerParameterfvNV",
                           "CombinerParameteriNV", "FinalCombinerInputNV"})
    for (const DispatchTable* table : {&execDispatch, &gles2Dispatch, &gles1Dispatch})
      EXPECT_TRUE(isNoop(*table, slotOf(name))) << name;
}

TEST(DispatchTables, DisplayListTablesExecuteOrRecord) {
  // Each slot falls into one of three cases. A no-op in execDispatch is the same no-op in all
  // three tables. A save entry equal to exec is executed rather than recorded, and compileExec
  // must then match too. Otherwise the three tables hold three different functions.
  uint32_t immediate = 0, recorded = 0;
  std::set<EntryPointAddress> recorders, wrappers;
  for (uint32_t i = 0; i < kSlotCount; ++i) {
    EntryPointAddress exec = slotAddress(execDispatch, i);
    EntryPointAddress save = slotAddress(saveDispatch, i);
    EntryPointAddress compileExec = slotAddress(compileExecDispatch, i);
    if (isNoop(execDispatch, i)) {
      EXPECT_EQ(save, exec) << kSlotNames[i];
      EXPECT_EQ(compileExec, exec) << kSlotNames[i];
      continue;
    }
    if (save == exec) {
      ++immediate;
      EXPECT_EQ(compileExec, exec) << kSlotNames[i];
      continue;
    }
    ++recorded;
    EXPECT_NE(compileExec, exec) << kSlotNames[i];
    EXPECT_NE(compileExec, save) << kSlotNames[i];
    recorders.insert(save);
    wrappers.insert(compileExec);
  }
  // 607 + 1073 = 1680, the implemented slots of execDispatch. The 1073 recorded slots need only
  // 776 recorders, because slots with a common implementation also have a common recorder, and
  // there are as many wrappers.
  EXPECT_EQ(immediate, 607u);
  EXPECT_EQ(recorded, 1073u);
  EXPECT_EQ(recorders.size(), 776u);
  EXPECT_EQ(wrappers.size(), 776u);

  // OpenGL does not compile these commands into a list but executes them at once, so the save
  // table must hold the exec functions themselves.
  for (const char* name : {"GenLists", "DeleteLists", "Finish", "Flush", "ReadPixels"})
    EXPECT_EQ(at(saveDispatch, name), at(execDispatch, name)) << name;
  for (const char* name : {"CallList", "Begin", "Color3f"})
    EXPECT_NE(at(saveDispatch, name), at(execDispatch, name)) << name;
  // Slots sharing an implementation share its recorder and wrapper.
  EXPECT_EQ(at(saveDispatch, "BeginQueryARB"), at(saveDispatch, "BeginQuery"));
  EXPECT_EQ(at(compileExecDispatch, "BeginQueryARB"), at(compileExecDispatch, "BeginQuery"));
}

TEST(DispatchTables, GlesTablesHoldFormsAndSharedImplementations) {
  // Where both GLES tables offer a name they hold the same implementation.
  uint32_t both = 0;
  // Only slots implemented in both tables are compared. Fixing their number at 127 keeps the check
  // from passing just because the overlap has shrunk.
  for (uint32_t i = 0; i < kSlotCount; ++i) {
    if (isNoop(gles1Dispatch, i) || isNoop(gles2Dispatch, i))
      continue;
    ++both;
    EXPECT_EQ(slotAddress(gles1Dispatch, i), slotAddress(gles2Dispatch, i)) << kSlotNames[i];
  }
  EXPECT_EQ(both, 127u);

  // The GLES forms are implementations the desktop tables do not use.
  for (const char* name : {"GetError", "DrawArrays", "DrawElements", "MultiDrawArraysEXT",
                           "MultiDrawElementsSUN", "DrawArraysIndirect", "DrawArraysInstanced",
                           "DrawElementsIndirect", "DrawElementsInstanced",
                           "DrawRangeElements"})
    EXPECT_NE(at(gles2Dispatch, name), at(execDispatch, name)) << name;
  EXPECT_EQ(at(gles2Dispatch, "DrawArraysInstancedEXT"), at(gles2Dispatch, "DrawArraysInstanced"));
  EXPECT_EQ(at(gles2Dispatch, "MultiDrawArraysSUN"), at(gles2Dispatch, "MultiDrawArraysEXT"));
  EXPECT_EQ(at(gles1Dispatch, "GetError"), at(gles2Dispatch, "GetError"));

  // Suffixed names the desktop table leaves out take their base form.
  const std::pair<const char*, const char*> base[] = {
      {"BindFramebufferOES", "BindFramebuffer"}, {"FramebufferTextureZAREL", "FramebufferTexture"},
      {"ColorMaskiEXT", "ColorMaski"}, {"BlendBarrier", "BlendBarrierKHR"},
      {"FramebufferTextureFaceZAREL", "FramebufferTextureFaceARB"},
  };
  for (const auto& pair : base) {
    uint32_t slot = slotOf(pair.first);
    // gles2Dispatch is preferred, with gles1Dispatch as the fallback for names only it offers. If
    // neither offers the name, the fallback is still chosen and the next expectation fails.
    const DispatchTable& gles = isNoop(gles2Dispatch, slot) ? gles1Dispatch : gles2Dispatch;
    EXPECT_FALSE(isNoop(gles, slot)) << pair.first;
    EXPECT_EQ(slotAddress(gles, slot), at(execDispatch, pair.second)) << pair.first;
    EXPECT_TRUE(isNoop(execDispatch, slotOf(pair.first))) << pair.first;
  }

  // Implementations only the GLES tables use, shared by their suffixed forms.
  EXPECT_EQ(at(gles1Dispatch, "AlphaFuncx"), at(gles1Dispatch, "AlphaFuncxOES"));
  EXPECT_EQ(at(gles2Dispatch, "PrimitiveBoundingBoxEXT"), at(gles2Dispatch, "PrimitiveBoundingBox"));
  EXPECT_EQ(at(gles2Dispatch, "PrimitiveBoundingBoxOES"), at(gles2Dispatch, "PrimitiveBoundingBox"));
  // This pair crosses tables: the suffixed slot of gles2Dispatch and the plain slot of
  // gles1Dispatch hold the same function.
  EXPECT_EQ(at(gles2Dispatch, "ClearColorxOES"), at(gles1Dispatch, "ClearColorx"));
  EXPECT_FALSE(isNoop(gles2Dispatch, slotOf("PrimitiveBoundingBox")));
}

TEST(DispatchTables, EntryPointsAnApiDoesNotOfferReachNoops) {
  const std::pair<const DispatchTable*, const char*> cases[] = {
      {&gles1Dispatch, "UseProgram"}, {&gles1Dispatch, "NewList"}, {&gles2Dispatch, "Begin"},
      {&gles2Dispatch, "NewList"},    {&gles2Dispatch, "EndList"},  {&gles1Dispatch, "EndList"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(isNoop(*c.first, slotOf(c.second))) << c.second;
  EXPECT_FALSE(isNoop(gles2Dispatch, slotOf("DispatchCompute")));
  EXPECT_FALSE(isNoop(gles2Dispatch, slotOf("UseProgram")));
}

TEST(NoopEntryPoints, EveryNoopIsCallableAndReturnsZero) {
  // Calling through the typed members runs each no-op with its real prototype. Zero then reads as
  // GL_NO_ERROR, GL_FALSE or a null pointer, depending on the return type.
  EXPECT_EQ(noopDispatch.GetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(noopDispatch.IsEnabled(GL_BLEND), GLboolean(GL_FALSE));
  EXPECT_EQ(noopDispatch.MapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY), nullptr);
  EXPECT_EQ(noopDispatch.MapBufferRange(GL_ARRAY_BUFFER, 0, 16, GL_MAP_READ_BIT), nullptr);
  EXPECT_EQ(noopDispatch.GenLists(4), 0u);
  EXPECT_EQ(noopDispatch.GetString(GL_VENDOR), nullptr);
  EXPECT_EQ(noopDispatch.ClientWaitSync(nullptr, 0, 0), 0u);
  // Output parameters are left alone: the 7 survives, so a caller sees whatever its buffer held
  // before the call.
  GLint params[4] = {7, 7, 7, 7};
  noopDispatch.GetIntegerv(GL_VIEWPORT, params);
  EXPECT_EQ(params[0], 7);
}

TEST(NoopEntryPoints, OneNoopPerPrototype) {
  // Inverts noopDispatch: each address maps to the slots that hold it, so the size of the map is
  // the number of different no-ops, 404 for 1931 slots.
  std::map<EntryPointAddress, std::vector<uint32_t>> slotsOf;
  for (uint32_t i = 0; i < kSlotCount; ++i)
    slotsOf[slotAddress(noopDispatch, i)].push_back(i);
  // 2 unsigned 32-bit parameters and no result; 1 unsigned 32-bit parameter.
  EXPECT_EQ(slotsOf[at(noopDispatch, "NewList")].size(), 95u);
  EXPECT_EQ(slotsOf[at(noopDispatch, "CallList")].size(), 77u);
  // GLenum and GLuint are both unsigned 32-bit types, so glHint (two enums), glBindTexture (an
  // enum and a name) and glAttachShader (two names) need only one no-op.
  for (const char* name : {"Hint", "BindTexture", "AttachShader"})
    EXPECT_EQ(at(noopDispatch, name), at(noopDispatch, "NewList")) << name;
  for (const char* name : {"Begin", "Clear", "StencilMask"})
    EXPECT_EQ(at(noopDispatch, name), at(noopDispatch, "CallList")) << name;
  // Width and signedness both separate prototypes: three parameters of GLint, GLuint, GLbyte or
  // GLshort give four different no-ops.
  std::set<EntryPointAddress> color3 = {at(noopDispatch, "Color3i"), at(noopDispatch, "Color3ui"),
                                        at(noopDispatch, "Color3b"), at(noopDispatch, "Color3s")};
  EXPECT_EQ(color3.size(), 4u);
  // GLfixed is a 32-bit signed integer, so the fixed-point forms share the
  // integer forms' no-ops.
  EXPECT_EQ(slotsOf.size(), 404u);
}

TEST(NoopEntryPoints, ValueReturningNoopsAndTheSlotsTheyServe) {
  // The return type counts as well as the parameters: GetProgramResourceIndex returns a GLuint and
  // GetProgramResourceLocation a GLint, so they sit in different groups although their parameters
  // agree. A new slot that returns a value has to be listed with its prototype, or in a group of
  // its own.
  const std::vector<std::vector<const char*>> groups = {
      {"GenLists"},
      {"RenderMode"},
      {"GetError", "CreateProgram", "CreateProgramObjectARB", "GetGraphicsResetStatus",
       "GetGraphicsResetStatusARB", "GetGraphicsResetStatusEXT", "GetGraphicsResetStatusKHR"},
      {"GetString"},
      {"IsEnabled", "IsList", "IsTexture", "IsBuffer", "IsBufferARB", "IsFramebuffer",
       "IsFramebufferEXT", "IsFramebufferOES", "IsProgram", "IsProgramARB", "IsProgramPipeline",
       "IsProgramPipelineEXT", "IsQuery", "IsQueryARB", "IsQueryEXT", "IsRenderbuffer",
       "IsRenderbufferEXT", "IsRenderbufferOES", "IsSampler", "IsShader", "IsTransformFeedback",
       "IsVertexArray", "IsVertexArrayARB", "IsVertexArrayOES", "UnmapBuffer", "UnmapBufferARB",
       "UnmapBufferOES", "UnmapNamedBufferEXT"},
      {"AreTexturesResident"},
      {"CalculateBufferAlignmentZAREL"},
      {"CalculateStorageParameterForTextureZAREL"},
      {"CheckFramebufferStatus", "CheckFramebufferStatusEXT", "CheckFramebufferStatusOES",
       "CreateShader", "CreateShaderObjectARB", "GetHandleARB"},
      {"CheckNamedFramebufferStatusEXT"},
      {"ClientWaitSync"},
      // The registry gives the EXT form a non-const string array.
      {"CreateShaderProgramv"},
      {"CreateShaderProgramvEXT"},
      {"CreateSyncFromCLeventARB"},
      {"FenceSync"},
      {"GetAttribLocation", "GetAttribLocationARB", "GetFragDataIndex", "GetFragDataLocation",
       "GetFragDataLocationEXT", "GetUniformLocation", "GetUniformLocationARB"},
      {"GetDebugMessageLog", "GetDebugMessageLogARB", "GetDebugMessageLogKHR"},
      {"GetImageHandleARB"},
      {"GetPlatformInfoZAREL"},
      {"GetProgramResourceIndex", "GetSubroutineIndex"},
      {"GetProgramResourceLocation", "GetProgramResourceLocationIndex",
       "GetSubroutineUniformLocation"},
      {"GetStringi"},
      {"GetTextureHandleARB"},
      {"GetTextureSamplerHandleARB"},
      {"GetUniformBlockIndex"},
      {"IsEnabledIndexedEXT", "IsEnabledi", "IsEnablediEXT", "IsEnablediOES"},
      {"IsImageHandleResidentARB", "IsTextureHandleResidentARB"},
      {"IsSync"},
      {"MapBuffer", "MapBufferARB", "MapBufferOES", "MapNamedBufferEXT"},
      {"MapBufferRange", "MapBufferRangeEXT", "MapNamedBufferRangeEXT"},
      {"MapTexture2DZAREL"},
      {"QueryMatrixxOES"},
  };
  // Keying by the no-op of each group's first name merges groups that share one. The size check
  // below would then fail, so passing it shows that no two groups have the same no-op.
  std::map<EntryPointAddress, std::set<std::string>> expected;
  for (const auto& group : groups)
    for (const char* name : group)
      expected[at(noopDispatch, group[0])].insert(name);
  EXPECT_EQ(expected.size(), groups.size());
  for (const auto& entry : expected) {
    // Comparing whole sets catches both a listed name that has left the group and an unlisted slot
    // that has joined it.
    std::set<std::string> actual;
    for (uint32_t i = 0; i < kSlotCount; ++i)
      if (slotAddress(noopDispatch, i) == entry.first)
        actual.insert(kSlotNames[i]);
    EXPECT_EQ(actual, entry.second);
  }
}

TEST(NoopEntryPoints, OmittedSlotsHoldTheNoopOfTheirPrototype) {
  EXPECT_EQ(at(gles2Dispatch, "NewList"), at(noopDispatch, "NewList"));
  EXPECT_EQ(at(gles1Dispatch, "MapBufferRange"), at(noopDispatch, "MapBufferRange"));
  // No table holds the no-op of another slot's prototype: a slot that
  // holds any no-op holds its own.
  std::set<EntryPointAddress> noops;
  for (uint32_t i = 0; i < kSlotCount; ++i)
    noops.insert(slotAddress(noopDispatch, i));
  for (const DispatchTable* table :
       {&execDispatch, &saveDispatch, &compileExecDispatch, &gles2Dispatch, &gles1Dispatch})
    for (uint32_t i = 0; i < kSlotCount; ++i) {
      // A no-op address that is not this slot's own belongs to another prototype, and calling it
      // through this slot would be undefined behaviour. isNoop alone would take such a slot for an
      // implemented one.
      if (noops.count(slotAddress(*table, i))) {
        EXPECT_TRUE(isNoop(*table, i)) << kSlotNames[i];
      }
    }
}

TEST(DispatchProgressReport, PendingSlotsAreCounted) {
  ImplementationProgress progress = implementationProgress();
  // Every distinct implementation of the execution and GLES tables.
  EXPECT_GE(progress.implementations, 1253u);
  EXPECT_LE(progress.pending + progress.least, progress.implementations);
  std::printf("implementations: %u of %u still pending, %u in a least form\n", progress.pending,
              progress.implementations, progress.least);
  const std::pair<TableKind, const char*> tables[] = {
      {TableKind::Exec, "execDispatch"},   {TableKind::Save, "saveDispatch"},
      {TableKind::CompileExec, "compileExecDispatch"}, {TableKind::Gles2, "gles2Dispatch"},
      {TableKind::Gles1, "gles1Dispatch"},
  };
  for (const auto& t : tables)
    std::printf("%s: %u slots pending\n", t.second, pendingSlotCount(t.first));
  EXPECT_LE(pendingSlotCount(TableKind::Exec), 1680u);
  // Holds only while at least one Save slot is pending; the expectation fails as soon as that
  // count reaches zero.
  EXPECT_GT(pendingSlotCount(TableKind::Save), 0u);
}

} // namespace
} // namespace qa
