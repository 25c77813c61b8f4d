// The display-list kind of every slot as the save and compile-and-execute
// tables show it: commands that act at once in both list modes hold their
// ordinary implementation in all three desktop tables, entry points no
// desktop context registers hold the no-op in all three, and every other
// command has a save entry and a compile-and-execute wrapper of its own.
// The two name lists are written out here, not taken from the entry-point
// list the tables are built from.
#include "core/dispatch/DispatchTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qa {
namespace {

/// Commands that run at once in both list modes and leave no node.
constexpr const char* kSlotKindsAtOnce[] = {
    "AreTexturesResident", "CheckFramebufferStatus", "CheckFramebufferStatusEXT", "CheckNamedFramebufferStatusEXT",
    "GetActiveAtomicCounterBufferiv", "GetActiveAttrib", "GetActiveAttribARB", "GetActiveSubroutineName",
    "GetActiveSubroutineUniformName", "GetActiveSubroutineUniformiv", "GetActiveUniform", "GetActiveUniformARB",
    "GetActiveUniformBlockName", "GetActiveUniformBlockiv", "GetActiveUniformName", "GetActiveUniformsiv",
    "GetAttachedObjectsARB", "GetAttachedShaders", "GetAttribLocation", "GetAttribLocationARB",
    "GetBooleanIndexedvEXT", "GetBooleani_v", "GetBooleanv", "GetBufferParameteri64v", "GetBufferParameteriv",
    "GetBufferParameterivARB", "GetBufferParameterui64vZAREL", "GetBufferPointerv", "GetBufferPointervARB",
    "GetBufferSubData", "GetBufferSubDataARB", "GetClipPlane", "GetCoarseFragmentParameterfvZAREL",
    "GetCoarseFragmentParameterivZAREL", "GetColorTableEXT", "GetColorTableParameterfvEXT",
    "GetColorTableParameterivEXT", "GetCompressedMultiTexImageEXT", "GetCompressedTexImage",
    "GetCompressedTexImageARB", "GetCompressedTextureImageEXT", "GetDebugMessageLog", "GetDebugMessageLogARB",
    "GetDebugMessageLogKHR", "GetDoubleIndexedvEXT", "GetDoublei_v", "GetDoublei_vEXT", "GetDoublev", "GetError",
    "GetFirstPerfQueryIdZAREL", "GetFloatIndexedvEXT", "GetFloati_v", "GetFloati_vEXT", "GetFloatv",
    "GetFragDataIndex", "GetFragDataLocation", "GetFragDataLocationEXT", "GetFramebufferAttachmentParameteriv",
    "GetFramebufferAttachmentParameterivEXT", "GetFramebufferParameteriv", "GetFramebufferParameterivEXT",
    "GetGraphicsResetStatus", "GetGraphicsResetStatusARB", "GetGraphicsResetStatusEXT", "GetHandleARB",
    "GetImageHandleARB", "GetInfoLogARB", "GetInteger64i_v", "GetInteger64v", "GetInteger64vARB",
    "GetIntegerIndexedvEXT", "GetIntegeri_v", "GetIntegerv", "GetInternalformati64v", "GetInternalformativ",
    "GetLightfv", "GetLightiv", "GetMapdv", "GetMapfv", "GetMapiv", "GetMaterialfv", "GetMaterialiv",
    "GetMultiTexEnvfvEXT", "GetMultiTexEnvivEXT", "GetMultiTexGendvEXT", "GetMultiTexGenfvEXT",
    "GetMultiTexGenivEXT", "GetMultiTexImageEXT", "GetMultiTexLevelParameterfvEXT",
    "GetMultiTexLevelParameterivEXT", "GetMultiTexParameterIivEXT", "GetMultiTexParameterIuivEXT",
    "GetMultiTexParameterfvEXT", "GetMultiTexParameterivEXT", "GetMultisamplefv", "GetNamedBufferParameterivEXT",
    "GetNamedBufferPointervEXT", "GetNamedBufferSubDataEXT", "GetNamedFramebufferAttachmentParameterivEXT",
    "GetNamedFramebufferParameterivEXT", "GetNamedProgramLocalParameterdvEXT", "GetNamedProgramLocalParameterfvEXT",
    "GetNamedProgramStringEXT", "GetNamedProgramivEXT", "GetNamedRenderbufferParameterivEXT",
    "GetNextPerfQueryIdZAREL", "GetObjectLabel", "GetObjectLabelKHR", "GetObjectParameterfvARB",
    "GetObjectParameterivARB", "GetObjectPtrLabel", "GetObjectPtrLabelKHR", "GetPerfCounterInfoZAREL",
    "GetPerfQueryDataZAREL", "GetPerfQueryIdByNameZAREL", "GetPerfQueryInfoZAREL", "GetPixelMapfv",
    "GetPixelMapuiv", "GetPixelMapusv", "GetPlatformInfoZAREL", "GetPointerIndexedvEXT", "GetPointeri_vEXT",
    "GetPointerv", "GetPolygonStipple", "GetProgramBinary", "GetProgramEnvParameterdvARB",
    "GetProgramEnvParameterfvARB", "GetProgramInfoLog", "GetProgramInterfaceiv", "GetProgramLocalParameterdvARB",
    "GetProgramLocalParameterfvARB", "GetProgramPipelineInfoLog", "GetProgramPipelineiv", "GetProgramResourceIndex",
    "GetProgramResourceLocation", "GetProgramResourceLocationIndex", "GetProgramResourceName",
    "GetProgramResourceiv", "GetProgramStageiv", "GetProgramStringARB", "GetProgramiv", "GetProgramivARB",
    "GetQueryIndexediv", "GetQueryObjecti64v", "GetQueryObjecti64vARB", "GetQueryObjecti64vEXT", "GetQueryObjectiv",
    "GetQueryObjectivARB", "GetQueryObjectivEXT", "GetQueryObjectui64v", "GetQueryObjectui64vARB",
    "GetQueryObjectui64vEXT", "GetQueryObjectuiv", "GetQueryObjectuivARB", "GetQueryObjectuivEXT", "GetQueryiv",
    "GetQueryivARB", "GetQueryivEXT", "GetRenderbufferParameteriv", "GetRenderbufferParameterivEXT",
    "GetSamplerParameterIiv", "GetSamplerParameterIuiv", "GetSamplerParameterfv", "GetSamplerParameteriv",
    "GetShaderInfoLog", "GetShaderPrecisionFormat", "GetShaderSource", "GetShaderSourceARB", "GetShaderiv",
    "GetString", "GetStringi", "GetSubroutineIndex", "GetSubroutineUniformLocation", "GetSynciv", "GetTexEnvfv",
    "GetTexEnviv", "GetTexGendv", "GetTexGenfv", "GetTexGeniv", "GetTexImage", "GetTexLevelParameterfv",
    "GetTexLevelParameteriv", "GetTexParameterIiv", "GetTexParameterIivEXT", "GetTexParameterIuiv",
    "GetTexParameterIuivEXT", "GetTexParameterfv", "GetTexParameteriv", "GetTexParameterui64vZAREL",
    "GetTextureHandleARB", "GetTextureImageEXT", "GetTextureLevelParameterfvEXT", "GetTextureLevelParameterivEXT",
    "GetTextureParameterIivEXT", "GetTextureParameterIuivEXT", "GetTextureParameterfvEXT",
    "GetTextureParameterivEXT", "GetTextureSamplerHandleARB", "GetTransformFeedbackVarying",
    "GetTransformFeedbackVaryingEXT", "GetUniformBlockIndex", "GetUniformIndices", "GetUniformLocation",
    "GetUniformLocationARB", "GetUniformSubroutineuiv", "GetUniformdv", "GetUniformfv", "GetUniformfvARB",
    "GetUniformiv", "GetUniformivARB", "GetUniformuiv", "GetUniformuivEXT", "GetVertexArrayIntegeri_vEXT",
    "GetVertexArrayIntegervEXT", "GetVertexArrayPointeri_vEXT", "GetVertexArrayPointervEXT", "GetVertexAttribIiv",
    "GetVertexAttribIivEXT", "GetVertexAttribIuiv", "GetVertexAttribIuivEXT", "GetVertexAttribLdv",
    "GetVertexAttribLui64vARB", "GetVertexAttribPointerv", "GetVertexAttribPointervARB", "GetVertexAttribdv",
    "GetVertexAttribdvARB", "GetVertexAttribfv", "GetVertexAttribfvARB", "GetVertexAttribiv",
    "GetVertexAttribivARB", "GetnColorTableARB", "GetnCompressedTexImageARB", "GetnMapdvARB", "GetnMapfvARB",
    "GetnMapivARB", "GetnPixelMapfvARB", "GetnPixelMapuivARB", "GetnPixelMapusvARB", "GetnPolygonStippleARB",
    "GetnTexImageARB", "GetnUniformdvARB", "GetnUniformfv", "GetnUniformfvARB", "GetnUniformfvEXT", "GetnUniformiv",
    "GetnUniformivARB", "GetnUniformivEXT", "GetnUniformuiv", "GetnUniformuivARB", "IsBuffer", "IsBufferARB",
    "IsEnabled", "IsEnabledIndexedEXT", "IsEnabledi", "IsFramebuffer", "IsFramebufferEXT",
    "IsImageHandleResidentARB", "IsProgram", "IsProgramARB", "IsProgramPipeline", "IsQuery", "IsQueryARB",
    "IsQueryEXT", "IsRenderbuffer", "IsRenderbufferEXT", "IsSampler", "IsShader", "IsSync", "IsTexture",
    "IsTextureHandleResidentARB", "IsTransformFeedback", "IsVertexArray", "IsVertexArrayARB", "ValidateProgram",
    "ValidateProgramARB", "ValidateProgramPipeline", "FeedbackBuffer", "RenderMode", "SelectBuffer", "ReadPixels",
    "ReadnPixels", "ReadnPixelsARB", "ReadnPixelsEXT", "BlendBarrierKHR", "ClientWaitSync",
    "CreateSyncFromCLeventARB", "DeleteSync", "FenceSync", "Finish", "Flush", "MemoryBarrier", "MemoryBarrierEXT",
    "SyncBufferStorageMemoryZAREL", "SyncTextureZAREL", "SyncTextureStorageMemoryZAREL", "TextureBarrier",
    "ArrayElement", "BindVertexArray", "BindVertexArrayARB", "BindVertexBuffer", "BindVertexBuffers",
    "ClientActiveTexture", "ClientActiveTextureARB", "ClientAttribDefaultEXT", "ColorPointer", "DeleteVertexArrays",
    "DeleteVertexArraysARB", "DisableClientState", "DisableVertexAttribArray", "DisableVertexAttribArrayARB",
    "EdgeFlagPointer", "EnableClientState", "EnableVertexAttribArray", "EnableVertexAttribArrayARB",
    "FogCoordPointer", "FogCoordPointerEXT", "GenVertexArrays", "GenVertexArraysARB", "IndexPointer",
    "InterleavedArrays", "LockArraysEXT", "NormalPointer", "PixelStoref", "PixelStorei", "PopClientAttrib",
    "PushClientAttrib", "PushClientAttribDefaultEXT", "SecondaryColorPointer", "SecondaryColorPointerEXT",
    "TexCoordPointer", "UnlockArraysEXT", "VertexAttribBinding", "VertexAttribDivisor", "VertexAttribDivisorARB",
    "VertexAttribFormat", "VertexAttribIFormat", "VertexAttribIPointer", "VertexAttribIPointerEXT",
    "VertexAttribLFormat", "VertexAttribLPointer", "VertexAttribPointer", "VertexAttribPointerARB",
    "VertexBindingDivisor", "VertexPointer", "BindBuffer", "BindBufferARB", "BindBufferBase", "BindBufferBaseEXT",
    "BindBufferOffsetEXT", "BindBufferRange", "BindBufferRangeEXT", "BindBuffersBase", "BindBuffersRange",
    "BufferData", "BufferDataARB", "BufferStorage", "BufferSubData", "BufferSubDataARB",
    "CalculateBufferAlignmentZAREL", "ClearBufferData", "ClearBufferSubData", "ClearNamedBufferDataEXT",
    "ClearNamedBufferSubDataEXT", "CopyBufferSubData", "DeleteBuffers", "DeleteBuffersARB",
    "FlushMappedBufferRange", "FlushMappedNamedBufferRangeEXT", "GenBuffers", "GenBuffersARB",
    "InvalidateBufferData", "InvalidateBufferSubData", "MapBuffer", "MapBufferARB", "MapBufferRange",
    "MapNamedBufferEXT", "MapNamedBufferRangeEXT", "NamedBufferDataEXT", "NamedBufferStorageEXT",
    "NamedBufferSubDataEXT", "NamedCopyBufferSubDataEXT", "TexBuffer", "TexBufferARB", "TexBufferRange",
    "TextureBufferRangeEXT", "UnmapBuffer", "UnmapBufferARB", "UnmapNamedBufferEXT", "BindImageTextures",
    "BindSamplers", "BindTextures", "CalculateStorageParameterForTextureZAREL", "ClearTexImage", "ClearTexSubImage",
    "CopyImageSubData", "DeleteSamplers", "DeleteTextures", "EGLImageResolveZAREL", "EGLImageTargetTexture2DOES",
    "GenSamplers", "GenTextures", "GenerateMipmap", "GenerateMipmapEXT", "GenerateMultiTexMipmapEXT",
    "GenerateTextureMipmapEXT", "InvalidateTexImage", "InvalidateTexSubImage", "MakeImageHandleNonResidentARB",
    "MakeImageHandleResidentARB", "MakeTextureHandleNonResidentARB", "MakeTextureHandleResidentARB",
    "MapTexture2DZAREL", "TexImage2DMultisample", "TexImage3DMultisample", "TexPageCommitmentARB", "TexStorage1D",
    "TexStorage1DEXT", "TexStorage1DWithFlagsZAREL", "TexStorage2D", "TexStorage2DEXT", "TexStorage2DMultisample",
    "TexStorage2DMultisampleWithFlagsZAREL", "TexStorage2DWithFlagsZAREL", "TexStorage3D", "TexStorage3DEXT",
    "TexStorage3DMultisample", "TexStorage3DMultisampleWithFlagsZAREL", "TexStorage3DWithFlagsZAREL",
    "TexturePageCommitmentEXT", "TextureStorage1DEXT", "TextureStorage2DEXT", "TextureStorage2DMultisampleEXT",
    "TextureStorage3DEXT", "TextureStorage3DMultisampleEXT", "TextureView", "UnmapTexture2DZAREL",
    "ApplyFramebufferAttachmentCMAAZAREL", "BindFramebuffer", "BindFramebufferEXT", "BindRenderbuffer",
    "BindRenderbufferEXT", "BlitFramebuffer", "BlitFramebufferEXT", "DeleteFramebuffers", "DeleteFramebuffersEXT",
    "DeleteRenderbuffers", "DeleteRenderbuffersEXT", "EGLImageTargetRenderbufferStorageOES",
    "FramebufferDrawBufferEXT", "FramebufferDrawBuffersEXT", "FramebufferParameteri", "FramebufferReadBufferEXT",
    "FramebufferRenderbuffer", "FramebufferRenderbufferEXT", "FramebufferTexture", "FramebufferTexture1D",
    "FramebufferTexture1DEXT", "FramebufferTexture2D", "FramebufferTexture2DEXT", "FramebufferTexture3D",
    "FramebufferTexture3DEXT", "FramebufferTextureARB", "FramebufferTextureEXT", "FramebufferTextureFaceARB",
    "FramebufferTextureFaceEXT", "FramebufferTextureLayer", "FramebufferTextureLayerARB",
    "FramebufferTextureLayerEXT", "GenFramebuffers", "GenFramebuffersEXT", "GenRenderbuffers",
    "GenRenderbuffersEXT", "InvalidateFramebuffer", "InvalidateSubFramebuffer", "NamedFramebufferParameteriEXT",
    "NamedFramebufferRenderbufferEXT", "NamedFramebufferTexture1DEXT", "NamedFramebufferTexture2DEXT",
    "NamedFramebufferTexture3DEXT", "NamedFramebufferTextureEXT", "NamedFramebufferTextureFaceEXT",
    "NamedFramebufferTextureLayerEXT", "NamedRenderbufferStorageEXT", "NamedRenderbufferStorageMultisampleEXT",
    "RenderbufferStorage", "RenderbufferStorageEXT", "RenderbufferStorageMultisample",
    "RenderbufferStorageMultisampleEXT", "ActiveShaderProgram", "AttachObjectARB", "AttachShader",
    "BindAttribLocation", "BindAttribLocationARB", "BindFragDataLocation", "BindFragDataLocationEXT",
    "BindFragDataLocationIndexed", "BindProgramPipeline", "CompileShader", "CompileShaderARB", "CreateProgram",
    "CreateProgramObjectARB", "CreateShader", "CreateShaderObjectARB", "CreateShaderProgramv", "DeleteObjectARB",
    "DeleteProgram", "DeleteProgramPipelines", "DeleteProgramsARB", "DeleteShader", "DetachObjectARB",
    "DetachShader", "GenProgramPipelines", "GenProgramsARB", "LinkProgram", "LinkProgramARB", "ProgramBinary",
    "ProgramParameteri", "ProgramParameteriARB", "ProgramParameteriEXT", "ProgramUniformHandleui64ARB",
    "ProgramUniformHandleui64vARB", "ReleaseShaderCompiler", "ShaderBinary", "ShaderSource", "ShaderSourceARB",
    "ShaderStorageBlockBinding", "TransformFeedbackVaryings", "TransformFeedbackVaryingsEXT", "UniformBlockBinding",
    "UniformHandleui64ARB", "UniformHandleui64vARB", "UseProgramStages", "VertexAttribL1ui64ARB",
    "VertexAttribL1ui64vARB", "VertexAttribL2ui64ARB", "VertexAttribL2ui64vARB", "VertexAttribL3ui64ARB",
    "VertexAttribL3ui64vARB", "VertexAttribL4ui64ARB", "VertexAttribL4ui64vARB", "BeginPerfQueryZAREL",
    "BeginQueryIndexed", "CreatePerfQueryZAREL", "DeletePerfQueryZAREL", "DeleteQueries", "DeleteQueriesARB",
    "DeleteQueriesEXT", "EndPerfQueryZAREL", "EndQueryIndexed", "GenQueries", "GenQueriesARB", "GenQueriesEXT",
    "SetPerfQueryConfigZAREL", "BindTransformFeedback", "DeleteTransformFeedbacks", "GenTransformFeedbacks",
    "PauseTransformFeedback", "ResumeTransformFeedback", "DispatchCompute", "DispatchComputeIndirect",
    "DrawArraysIndirect", "DrawArraysInstancedBaseInstance", "DrawElementsIndirect",
    "DrawElementsInstancedBaseInstance", "DrawElementsInstancedBaseVertexBaseInstance", "DrawTransformFeedback",
    "DrawTransformFeedbackInstanced", "DrawTransformFeedbackStreamInstanced", "MultiDrawArraysIndirect",
    "MultiDrawArraysIndirectCountARB", "MultiDrawElementsIndirect", "MultiDrawElementsIndirectCountARB",
    "DebugMessageCallback", "DebugMessageCallbackARB", "DebugMessageCallbackKHR", "DebugMessageControl",
    "DebugMessageControlARB", "DebugMessageControlKHR", "DebugMessageInsert", "DebugMessageInsertARB",
    "DebugMessageInsertKHR", "ObjectLabel", "ObjectLabelKHR", "ObjectPtrLabel", "ObjectPtrLabelKHR",
    "PopDebugGroup", "PopDebugGroupKHR", "PushDebugGroup", "PushDebugGroupKHR", "AddSwapHintRectWIN", "ClampColor",
    "ClampColorARB", "CoarseFragmentParameterfZAREL", "CoarseFragmentParameteriZAREL", "FreeCachedAllocations",
    "PatchParameterfv", "PatchParameteri", "PrimitiveRestartIndex", "PrimitiveRestartIndexNV", "ProvokingVertex",
    "ProvokingVertexEXT", "SampleMaski"
};

/// Entry points only the OpenGL ES tables implement, and the five that no
/// table implements.
constexpr const char* kSlotKindsUnregistered[] = {
    "ActiveShaderProgramEXT", "AlphaFuncx", "AlphaFuncxOES", "BindFramebufferOES", "BindProgramPipelineEXT",
    "BindRenderbufferOES", "BindVertexArrayOES", "BlendBarrier", "BlendEquationOES", "BlendEquationSeparateOES",
    "BlendEquationSeparateiEXT", "BlendEquationSeparateiOES", "BlendEquationiEXT", "BlendEquationiOES",
    "BlendFuncSeparateOES", "BlendFuncSeparateiEXT", "BlendFuncSeparateiOES", "BlendFunciEXT", "BlendFunciOES",
    "BufferStorageEXT", "CheckFramebufferStatusOES", "ClearColorx", "ClearColorxOES", "ClearDepthfOES",
    "ClearDepthx", "ClearDepthxOES", "ClipPlanef", "ClipPlanefOES", "ClipPlanex", "ClipPlanexOES", "Color4x",
    "Color4xOES", "ColorMaskiEXT", "ColorMaskiOES", "CombinerInputNV", "CombinerOutputNV", "CombinerParameterfvNV",
    "CombinerParameteriNV", "CompressedTexImage3DOES", "CompressedTexSubImage3DOES", "CopyImageSubDataEXT",
    "CopyImageSubDataOES", "CopyTexSubImage3DOES", "CreateShaderProgramvEXT", "DeleteFramebuffersOES",
    "DeleteProgramPipelinesEXT", "DeleteRenderbuffersOES", "DeleteVertexArraysOES", "DepthRangefOES", "DepthRangex",
    "DepthRangexOES", "DisableiEXT", "DisableiOES", "DiscardFramebufferEXT", "DrawArraysInstancedEXT",
    "DrawBuffersEXT", "DrawElementsBaseVertexEXT", "DrawElementsBaseVertexOES",
    "DrawElementsInstancedBaseVertexEXT", "DrawElementsInstancedBaseVertexOES", "DrawElementsInstancedEXT",
    "DrawRangeElementsBaseVertexEXT", "DrawRangeElementsBaseVertexOES", "DrawTexfOES", "DrawTexfvOES",
    "DrawTexiOES", "DrawTexivOES", "DrawTexsOES", "DrawTexsvOES", "DrawTexxOES", "DrawTexxvOES", "EnableiEXT",
    "EnableiOES", "FinalCombinerInputNV", "FlushMappedBufferRangeEXT", "Fogx", "FogxOES", "Fogxv", "FogxvOES",
    "FramebufferRenderbufferOES", "FramebufferTexture2DOES", "FramebufferTexture3DOES",
    "FramebufferTextureFaceZAREL", "FramebufferTextureLayerZAREL", "FramebufferTextureOES",
    "FramebufferTextureZAREL", "Frustumf", "FrustumfOES", "Frustumx", "FrustumxOES", "GenFramebuffersOES",
    "GenProgramPipelinesEXT", "GenRenderbuffersOES", "GenVertexArraysOES", "GenerateMipmapOES",
    "GetBufferPointervOES", "GetClipPlanef", "GetClipPlanefOES", "GetClipPlanex", "GetClipPlanexOES", "GetFixedv",
    "GetFixedvOES", "GetFramebufferAttachmentParameterivOES", "GetGraphicsResetStatusKHR", "GetLightxv",
    "GetLightxvOES", "GetMaterialxv", "GetMaterialxvOES", "GetPointervKHR", "GetProgramBinaryOES",
    "GetProgramPipelineInfoLogEXT", "GetProgramPipelineivEXT", "GetRenderbufferParameterivOES",
    "GetSamplerParameterIivEXT", "GetSamplerParameterIivOES", "GetSamplerParameterIuivEXT",
    "GetSamplerParameterIuivOES", "GetTexEnvxv", "GetTexEnvxvOES", "GetTexGenfvOES", "GetTexGenivOES",
    "GetTexGenxvOES", "GetTexParameterIivOES", "GetTexParameterIuivOES", "GetTexParameterxv",
    "GetTexParameterxvOES", "GetnUniformfvKHR", "GetnUniformivKHR", "GetnUniformuivKHR", "InsertEventMarkerEXT",
    "IsEnablediEXT", "IsEnablediOES", "IsFramebufferOES", "IsProgramPipelineEXT", "IsRenderbufferOES",
    "IsVertexArrayOES", "LightModelx", "LightModelxOES", "LightModelxv", "LightModelxvOES", "Lightx", "LightxOES",
    "Lightxv", "LightxvOES", "LineWidthx", "LineWidthxOES", "LoadMatrixx", "LoadMatrixxOES", "MapBufferOES",
    "MapBufferRangeEXT", "Materialx", "MaterialxOES", "Materialxv", "MaterialxvOES", "MemoryBarrierByRegion",
    "MinSampleShadingOES", "MultMatrixx", "MultMatrixxOES", "MultiDrawElementsBaseVertexEXT", "MultiTexCoord1bOES",
    "MultiTexCoord1bvOES", "MultiTexCoord2bOES", "MultiTexCoord2bvOES", "MultiTexCoord3bOES", "MultiTexCoord3bvOES",
    "MultiTexCoord4bOES", "MultiTexCoord4bvOES", "MultiTexCoord4x", "MultiTexCoord4xOES", "Normal3x", "Normal3xOES",
    "Orthof", "OrthofOES", "Orthox", "OrthoxOES", "PatchParameterfvEXT", "PatchParameterfvOES",
    "PatchParameteriEXT", "PatchParameteriOES", "PointParameterx", "PointParameterxOES", "PointParameterxv",
    "PointParameterxvOES", "PointSizePointerOES", "PointSizex", "PointSizexOES", "PolygonModeNV", "PolygonOffsetx",
    "PolygonOffsetxOES", "PopGroupMarkerEXT", "PrimitiveBoundingBox", "PrimitiveBoundingBoxEXT",
    "PrimitiveBoundingBoxOES", "ProgramBinaryOES", "ProgramParameteriZAREL", "PushGroupMarkerEXT",
    "QueryCounterEXT", "QueryMatrixxOES", "ReadnPixelsKHR", "RenderbufferStorageOES", "Rotatex", "RotatexOES",
    "SampleCoveragex", "SampleCoveragexOES", "SamplerParameterIivEXT", "SamplerParameterIivOES",
    "SamplerParameterIuivEXT", "SamplerParameterIuivOES", "Scalex", "ScalexOES", "TexBufferEXT", "TexBufferOES",
    "TexBufferRangeEXT", "TexBufferRangeOES", "TexCoord2bOES", "TexCoord2bvOES", "TexCoord3bOES", "TexCoord3bvOES",
    "TexCoord4bOES", "TexCoord4bvOES", "TexEnvx", "TexEnvxOES", "TexEnvxv", "TexEnvxvOES", "TexGenfOES",
    "TexGenfvOES", "TexGeniOES", "TexGenivOES", "TexGenxOES", "TexGenxvOES", "TexImage3DOES", "TexParameterIivOES",
    "TexParameterIuivOES", "TexParameterx", "TexParameterxOES", "TexParameterxv", "TexParameterxvOES",
    "TexStorage3DMultisampleOES", "TexSubImage3DOES", "Translatex", "TranslatexOES", "UnmapBufferOES",
    "UseProgramStagesEXT", "ValidateProgramPipelineEXT", "Vertex2bOES", "Vertex2bvOES", "Vertex3bOES",
    "Vertex3bvOES", "Vertex4bOES", "Vertex4bvOES", "VertexAttribDivisorEXT"
};

/// The list commands, which act at once while compiling.
constexpr const char* kSlotKindsListControl[] = {"NewList", "EndList", "GenLists", "DeleteLists", "IsList"};

// Finds a slot by walking kSlotNames from index 0 and comparing whole strings, so the match is
// exact and case-sensitive, and a suffix counts: "ActiveTexture" and "ActiveTextureARB" give two
// different slots. The names carry no "gl" prefix. The result is a signed int so that -1 can mean
// "no such slot"; callers have to test for it before using the value as a table index.
int slotKindsSlotOf(const std::string& name) {
  // The scan is linear and runs again for every name looked up. That is affordable for a test, and
  // it keeps the lookup free of any index that would have to be built and kept in step with the
  // slot names.
  for (uint32_t i = 0; i < kSlotCount; ++i)
    if (name == kSlotNames[i])
      return int(i);
  // Reached when no slot matched. Cast to uint32_t, this value becomes 4294967295, far past the
  // last slot, which is why both users of this function check for a result of at least 0.
  return -1;
}

// Turns one of the name arrays into a set for fast membership tests and checks on the way that
// each name belongs to a real slot. Taking the array by reference lets N be deduced from it, so a
// list can grow or shrink without a count to maintain. A pointer parameter would lose the length,
// and the range-for below would not compile.
template <size_t N> std::set<std::string> slotKindsSet(const char* const (&names)[N]) {
  // The set holds each name once, so a name written twice in a list collapses into a single
  // element without a failure.
  std::set<std::string> out;
  for (const char* name : names) {
    // This catches a misspelled or outdated name. The slot loop in the test starts from the slot
    // names and asks whether each is listed, so it would never visit a listed name that has no
    // slot. EXPECT is used because gtest's ASSERT macros return without a value and so need a void
    // function; it also lets one run report every bad name in the list.
    EXPECT_GE(slotKindsSlotOf(name), 0) << "no slot " << name;
    // The name goes in even when the check above failed. It cannot affect the comparisons later,
    // since these look up only names that come from kSlotNames.
    out.insert(name);
  }
  return out;
}

// Walks the slots, not the lists, so coverage runs both ways: slotKindsSet ties every listed name
// to a slot, and the loop gives every slot a verdict. A slot in none of the lists is held to the
// strictest case, that of a recorded command. A newly added entry point that acts at once, or that
// is a no-op everywhere, therefore fails here until its name is put in the matching list.
TEST(DisplayListSlotKinds, EverySlotExecutesAtOnceIsANoopOrRecords) {
  // The sets are built before the loop, so a name without a slot is reported first, outside any
  // slot's trace. Each later membership test is then a tree lookup instead of a scan through
  // hundreds of names.
  const std::set<std::string> atOnce = slotKindsSet(kSlotKindsAtOnce);
  const std::set<std::string> unregistered = slotKindsSet(kSlotKindsUnregistered);
  // Kept apart from the at-once names although both lead to the same checks below. EndList shows
  // why these commands cannot be recorded: if it became a node in the list being compiled, nothing
  // would end the compilation.
  const std::set<std::string> control = slotKindsSet(kSlotKindsListControl);
  // The index i means the same entry point in kSlotNames and in each table read through
  // slotAddress. The comparisons below rest on that shared numbering, so a table with another slot
  // order would compare unrelated commands.
  for (uint32_t i = 0; i < kSlotCount; ++i) {
    // Converted to std::string once because the sets are keyed by std::string; passing the raw
    // pointer to count() would build a temporary string at each lookup.
    const std::string name = kSlotNames[i];
    // Adds the slot name to any failure reported in this iteration. The comparisons print only
    // addresses, and most carry no message, so without the trace a failure would not tell which
    // command is wrong. The trace ends with the loop body, so names do not pile up.
    SCOPED_TRACE(name);
    // The checks compare addresses and call nothing, so no GL context is needed. What the test
    // learns is which function sits in a slot, not what that function does.
    const EntryPointAddress exec = slotAddress(execDispatch, i);
    const EntryPointAddress save = slotAddress(saveDispatch, i);
    // In compile-and-execute mode a command has to take effect and also be stored. For a recorded
    // command, neither the ordinary implementation nor the save entry does both, hence the third
    // table.
    const EntryPointAddress compileExec = slotAddress(compileExecDispatch, i);
    // This case is tested first, so a name that stood in this list and in one of the other two
    // would be judged as a no-op only. Moving the branch down would change the verdict for such a
    // name.
    if (unregistered.count(name)) {
      // The no-op is read at the same index i, not taken from one fixed slot. The comparison thus
      // holds whether the slots share a single no-op function or have separate ones to suit their
      // different signatures.
      const EntryPointAddress noop = slotAddress(noopDispatch, i);
      // For "AlphaFuncx" this demands that the ordinary desktop entry is the no-op. If a desktop
      // implementation were registered for it, this line would fail, and the name would have to
      // leave the unregistered list.
      EXPECT_EQ(exec, noop);
      // The save entry must be the no-op too. Otherwise compiling a list could add a node for a
      // command that has no effect when called directly.
      EXPECT_EQ(save, noop);
      EXPECT_EQ(compileExec, noop);
    } else if (atOnce.count(name) || control.count(name)) {
      // Equality means that compiling does not change the command. "GetError" is an example: it
      // has to hand its result back to the caller straight away, which a node replayed later could
      // not do. The same holds for "GenLists", whose returned name the caller needs at once.
      EXPECT_EQ(save, exec);
      // With the ordinary implementation in this slot as well, a call runs exactly once and
      // nothing is added to the list, just as in plain compile mode.
      EXPECT_EQ(compileExec, exec);
    } else {
      // "ActiveTexture" is in none of the lists and so arrives here. Were its save entry the
      // ordinary implementation, the command would change state while the list was being compiled
      // and would be missing when the list was called.
      EXPECT_NE(save, exec) << "a recorded command has a save entry";
      // With the ordinary implementation here, the command would run during compilation but leave
      // no node, so a later call of the list would skip it.
      EXPECT_NE(compileExec, exec) << "a recorded command has a wrapper";
      // Completes the pairwise comparison, so all three addresses must differ. If the save entry
      // stood in the compile-and-execute table, the command would be stored but would not take
      // effect during compilation. Two commands are not compared with each other here, so entries
      // shared between aliases do not matter to this test.
      EXPECT_NE(compileExec, save);
    }
  }
}

// Alias slots of one ordinary implementation share its save entry and its
// wrapper.
TEST(DisplayListSlotKinds, AliasesShareOneSaveEntryAndOneWrapper) {
  // Each inner list names slots that are expected to share entries, with the first name as the
  // reference. None of these names is in the at-once or no-op lists, so the previous test already
  // requires their save entries and wrappers to differ from the ordinary implementation. A group
  // of at-once commands would show little here, since their tables simply repeat the ordinary
  // entry.
  const std::vector<std::vector<const char*>> groups = {
      {"ActiveTexture", "ActiveTextureARB"},
      {"MultiDrawArrays", "MultiDrawArraysEXT", "MultiDrawArraysSUN"},
  };
  // Groups are independent: members are compared within their own group, and nothing is required
  // between, say, ActiveTexture and MultiDrawArrays.
  for (const std::vector<const char*>& group : groups) {
    // Comparing each member with the first is enough, because equality is transitive: if the EXT
    // and SUN spellings of MultiDrawArrays both equal the first, they also equal each other.
    const int first = slotKindsSlotOf(group[0]);
    // ASSERT ends the test here, because a missing reference slot would leave nothing valid to
    // compare with, and -1 would turn into a huge index in the casts below. It is allowed in this
    // place because a gtest test body is a void function.
    ASSERT_GE(first, 0) << group[0];
    // The first name is visited as well and compared with itself, which always agrees. This keeps
    // the loop free of a special case and costs two trivial checks per group.
    for (const char* alias : group) {
      const int slot = slotKindsSlotOf(alias);
      // Guards the casts below in the same way for each alias. A failure also skips the remaining
      // aliases and groups, so fix the reported name before drawing conclusions about the others.
      ASSERT_GE(slot, 0) << alias;
      // The previous test would accept an alias with a save entry of its own, as long as it
      // differed from the ordinary one; only this comparison demands that it is shared. For the
      // second group, slots "MultiDrawArraysEXT" and "MultiDrawArraysSUN" must both hold the
      // address found at "MultiDrawArrays".
      EXPECT_EQ(slotAddress(saveDispatch, uint32_t(slot)), slotAddress(saveDispatch, uint32_t(first))) << alias;
      // Checked separately from the save entry because the two tables are filled independently as
      // far as this test is concerned: an alias could share one and not the other. The alias name
      // is streamed into the message since no SCOPED_TRACE is active here.
      EXPECT_EQ(slotAddress(compileExecDispatch, uint32_t(slot)), slotAddress(compileExecDispatch, uint32_t(first)))
          << alias;
    }
  }
}

} // namespace
} // namespace qa
