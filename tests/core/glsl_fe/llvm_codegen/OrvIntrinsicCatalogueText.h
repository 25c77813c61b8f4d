// The GPU intrinsic catalogue as its table reads, one row per intrinsic:
// | id | `name` | result | parameters | overloads | attributes |
// "×N" repeats a parameter; "-" marks no overloads and nounwind alone;
// every intrinsic is nounwind. Test data, kept apart from the driver's
// own rows so that the two transcriptions check each other.
#ifndef QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_ORVINTRINSICCATALOGUETEXT_H
#define QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_ORVINTRINSICCATALOGUETEXT_H

namespace qa::test {

// Holds the expected signature and attributes of 227 GPU intrinsics as one raw string, to be read
// as text at run time. Rows run from id 4185 to 4411 in steps of one, so a reader can check the
// count and the numbering as well as each row's content. Each row stands alone: type names such as
// T0 get their meaning from the overloads cell of the same row and carry nothing over to the next.
// Nothing here parses the string, so a malformed row still compiles and can only show up when a
// test reads it.
constexpr const char kOrvCatalogueText[] = R"(
| 4185 | `DCL.DSCntrlPtInputVec` | <4 x float> | i32 ×2 | - | readnone |
| 4186 | `DCL.DSInputTessFactor` | float | i32 | - | readnone |
| 4187 | `DCL.DSPatchConstInputVec` | <4 x float> | i32 | - | readnone |
| 4188 | `DCL.GSinputVec` | <4 x float> | i32 ×2 | - | readnone |
| 4189 | `DCL.GSsystemValue` | float | i32 ×2 | - | readnone |
| 4190 | `DCL.HSControlPointID` | i32 | none | - | - |
| 4191 | `DCL.HSOutputCntrlPtInputVec` | <4 x float> | i32 ×2 | - | readonly |
| 4192 | `DCL.HSPatchConstInputVec` | <4 x float> | i32 | - | readonly |
| 4193 | `DCL.HSinputVec` | <4 x float> | i32 ×2 | - | readnone |
| 4194 | `DCL.ShaderInputVec` | T0 | i32 ×2 | T0 any vector | readnone |
| 4195 | `DCL.SystemValue` | T0 | i32 | T0 any float | readnone |
| 4196 | `DCL.input` | i32 | i32 ×2 | - | - |
| 4197 | `DCL.inputVec` | T0 | i32 ×2 | T0 any float | readnone |
| 4198 | `EndPrimitive` | void | i32 | - | - |
| 4199 | `GetBufferPtr` | T0 | i32 ×2 | T0 any pointer | readnone |
| 4200 | `GradientX` | T0 | T0 | T0 any float | readnone |
| 4201 | `GradientXfine` | float | float | - | readnone |
| 4202 | `GradientY` | T0 | T0 | T0 any float | readnone |
| 4203 | `GradientYfine` | float | float | - | readnone |
| 4204 | `GsCutControlHeader` | void | i32 ×17 | - | - |
| 4205 | `GsStreamHeader` | void | i32 ×65 | - | - |
| 4206 | `HSURBPatchHeaderRead` | <8 x float> | none | - | readnone |
| 4207 | `IEEE.Divide` | float | float ×2 | - | readnone |
| 4208 | `IEEE.Sqrt` | float | float | - | readnone |
| 4209 | `InnerScalarTessFactors` | void | i32, float | - | - |
| 4210 | `Interpolate` | float | i32, <2 x float> | - | readnone |
| 4211 | `MediaBlockRead` | T0 | i32 ×6 | T0 any integer | - |
| 4212 | `MediaBlockRectangleRead` | void | i32 ×7 | - | - |
| 4213 | `MediaBlockWrite` | void | i32 ×6, T0 | T0 any integer | - |
| 4214 | `OUTPUT` | void | T0 ×4, i32 ×2 | T0 any float | - |
| 4215 | `OUTPUTGS` | void | float ×4, i32 ×3 | - | - |
| 4216 | `OUTPUTGS2` | void | float ×8, i32 ×3 | - | - |
| 4217 | `OWordPtr` | T0 | i32 | T0 any pointer | readnone |
| 4218 | `OuterScalarTessFactors` | void | i32, float | - | - |
| 4219 | `OutputTessControlPoint` | void | float ×4, i32 ×3 | - | - |
| 4220 | `OutputTessFactors` | void | float ×6 | - | - |
| 4221 | `PHASE.INPUT` | float | i32 | - | readnone |
| 4222 | `PHASE.OUTPUT` | void | float, i32 | - | - |
| 4223 | `PatchConstantOutput` | void | T0 ×4, i32 ×2 | T0 any float | - |
| 4224 | `PixelPositionX` | i16 | none | - | readnone |
| 4225 | `PixelPositionY` | i16 | none | - | readnone |
| 4226 | `PullSampleIndexBarys` | <2 x float> | i32, i1 | - | readnone |
| 4227 | `PullSnappedBarys` | <2 x float> | i32 ×2, i1 | - | readnone |
| 4228 | `ROUNDNE` | float | float | - | readnone |
| 4229 | `RTDualBlendSource` | void | float, T0 ×8, float ×2, i32, i1 ×4, i32 | T0 any float | - |
| 4230 | `RTWrite` | void | T0, float, T0 ×4, float ×2, i32, i1 ×4, i32 | T0 any float | - |
| 4231 | `RenderTargetRead` | <4 x float> | i32 | - | readonly |
| 4232 | `RenderTargetReadSampleFreq` | <4 x float> | i32 ×2 | - | readonly |
| 4233 | `RuntimeValue` | float | i32 | - | readnone |
| 4234 | `SampleOffsetX` | float | i32 | - | readnone |
| 4235 | `SampleOffsetY` | float | i32 | - | readnone |
| 4236 | `ScalarTessFactors` | void | i32, float | - | - |
| 4237 | `SetDebugReg` | void | i32 ×2 | - | - |
| 4238 | `SetStream` | void | i32 ×2 | - | - |
| 4239 | `StackAlloca` | i8* | i32 | - | readnone |
| 4240 | `URBRead` | <8 x float> | i32 ×2 | - | readnone |
| 4241 | `URBWrite` | void | i32 ×2, float ×8 | - | - |
| 4242 | `WaveAll` | T0 | T0, i8 | T0 any integer | readnone |
| 4243 | `WaveBallot` | i32 | i1 | - | readnone |
| 4244 | `WavePrefix` | T0 | T0, i8 | T0 any integer | readnone |
| 4245 | `WaveShuffleIndex` | T0 | T0, i32 | T0 any integer | readnone |
| 4246 | `WorkGroupAny` | i32 | i32 | - | - |
| 4247 | `active.channel.mask` | i32 | none | - | - |
| 4248 | `add.pair` | {i32, i32} | i32 ×4 | - | readnone |
| 4249 | `atomiccounterinc` | i32 | T0 | T0 any pointer | - |
| 4250 | `atomiccounterpredec` | i32 | T0 | T0 any pointer | - |
| 4251 | `bfi` | i32 | i32 ×4 | - | readnone |
| 4252 | `bfrev` | i32 | i32 | - | readnone |
| 4253 | `broadcastMessagePhase` | T0 | i32 ×4 | T0 any integer | - |
| 4254 | `cmpSADs` | void | i32 ×4 | - | - |
| 4255 | `cmpxchgatomicraw` | i32 | T0, i32 ×3 | T0 any pointer | - |
| 4256 | `cmpxchgatomicrawA64` | i32 | T0, T1, i32 ×2 | T0 any pointer, T1 any pointer | - |
| 4257 | `cmpxchgatomicstructured` | i32 | T0, i32 ×4 | T0 any pointer | - |
| 4258 | `cmpxchgatomictyped` | i32 | T0, i32 ×5 | T0 any pointer | - |
| 4259 | `createMessagePhases` | i32 | i32 | - | - |
| 4260 | `createMessagePhasesNoInit` | i32 | i32 | - | - |
| 4261 | `cycleCounter` | <2 x i32> | none | - | - |
| 4262 | `discard` | void | i1 | - | - |
| 4263 | `dwordatomicraw` | i32 | T0, i32 ×3 | T0 any pointer | - |
| 4264 | `dwordatomicrawA64` | i32 | T0, T1, i32 ×2 | T0 any pointer, T1 any pointer | - |
| 4265 | `dwordatomicstructured` | i32 | T0, i32 ×4 | T0 any pointer | - |
| 4266 | `dwordatomictyped` | i32 | T0, i32 ×5 | T0 any pointer | - |
| 4267 | `eu.id` | i32 | none | - | readnone |
| 4268 | `eu.thread.id` | i32 | none | - | readnone |
| 4269 | `extractMVAndSAD` | void | i32 ×4 | - | - |
| 4270 | `f32tof16.rtz` | float | float | - | readnone |
| 4271 | `fcmpxchgatomicraw` | float | T0, i32, float ×2 | T0 any pointer | - |
| 4272 | `fcmpxchgatomicrawA64` | float | T0, T1, float ×2 | T0 any pointer, T1 any pointer | - |
| 4273 | `fcmpxchgatomicstructured` | float | T0, i32 ×2, float ×2 | T0 any pointer | - |
| 4274 | `firstbitHi` | i32 | i32 | - | readnone |
| 4275 | `firstbitLo` | i32 | i32 | - | readnone |
| 4276 | `firstbitShi` | i32 | i32 | - | readnone |
| 4277 | `floatatomicraw` | float | T0, i32, float, i32 | T0 any pointer | - |
| 4278 | `floatatomicrawA64` | float | T0, T1, float, i32 | T0 any pointer, T1 any pointer | - |
| 4279 | `floatatomicstructured` | float | T0, i32 ×2, float, i32 | T0 any pointer | - |
| 4280 | `flushsampler` | void | none | - | - |
| 4281 | `fsat` | T0 | T0 | T0 any float | readnone |
| 4282 | `ftof.rtn` | T0 | T1 | T0 any float, T1 any float | readnone |
| 4283 | `ftof.rtp` | T0 | T1 | T0 any float, T1 any float | readnone |
| 4284 | `ftof.rtz` | T0 | T1 | T0 any float, T1 any float | readnone |
| 4285 | `ftoi.rte` | T0 | T1 | T0 any integer, T1 any float | readnone |
| 4286 | `ftoi.rtn` | T0 | T1 | T0 any integer, T1 any float | readnone |
| 4287 | `ftoi.rtp` | T0 | T1 | T0 any integer, T1 any float | readnone |
| 4288 | `ftoui.rte` | T0 | T1 | T0 any integer, T1 any float | readnone |
| 4289 | `ftoui.rtn` | T0 | T1 | T0 any integer, T1 any float | readnone |
| 4290 | `ftoui.rtp` | T0 | T1 | T0 any integer, T1 any float | readnone |
| 4291 | `gather4` | T0 | T1 ×4, i32 ×6 | T0 any vector, T1 any float | readnone |
| 4292 | `gather4C` | T0 | T1 ×5, i32 ×6 | T0 any vector, T1 any float | readnone |
| 4293 | `gather4Cptr` | T0 | T1 ×5, T2, T3, i32 ×4 | T0 any vector, T1 any float, T2 any pointer, T3 any pointer | readnone |
| 4294 | `gather4PO` | T0 | T1 ×2, i32 ×2, T1, i32 ×6 | T0 any vector, T1 any float | readnone |
| 4295 | `gather4POC` | T0 | T1 ×3, i32 ×2, T1, i32 ×6 | T0 any vector, T1 any float | readnone |
| 4296 | `gather4POCptr` | T0 | T1 ×3, i32 ×2, T1, T2, T3, i32 ×4 | T0 any vector, T1 any float, T2 any pointer, T3 any pointer | readnone |
| 4297 | `gather4POptr` | T0 | T1 ×2, i32 ×2, T1, T2, T3, i32 ×4 | T0 any vector, T1 any float, T2 any pointer, T3 any pointer | readnone |
| 4298 | `gather4ptr` | T0 | T1 ×4, T2, T3, i32 ×4 | T0 any vector, T1 any float, T2 any pointer, T3 any pointer | readnone |
| 4299 | `getMessagePhase` | i32 | i32 ×2 | - | - |
| 4300 | `getMessagePhaseDW` | i32 | i32 ×3 | - | - |
| 4301 | `getMessagePhaseUB` | i8 | i32 ×3 | - | - |
| 4302 | `getMessagePhaseUW` | i16 | i32 ×3 | - | - |
| 4303 | `getMessagePhaseV` | T0 | i32 ×3 | T0 any integer | - |
| 4304 | `globalSync` | void | none | - | - |
| 4305 | `hw.thread.id` | i32 | none | - | readnone |
| 4306 | `ibfe` | i32 | i32 ×3 | - | readnone |
| 4307 | `imulH` | T0 | T0 ×2 | T0 any integer | readnone |
| 4308 | `itof.rtn` | float | i32 | - | readnone |
| 4309 | `itof.rtp` | float | i32 | - | readnone |
| 4310 | `itof.rtz` | float | i32 | - | readnone |
| 4311 | `ld` | T0 | i32 ×8 | T0 any vector | readnone |
| 4312 | `ldmcs` | <4 x float> | i32 ×8 | - | readnone |
| 4313 | `ldmcsptr` | T0 | i32 ×4, T1, i32 ×3 | T0 any vector, T1 any pointer | readnone |
| 4314 | `ldms` | T0 | i32 ×11 | T0 any vector | readnone |
| 4315 | `ldmsptr` | T0 | i32 ×7, T1, i32 ×3 | T0 any vector, T1 any pointer | readnone |
| 4316 | `ldmsptr16bit` | T0 | i16 ×9, T1, i32 ×3 | T0 any vector, T1 any pointer | readnone |
| 4317 | `ldptr` | T0 | i32 ×4, T1, i32 ×3 | T0 any vector, T1 any pointer | readonly |
| 4318 | `ldraw.indexed` | float | T0, i32 | T0 any pointer | readonly |
| 4319 | `ldrawvector.indexed` | T0 | T1, i32 | T0 any vector, T1 any pointer | readonly |
| 4320 | `ldstructured` | <4 x float> | T0, i32 ×2 | T0 any pointer | readonly |
| 4321 | `ldui` | <4 x i32> | i32 ×8 | - | readnone |
| 4322 | `ldui.ptr` | <4 x i32> | i32 ×4, T0, i32 ×3 | T0 any pointer | readonly |
| 4323 | `lod` | T0 | T1 ×4, i32 ×2 | T0 any vector, T1 any float | readnone |
| 4324 | `lodptr` | T0 | T1 ×4, T2, T3 | T0 any vector, T1 any float, T2 any pointer, T3 any pointer | readnone |
| 4325 | `max` | T0 | T0 ×2 | T0 any float | readnone |
| 4326 | `memoryfence` | void | i1 ×6 | - | - |
| 4327 | `min` | T0 | T0 ×2 | T0 any float | readnone |
| 4328 | `movcr` | i32 | i32 | - | - |
| 4329 | `movflag` | i32 | i32 | - | - |
| 4330 | `movreg` | i32 | i32 | - | - |
| 4331 | `mul.pair` | {i32, i32} | i32 ×4 | - | readnone |
| 4332 | `pair.to.ptr` | T0 | i32 ×2 | T0 any pointer | readnone |
| 4333 | `patchInstanceId` | i32 | none | - | readnone |
| 4334 | `ptr.to.pair` | {i32, i32} | T0 | T0 any pointer | readnone |
| 4335 | `ptrcast` | T0 | T1 | T0 any pointer, T1 any pointer | readnone |
| 4336 | `readsurfaceinfoptr` | <16 x i32> | T0, i32 | T0 any pointer | readnone |
| 4337 | `resinfo` | <4 x i32> | i32 ×2, i1 | - | readnone |
| 4338 | `resinfoptr` | <4 x i32> | T0, i32 | T0 any pointer | readnone |
| 4339 | `rsq` | T0 | T0 | T0 any float | readnone |
| 4340 | `sample` | T0 | T1 ×5, i32 ×5 | T0 any vector, T1 any float | readnone |
| 4341 | `sampleB` | T0 | T1 ×6, i32 ×5 | T0 any vector, T1 any float | readnone |
| 4342 | `sampleBC` | T0 | T1 ×6, i32 ×5 | T0 any vector, T1 any float | readnone |
| 4343 | `sampleBCptr` | T0 | T1 ×6, T2, T3, i32 ×3 | T0 any vector, T1 any float, T2 any pointer, T3 any pointer | readnone |
| 4344 | `sampleBptr` | T0 | T1 ×6, T2, T3, i32 ×3 | T0 any vector, T1 any float, T2 any pointer, T3 any pointer | readnone |
| 4345 | `sampleC` | T0 | T1 ×6, i32 ×5 | T0 any vector, T1 any float | readnone |
| 4346 | `sampleCptr` | T0 | T1 ×6, T2, T3, i32 ×3 | T0 any vector, T1 any float, T2 any pointer, T3 any pointer | readnone |
| 4347 | `sampleD` | T0 | T1 ×11, i32 ×5 | T0 any vector, T1 any float | readnone |
| 4348 | `sampleDC` | T0 | T1 ×11, i32 ×5 | T0 any vector, T1 any float | readnone |
| 4349 | `sampleDCptr` | T0 | T1 ×11, T2, T3, i32 ×3 | T0 any vector, T1 any float, T2 any pointer, T3 any pointer | readnone |
| 4350 | `sampleDptr` | T0 | T1 ×11, T2, T3, i32 ×3 | T0 any vector, T1 any float, T2 any pointer, T3 any pointer | readnone |
| 4351 | `sampleL` | T0 | T1 ×5, i32 ×5 | T0 any vector, T1 any float | readnone |
| 4352 | `sampleLC` | T0 | T1 ×6, i32 ×5 | T0 any vector, T1 any float | readnone |
| 4353 | `sampleLCptr` | T0 | T1 ×6, T2, T3, i32 ×3 | T0 any vector, T1 any float, T2 any pointer, T3 any pointer | readnone |
| 4354 | `sampleLptr` | T0 | T1 ×5, T2, T3, i32 ×3 | T0 any vector, T1 any float, T2 any pointer, T3 any pointer | readnone |
| 4355 | `sampleinfo` | <4 x i32> | i32, i1 | - | readnone |
| 4356 | `sampleinfoptr` | <4 x i32> | T0 | T0 any pointer | readnone |
| 4357 | `sampleptr` | T0 | T1 ×5, T2, T3, i32 ×3 | T0 any vector, T1 any float, T2 any pointer, T3 any pointer | readnone |
| 4358 | `setMessagePhase` | void | i32 ×3 | - | - |
| 4359 | `setMessagePhaseDW` | void | i32 ×4 | - | - |
| 4360 | `setMessagePhaseUB` | void | i32 ×3, i8 | - | - |
| 4361 | `setMessagePhaseUW` | void | i32 ×3, i16 | - | - |
| 4362 | `setMessagePhaseV` | void | i32 ×5, T0 | T0 any integer | - |
| 4363 | `simdBlockReadGlobal` | T0 | T1 | T0 any vector, T1 any pointer | readonly |
| 4364 | `simdBlockWriteGlobal` | void | T0, T1 | T0 any pointer, T1 any vector | - |
| 4365 | `simdLaneId` | i16 | none | - | readnone |
| 4366 | `simdMediaBlockRead` | T0 | i32 ×4 | T0 any vector | - |
| 4367 | `simdMediaBlockWrite` | void | i32 ×4, T0 | T0 any vector | - |
| 4368 | `simdMediaRegionCopy` | void | i32 ×12 | - | - |
| 4369 | `simdShuffle` | i32 | i32 ×2 | - | readnone |
| 4370 | `simdShuffleDown` | T0 | T0 ×2, i32 | T0 any integer | readnone |
| 4371 | `simdShuffle.f` | T0 | T0, i32 | T0 any float | readnone |
| 4372 | `simdSize` | i32 | none | - | readnone |
| 4373 | `slice.id` | i32 | none | - | readnone |
| 4374 | `source.value` | void | i32 | - | - |
| 4375 | `sqrt` | T0 | T0 | T0 any float | readnone |
| 4376 | `storeraw.indexed` | void | T0, i32, float | T0 any pointer | - |
| 4377 | `storerawvector.indexed` | void | T0, i32, T1 | T0 any pointer, T1 any vector | - |
| 4378 | `storestructured1` | void | T0, i32 ×2, float | T0 any pointer | - |
| 4379 | `storestructured2` | void | T0, i32 ×2, float ×2 | T0 any pointer | - |
| 4380 | `storestructured3` | void | T0, i32 ×2, float ×3 | T0 any pointer | - |
| 4381 | `storestructured4` | void | T0, i32 ×2, float ×4 | T0 any pointer | - |
| 4382 | `sub.pair` | {i32, i32} | i32 ×4 | - | readnone |
| 4383 | `subslice.id` | i32 | none | - | readnone |
| 4384 | `threadgroupbarrier` | void | none | - | noduplicate |
| 4385 | `typedread` | <4 x float> | T0, i32 ×3 | T0 any pointer | readonly |
| 4386 | `typedwrite` | void | T0, i32 ×4, float ×4 | T0 any pointer | - |
| 4387 | `uaddc` | T0 | T1 ×2 | T0 any vector, T1 any integer | readnone |
| 4388 | `uavSerializeAll` | void | none | - | - |
| 4389 | `uavSerializeOnResID` | void | i32 | - | - |
| 4390 | `ubfe` | i32 | i32 ×3 | - | readnone |
| 4391 | `uitof.rtn` | float | i32 | - | readnone |
| 4392 | `uitof.rtp` | float | i32 | - | readnone |
| 4393 | `uitof.rtz` | float | i32 | - | readnone |
| 4394 | `umulH` | T0 | T0 ×2 | T0 any integer | readnone |
| 4395 | `usubb` | T0 | T1 ×2 | T0 any vector, T1 any integer | readnone |
| 4396 | `vaBoolCentroid` | void | i8 addrspace(3)*, <2 x float>, <2 x i32>, i32 ×2 | - | - |
| 4397 | `vaBoolSum` | void | i8 addrspace(3)*, <2 x float>, <2 x i32>, i32 ×2 | - | - |
| 4398 | `vaCentroid` | void | i8 addrspace(3)*, <2 x float>, <2 x i32>, i32 ×2 | - | - |
| 4399 | `vaConvolve` | void | i8 addrspace(3)*, <2 x float>, i32 ×2 | - | - |
| 4400 | `vaConvolveGRF.16x1` | i16 | <2 x float>, i32 ×2 | - | - |
| 4401 | `vaConvolveGRF.16x4` | <4 x i16> | <2 x float>, i32 ×2 | - | - |
| 4402 | `vaDilate` | void | i8 addrspace(3)*, <2 x float>, i32 ×2 | - | - |
| 4403 | `vaErode` | void | i8 addrspace(3)*, <2 x float>, i32 ×2 | - | - |
| 4404 | `vaMinMax` | void | i8 addrspace(3)*, <2 x float>, i32 ×2 | - | - |
| 4405 | `vaMinMaxFilter` | void | i8 addrspace(3)*, <2 x float>, i32 ×2 | - | - |
| 4406 | `vmeSendFBR` | void | i32 ×8 | - | - |
| 4407 | `vmeSendFBR2` | void | i32 ×5 | - | - |
| 4408 | `vmeSendIME` | void | i32 ×8 | - | - |
| 4409 | `vmeSendIME2` | void | i32 ×6 | - | - |
| 4410 | `vmeSendSIC` | void | i32 ×6 | - | - |
| 4411 | `vmeSendSIC2` | void | i32 ×5 | - | - |
)";

} // namespace qa::test

#endif // QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_ORVINTRINSICCATALOGUETEXT_H
