; The multisample layout read: the texel of a multisample surface's storage
; that holds pixel (x, y) of its single-sample view, for the sample count
; the builder selects through the four Is<N>Samples constants. srcZ is the
; surface pitch in tiles, srcW the samples' row length.

source_filename = "OGL_source_module"

@Is2Samples = constant i1 false
@Is4Samples = constant i1 false
@Is8Samples = constant i1 false
@Is16Samples = constant i1 false

declare float @orvx.OrvISA.DCL.inputVec.f32(i32, i32)
declare <4 x float> @orvx.OrvISA.ld.v4f32(i32, i32, i32, i32, i32, i32, i32, i32)
declare void @orvx.OrvISA.OUTPUT.f32(float, float, float, float, i32, i32)

define void @entry() {
BB0:
  %x = call float @orvx.OrvISA.DCL.inputVec.f32(i32 0, i32 2)
  %y = call float @orvx.OrvISA.DCL.inputVec.f32(i32 1, i32 2)
  %z = call float @orvx.OrvISA.DCL.inputVec.f32(i32 2, i32 2)
  %w = call float @orvx.OrvISA.DCL.inputVec.f32(i32 3, i32 2)
  %ix = fptoui float %x to i32
  %iy = fptoui float %y to i32
  %pitch = fptoui float %z to i32
  %rowLength = fptoui float %w to i32
  %is2 = load i1, i1* @Is2Samples
  %is8 = load i1, i1* @Is8Samples
  %is16 = load i1, i1* @Is16Samples
  ; The tile of the pixel along x.
  %tileX8 = udiv i32 %ix, 8
  %tileX4 = udiv i32 %ix, 4
  %tileX = select i1 %is2, i32 %tileX8, i32 %tileX4
  ; The linear tile index.
  %yQuarter = udiv i32 %iy, 4
  %yHalf = udiv i32 %iy, 2
  %yOdd = urem i32 %iy, 2
  %rows16 = mul i32 %yQuarter, %pitch
  %tile16 = add i32 %rows16, %tileX
  %rows8 = mul i32 %yHalf, %pitch
  %tile8 = add i32 %rows8, %tileX
  %tileX2 = shl i32 %tileX, 1
  %tileFew0 = add i32 %rows8, %tileX2
  %tileFew = add i32 %tileFew0, %yOdd
  %tileMany = select i1 %is8, i32 %tile8, i32 %tileFew
  %tile = select i1 %is16, i32 %tile16, i32 %tileMany
  ; Its row and place in the row, folded into two halves.
  %row = udiv i32 %tile, %rowLength
  %r = urem i32 %tile, %rowLength
  %half = lshr i32 %rowLength, 1
  %upper = icmp uge i32 %r, %half
  %fold = select i1 %upper, i32 %half, i32 0
  %place = sub i32 %r, %fold
  ; xSrc = (4 (L AND 1) + 16 (r' / 4) + 8 upper) >> 2
  %tileOdd = and i32 %tile, 1
  %xa = shl i32 %tileOdd, 2
  %placeQuarter = udiv i32 %place, 4
  %xb = shl i32 %placeQuarter, 4
  %upperBit = zext i1 %upper to i32
  %xc = shl i32 %upperBit, 3
  %xab = add i32 %xa, %xb
  %xabc = add i32 %xab, %xc
  %xSrc = lshr i32 %xabc, 2
  ; ySrc = 2 row + ((r' / 2) AND 1)
  %row2 = shl i32 %row, 1
  %placeHalf = udiv i32 %place, 2
  %placeBit = and i32 %placeHalf, 1
  %ySrc = add i32 %row2, %placeBit
  %c = call <4 x float> @orvx.OrvISA.ld.v4f32(i32 %xSrc, i32 %ySrc, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0)
  %c.0 = extractelement <4 x float> %c, i32 0
  %c.1 = extractelement <4 x float> %c, i32 1
  %c.2 = extractelement <4 x float> %c, i32 2
  %c.3 = extractelement <4 x float> %c, i32 3
  call void @orvx.OrvISA.OUTPUT.f32(float %c.0, float %c.1, float %c.2, float %c.3, i32 0, i32 0)
  ret void
}

!orvx.compile.options = !{!0, !1}
!orvx.pixel.options = !{!2}
!0 = !{!"MadEnable", i1 true}
!1 = !{!"FastRelaxedMath", i1 true}
!2 = !{!"ForceEnableSimd32", i1 true}
