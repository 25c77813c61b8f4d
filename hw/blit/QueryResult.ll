; The query result written into a buffer: push constant 0 holds the flags
; (the masks below say which bit is which), texels 0 and 1 of row 0 the
; begin and end counters as (low, high) pairs. The builder sets every
; constant before the module is compiled.

source_filename = "OGL_source_module"

@TimestampBits = constant i64 0
@TimestampToNanosecondsFactor = constant i64 0
@QueryStatusBit = constant i32 0
@QueryTimestampBit = constant i32 0
@QueryTimeElapsedBit = constant i32 0
@QueryDifferenceBit = constant i32 0
@QueryDifferenceAnyBit = constant i32 0
@ResultIssignedBit = constant i32 0
@ResultIs32Bit = constant i32 0
@MaxSINT = constant i32 2147483647
@MaxUINT = constant i32 -1
@FullMaskI64 = constant i64 -1

declare float @orvx.OrvISA.RuntimeValue(i32)
declare <4 x float> @orvx.OrvISA.ld.v4f32(i32, i32, i32, i32, i32, i32, i32, i32)
declare void @orvx.OrvISA.OUTPUT.f32(float, float, float, float, i32, i32)

; The 64-bit counter of a texel: channel 0 is the low half.
define internal i64 @counter(<4 x float> %texel) alwaysinline {
BB0:
  %c0 = extractelement <4 x float> %texel, i32 0
  %c1 = extractelement <4 x float> %texel, i32 1
  %lo = bitcast float %c0 to i32
  %hi = bitcast float %c1 to i32
  %lo64 = zext i32 %lo to i64
  %hi64 = zext i32 %hi to i64
  %hiShifted = shl i64 %hi64, 32
  %value = or i64 %hiShifted, %lo64
  ret i64 %value
}

; Whether \p flags has the bit of mask global \p mask.
define internal i1 @has(i32 %flags, i32* %mask) alwaysinline {
BB0:
  %bit = load i32, i32* %mask
  %set = and i32 %flags, %bit
  %has = icmp ne i32 %set, 0
  ret i1 %has
}

define void @entry() {
BB0:
  %flagsf = call float @orvx.OrvISA.RuntimeValue(i32 0)
  %flags = bitcast float %flagsf to i32
  %status = call i1 @has(i32 %flags, i32* @QueryStatusBit)
  br i1 %status, label %Result, label %Counters

Counters:
  %t0 = call <4 x float> @orvx.OrvISA.ld.v4f32(i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0)
  %t1 = call <4 x float> @orvx.OrvISA.ld.v4f32(i32 1, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0)
  %begin = call i64 @counter(<4 x float> %t0)
  %end = call i64 @counter(<4 x float> %t1)
  %timestamp = call i1 @has(i32 %flags, i32* @QueryTimestampBit)
  %elapsed = call i1 @has(i32 %flags, i32* @QueryTimeElapsedBit)
  %timestampBits = load i64, i64* @TimestampBits
  %fullMask = load i64, i64* @FullMaskI64
  %mask = select i1 %elapsed, i64 %timestampBits, i64 %fullMask
  %difference = sub i64 %end, %begin
  %masked = and i64 %difference, %mask
  %counted = select i1 %timestamp, i64 %end, i64 %masked
  %isTime = or i1 %timestamp, %elapsed
  %factor = load i64, i64* @TimestampToNanosecondsFactor
  %scaled = mul i64 %counted, %factor
  %value = select i1 %isTime, i64 %scaled, i64 %counted
  br label %Result

Result:
  %v0 = phi i64 [ 1, %BB0 ], [ %value, %Counters ]
  %any = call i1 @has(i32 %flags, i32* @QueryDifferenceAnyBit)
  %nonZero = icmp ne i64 %v0, 0
  %nonZero64 = zext i1 %nonZero to i64
  %v = select i1 %any, i64 %nonZero64, i64 %v0
  %lo = trunc i64 %v to i32
  %vHigh = lshr i64 %v, 32
  %hi = trunc i64 %vHigh to i32
  ; A 32-bit result saturates at the maximum of its type.
  %is32 = call i1 @has(i32 %flags, i32* @ResultIs32Bit)
  %signed = call i1 @has(i32 %flags, i32* @ResultIssignedBit)
  %maxSigned = load i32, i32* @MaxSINT
  %maxUnsigned = load i32, i32* @MaxUINT
  %max = select i1 %signed, i32 %maxSigned, i32 %maxUnsigned
  %max64 = zext i32 %max to i64
  %above = icmp ugt i64 %v, %max64
  %clamp32 = and i1 %is32, %above
  %lo32 = select i1 %clamp32, i32 %max, i32 %lo
  %hi32 = select i1 %clamp32, i32 0, i32 %hi
  ; A signed 64-bit result saturates at the signed maximum.
  %hiAbove = icmp ugt i32 %hi, %maxSigned
  %is64 = xor i1 %is32, true
  %signed64 = and i1 %is64, %signed
  %clamp64 = and i1 %signed64, %hiAbove
  %loOut = select i1 %clamp64, i32 %maxUnsigned, i32 %lo32
  %hiOut = select i1 %clamp64, i32 %maxSigned, i32 %hi32
  %loF = bitcast i32 %loOut to float
  %hiF = bitcast i32 %hiOut to float
  call void @orvx.OrvISA.OUTPUT.f32(float %loF, float %hiF, float 0.0, float 0.0, i32 0, i32 0)
  ret void
}

!orvx.compile.options = !{!0, !1}
!orvx.pixel.options = !{!2}
!0 = !{!"MadEnable", i1 true}
!1 = !{!"FastRelaxedMath", i1 true}
!2 = !{!"ForceEnableSimd32", i1 true}
