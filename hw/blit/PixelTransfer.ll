; The pixel-transfer shader: one program for every format conversion and
; pixel-transfer operation of the GPU pixel paths, a chain of six stages
;   SampleSrc -> SwizzleSrc -> PixelTransfer -> Clamp -> SwizzleDst -> Pack
; each choosing its variant by the word of its slot (0-5) in constant
; buffer 15, so that one compiled program serves every format. The variant
; numbers form one space, 0-108, shared by all stages; the CPU side always
; writes one of a stage's own numbers into its slot.
;
; Every value travels as a 32-bit float; integer values are their bit
; patterns. Push constants (RuntimeValue n): 0-3 source masks, 4-7 source
; shifts, 8-11 normalisation divisors, 12-15 scale, 16-19 bias, 20-23 pack
; multipliers, 24-27 pack shifts, 28-31 pack masks, 32 index shift, 36
; index offset, 40-43 map sizes (float) or index masks (integer), 44
; stencil mask, 48-51 and 52-55 the integer clamp's minima and maxima.
; Texture 0 is the source, texture 1 the pixel maps (entry i of map k is
; channel k of texel (i, 0)).
;
; Shift amounts are taken modulo 32 and float-to-integer conversions
; saturate (NaN gives 0): values that come from the application never make
; an operation undefined.

source_filename = "OGL_source_module"

declare float @orvx.OrvISA.DCL.inputVec.f32(i32, i32)
declare float @orvx.OrvISA.DCL.SystemValue.f32(i32)
declare float @orvx.OrvISA.RuntimeValue(i32)
declare i32* @orvx.OrvISA.GetBufferPtr.p0i32(i32, i32)
declare float @orvx.OrvISA.fsat.f32(float)
declare <4 x float> @orvx.OrvISA.ld.v4f32(i32, i32, i32, i32, i32, i32, i32, i32)
declare <4 x float> @orvx.OrvISA.ldmcs(i32, i32, i32, i32, i32, i32, i32, i32)
declare <4 x float> @orvx.OrvISA.ldms.v4f32(i32, i32, i32, i32, i32, i32, i32, i32, i32, i32, i32)
declare void @orvx.OrvISA.OUTPUT.f32(float, float, float, float, i32, i32)

;===-- Utilities ----------------------------------------------------------===;

; The variant number of stage slot %slot.
define internal i32 @util.GetActiveSubroutine(i32 %slot) alwaysinline {
BB0:
  %table = call i32* @orvx.OrvISA.GetBufferPtr.p0i32(i32 15, i32 0)
  %at = getelementptr i32, i32* %table, i32 %slot
  %n = load i32, i32* %at
  ret i32 %n
}

define internal <4 x float> @util.vec(float %a, float %b, float %c, float %d) alwaysinline {
BB0:
  %v0 = insertelement <4 x float> undef, float %a, i32 0
  %v1 = insertelement <4 x float> %v0, float %b, i32 1
  %v2 = insertelement <4 x float> %v1, float %c, i32 2
  %v3 = insertelement <4 x float> %v2, float %d, i32 3
  ret <4 x float> %v3
}

define internal float @util.float(i32 %bits) alwaysinline {
BB0:
  %f = bitcast i32 %bits to float
  ret float %f
}

define internal float @util.sat(float %v) alwaysinline {
BB0:
  %s = call float @orvx.OrvISA.fsat.f32(float %v)
  ret float %s
}

define internal <4 x float> @util.sat4(<4 x float> %c) alwaysinline {
BB0:
  %c0 = extractelement <4 x float> %c, i32 0
  %c1 = extractelement <4 x float> %c, i32 1
  %c2 = extractelement <4 x float> %c, i32 2
  %c3 = extractelement <4 x float> %c, i32 3
  %s0 = call float @orvx.OrvISA.fsat.f32(float %c0)
  %s1 = call float @orvx.OrvISA.fsat.f32(float %c1)
  %s2 = call float @orvx.OrvISA.fsat.f32(float %c2)
  %s3 = call float @orvx.OrvISA.fsat.f32(float %c3)
  %s = call <4 x float> @util.vec(float %s0, float %s1, float %s2, float %s3)
  ret <4 x float> %s
}

; 1, -1 or 0.
define internal float @util.sign(float %v) alwaysinline {
BB0:
  %positive = fcmp ogt float %v, 0.0
  %negative = fcmp olt float %v, 0.0
  %low = select i1 %negative, float -1.0, float 0.0
  %s = select i1 %positive, float 1.0, float %low
  ret float %s
}

; Truncation toward zero to a signed integer, saturating; NaN gives 0.
define internal i32 @util.toSigned(float %v) alwaysinline {
BB0:
  %ordered = fcmp ord float %v, 0.0
  %low = fcmp olt float %v, -2147483648.0
  %high = fcmp oge float %v, 2147483648.0
  %bounded = select i1 %low, float 0.0, float %v
  %inRange = select i1 %high, float 0.0, float %bounded
  %safe = select i1 %ordered, float %inRange, float 0.0
  %i = fptosi float %safe to i32
  %lowValue = select i1 %low, i32 -2147483648, i32 %i
  %s = select i1 %high, i32 2147483647, i32 %lowValue
  ret i32 %s
}

; Truncation toward zero to an unsigned integer, saturating; NaN and
; negative values give 0.
define internal i32 @util.toUnsigned(float %v) alwaysinline {
BB0:
  %above = fcmp ogt float %v, 0.0
  %high = fcmp oge float %v, 4294967296.0
  %positive = select i1 %above, float %v, float 0.0
  %safe = select i1 %high, float 0.0, float %positive
  %u = fptoui float %safe to i32
  %s = select i1 %high, i32 -1, i32 %u
  ret i32 %s
}

; The nearest integer, halves away from zero: truncate(v + 0.5 sign(v)).
define internal i32 @util.nearest(float %v) alwaysinline {
BB0:
  %sign = call float @util.sign(float %v)
  %half = fmul float %sign, 0.5
  %moved = fadd float %v, %half
  %n = call i32 @util.toSigned(float %moved)
  ret i32 %n
}

define internal i32 @util.shl(i32 %v, i32 %shift) alwaysinline {
BB0:
  %s = and i32 %shift, 31
  %r = shl i32 %v, %s
  ret i32 %r
}

define internal i32 @util.shr(i32 %v, i32 %shift) alwaysinline {
BB0:
  %s = and i32 %shift, 31
  %r = lshr i32 %v, %s
  ret i32 %r
}

; The bit pattern read as unsigned, divided by %d.
define internal float @util.unorm(float %v, float %d) alwaysinline {
BB0:
  %bits = bitcast float %v to i32
  %f = uitofp i32 %bits to float
  %q = fdiv float %f, %d
  ret float %q
}

; The bit pattern read as signed, divided by %d, clamped to [-1, 1].
define internal float @util.snorm(float %v, float %d) alwaysinline {
BB0:
  %bits = bitcast float %v to i32
  %f = sitofp i32 %bits to float
  %q = fdiv float %f, %d
  %low = fcmp olt float %q, -1.0
  %high = fcmp ogt float %q, 1.0
  %atLeast = select i1 %low, float -1.0, float %q
  %s = select i1 %high, float 1.0, float %atLeast
  ret float %s
}

define internal <4 x float> @util.unorm4(<4 x float> %c, <4 x float> %d) alwaysinline {
BB0:
  %c0 = extractelement <4 x float> %c, i32 0
  %c1 = extractelement <4 x float> %c, i32 1
  %c2 = extractelement <4 x float> %c, i32 2
  %c3 = extractelement <4 x float> %c, i32 3
  %d0 = extractelement <4 x float> %d, i32 0
  %d1 = extractelement <4 x float> %d, i32 1
  %d2 = extractelement <4 x float> %d, i32 2
  %d3 = extractelement <4 x float> %d, i32 3
  %u0 = call float @util.unorm(float %c0, float %d0)
  %u1 = call float @util.unorm(float %c1, float %d1)
  %u2 = call float @util.unorm(float %c2, float %d2)
  %u3 = call float @util.unorm(float %c3, float %d3)
  %u = call <4 x float> @util.vec(float %u0, float %u1, float %u2, float %u3)
  ret <4 x float> %u
}

define internal <4 x float> @util.snorm4(<4 x float> %c, <4 x float> %d) alwaysinline {
BB0:
  %c0 = extractelement <4 x float> %c, i32 0
  %c1 = extractelement <4 x float> %c, i32 1
  %c2 = extractelement <4 x float> %c, i32 2
  %c3 = extractelement <4 x float> %c, i32 3
  %d0 = extractelement <4 x float> %d, i32 0
  %d1 = extractelement <4 x float> %d, i32 1
  %d2 = extractelement <4 x float> %d, i32 2
  %d3 = extractelement <4 x float> %d, i32 3
  %s0 = call float @util.snorm(float %c0, float %d0)
  %s1 = call float @util.snorm(float %c1, float %d1)
  %s2 = call float @util.snorm(float %c2, float %d2)
  %s3 = call float @util.snorm(float %c3, float %d3)
  %s = call <4 x float> @util.vec(float %s0, float %s1, float %s2, float %s3)
  ret <4 x float> %s
}

;===-- Texture reads ------------------------------------------------------===;

; Texel (x, y) of level %lod, layer %layer of the source.
define internal <4 x float> @util.load(i32 %x, i32 %y, i32 %lod, i32 %layer) alwaysinline {
BB0:
  %t = call <4 x float> @orvx.OrvISA.ld.v4f32(i32 %x, i32 %y, i32 %lod, i32 %layer, i32 0, i32 0, i32 0, i32 0)
  ret <4 x float> %t
}

; Channel 0 of the source texels 3x, 3x + 1 and 3x + 2 of row y, layer 0,
; as (t0, t1, t2, 0).
define internal <4 x float> @util.loadTriple(i32 %x, i32 %y, i32 %lod) alwaysinline {
BB0:
  %x0 = mul i32 %x, 3
  %x1 = add i32 %x0, 1
  %x2 = add i32 %x0, 2
  %t0 = call <4 x float> @util.load(i32 %x0, i32 %y, i32 %lod, i32 0)
  %t1 = call <4 x float> @util.load(i32 %x1, i32 %y, i32 %lod, i32 0)
  %t2 = call <4 x float> @util.load(i32 %x2, i32 %y, i32 %lod, i32 0)
  %r = extractelement <4 x float> %t0, i32 0
  %g = extractelement <4 x float> %t1, i32 0
  %b = extractelement <4 x float> %t2, i32 0
  %c = call <4 x float> @util.vec(float %r, float %g, float %b, float 0.0)
  ret <4 x float> %c
}

; Sample 0 of the multisample source at (x, y).
define internal <4 x float> @util.loadSampleZero(i32 %x, i32 %y) alwaysinline {
BB0:
  %mcs = call <4 x float> @orvx.OrvISA.ldmcs(i32 %x, i32 %y, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0)
  %mcs0 = extractelement <4 x float> %mcs, i32 0
  %mcs1 = extractelement <4 x float> %mcs, i32 1
  %lo = bitcast float %mcs0 to i32
  %hi = bitcast float %mcs1 to i32
  %s = call <4 x float> @orvx.OrvISA.ldms.v4f32(i32 0, i32 %lo, i32 %hi, i32 %x, i32 %y, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0)
  ret <4 x float> %s
}

; Entry %i of pixel map %k.
define internal float @util.map(i32 %i, i32 %k) alwaysinline {
BB0:
  %t = call <4 x float> @orvx.OrvISA.ld.v4f32(i32 %i, i32 0, i32 0, i32 0, i32 1, i32 0, i32 0, i32 0)
  %v = extractelement <4 x float> %t, i32 %k
  ret float %v
}

; Entry i_k of map k for each channel k.
define internal <4 x float> @util.map4(<4 x i32> %i) alwaysinline {
BB0:
  %i0 = extractelement <4 x i32> %i, i32 0
  %i1 = extractelement <4 x i32> %i, i32 1
  %i2 = extractelement <4 x i32> %i, i32 2
  %i3 = extractelement <4 x i32> %i, i32 3
  %m0 = call float @util.map(i32 %i0, i32 0)
  %m1 = call float @util.map(i32 %i1, i32 1)
  %m2 = call float @util.map(i32 %i2, i32 2)
  %m3 = call float @util.map(i32 %i3, i32 3)
  %m = call <4 x float> @util.vec(float %m0, float %m1, float %m2, float %m3)
  ret <4 x float> %m
}

;===-- SampleSrc (slot 0) -------------------------------------------------===;

; ((p AND M_i) >> S_i) for the four channels, as integers.
define internal <4 x i32> @sample.unpack(float %packed) alwaysinline {
BB0:
  %p = bitcast float %packed to i32
  %pv0 = insertelement <4 x i32> undef, i32 %p, i32 0
  %pv = shufflevector <4 x i32> %pv0, <4 x i32> undef, <4 x i32> zeroinitializer
  %masks.0 = call float @orvx.OrvISA.RuntimeValue(i32 0)
  %masks.1 = call float @orvx.OrvISA.RuntimeValue(i32 1)
  %masks.2 = call float @orvx.OrvISA.RuntimeValue(i32 2)
  %masks.3 = call float @orvx.OrvISA.RuntimeValue(i32 3)
  %masks.v = call <4 x float> @util.vec(float %masks.0, float %masks.1, float %masks.2, float %masks.3)
  %masks = bitcast <4 x float> %masks.v to <4 x i32>
  %shifts.0 = call float @orvx.OrvISA.RuntimeValue(i32 4)
  %shifts.1 = call float @orvx.OrvISA.RuntimeValue(i32 5)
  %shifts.2 = call float @orvx.OrvISA.RuntimeValue(i32 6)
  %shifts.3 = call float @orvx.OrvISA.RuntimeValue(i32 7)
  %shifts.v = call <4 x float> @util.vec(float %shifts.0, float %shifts.1, float %shifts.2, float %shifts.3)
  %shifts = bitcast <4 x float> %shifts.v to <4 x i32>
  %bounded = and <4 x i32> %shifts, <i32 31, i32 31, i32 31, i32 31>
  %masked = and <4 x i32> %pv, %masks
  %fields = lshr <4 x i32> %masked, %bounded
  ret <4 x i32> %fields
}

; (ch1 << S_0) OR (ch2 << S_1) OR (ch3 << S_2), as signed, over D_0, in
; all four channels.
define internal <4 x float> @sample.packedHighDepth(<4 x float> %t) alwaysinline {
BB0:
  %t1 = extractelement <4 x float> %t, i32 1
  %t2 = extractelement <4 x float> %t, i32 2
  %t3 = extractelement <4 x float> %t, i32 3
  %b1 = bitcast float %t1 to i32
  %b2 = bitcast float %t2 to i32
  %b3 = bitcast float %t3 to i32
  %s0.f = call float @orvx.OrvISA.RuntimeValue(i32 4)
  %s0 = bitcast float %s0.f to i32
  %s1.f = call float @orvx.OrvISA.RuntimeValue(i32 5)
  %s1 = bitcast float %s1.f to i32
  %s2.f = call float @orvx.OrvISA.RuntimeValue(i32 6)
  %s2 = bitcast float %s2.f to i32
  %v1 = call i32 @util.shl(i32 %b1, i32 %s0)
  %v2 = call i32 @util.shl(i32 %b2, i32 %s1)
  %v3 = call i32 @util.shl(i32 %b3, i32 %s2)
  %v12 = or i32 %v1, %v2
  %v = or i32 %v12, %v3
  %f = sitofp i32 %v to float
  %d = call float @orvx.OrvISA.RuntimeValue(i32 8)
  %q = fdiv float %f, %d
  %c = call <4 x float> @util.vec(float %q, float %q, float %q, float %q)
  ret <4 x float> %c
}

define internal <4 x float> @SampleSrc(i32 %x, i32 %y, i32 %z, i32 %w) alwaysinline {
BB0:
  %n = call i32 @util.GetActiveSubroutine(i32 0)
  %one = call float @util.float(i32 1)
  %d.0 = call float @orvx.OrvISA.RuntimeValue(i32 8)
  %d.1 = call float @orvx.OrvISA.RuntimeValue(i32 9)
  %d.2 = call float @orvx.OrvISA.RuntimeValue(i32 10)
  %d.3 = call float @orvx.OrvISA.RuntimeValue(i32 11)
  %d = call <4 x float> @util.vec(float %d.0, float %d.1, float %d.2, float %d.3)
  %d0 = extractelement <4 x float> %d, i32 0
  %d1 = extractelement <4 x float> %d, i32 1
  switch i32 %n, label %Simple [
    i32 1, label %RGB
    i32 108, label %RGBx
    i32 100, label %IntegerRGBx
    i32 2, label %PackedfRGB
    i32 3, label %PackedfRGBA
    i32 4, label %UInt32R
    i32 5, label %UInt32RG
    i32 6, label %UInt32RGB
    i32 7, label %UInt32RGBA
    i32 8, label %Int32R
    i32 9, label %Int32RG
    i32 10, label %Int32RGB
    i32 11, label %Int32RGBA
    i32 12, label %PackediRGB
    i32 13, label %PackediRGBA
    i32 66, label %FillInL
    i32 67, label %FillInLA
    i32 62, label %JustL
    i32 63, label %JustLA
    i32 87, label %UInt32FillInL
    i32 86, label %Int32FillInL
    i32 88, label %UInt32FillInLA
    i32 89, label %Int32FillInLA
    i32 58, label %PackedHighDepth
    i32 59, label %PackedLowStencil
    i32 69, label %StencilFloat
    i32 104, label %DepthMSAA
    i32 105, label %DepthMSAAUnsigned
    i32 106, label %DepthMSAASigned
    i32 107, label %DepthMSAAPackedHighDepth
  ]

Simple:
  %simple = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  br label %Done

RGB:
  %rgbT = call <4 x float> @util.loadTriple(i32 %x, i32 %y, i32 %w)
  %rgb = insertelement <4 x float> %rgbT, float 1.0, i32 3
  br label %Done

RGBx:
  %rgbxT = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %rgbx = insertelement <4 x float> %rgbxT, float 1.0, i32 3
  br label %Done

IntegerRGBx:
  %irgbxT = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %irgbx = insertelement <4 x float> %irgbxT, float %one, i32 3
  br label %Done

PackedfRGB:
  %pfT = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %pfT0 = extractelement <4 x float> %pfT, i32 0
  %pfFields = call <4 x i32> @sample.unpack(float %pfT0)
  %pfValues = bitcast <4 x i32> %pfFields to <4 x float>
  %pfAll = call <4 x float> @util.unorm4(<4 x float> %pfValues, <4 x float> %d)
  %pf = insertelement <4 x float> %pfAll, float 1.0, i32 3
  br label %Done

PackedfRGBA:
  %pfaT = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %pfaT0 = extractelement <4 x float> %pfaT, i32 0
  %pfaFields = call <4 x i32> @sample.unpack(float %pfaT0)
  %pfaValues = bitcast <4 x i32> %pfaFields to <4 x float>
  %pfa = call <4 x float> @util.unorm4(<4 x float> %pfaValues, <4 x float> %d)
  br label %Done

UInt32R:
  %u1T = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %u1All = call <4 x float> @util.unorm4(<4 x float> %u1T, <4 x float> %d)
  %u1r = extractelement <4 x float> %u1All, i32 0
  %u1 = call <4 x float> @util.vec(float %u1r, float 0.0, float 0.0, float 1.0)
  br label %Done

UInt32RG:
  %u2T = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %u2All = call <4 x float> @util.unorm4(<4 x float> %u2T, <4 x float> %d)
  %u2r = extractelement <4 x float> %u2All, i32 0
  %u2g = extractelement <4 x float> %u2All, i32 1
  %u2 = call <4 x float> @util.vec(float %u2r, float %u2g, float 0.0, float 1.0)
  br label %Done

UInt32RGB:
  %u3T = call <4 x float> @util.loadTriple(i32 %x, i32 %y, i32 %w)
  %u3All = call <4 x float> @util.unorm4(<4 x float> %u3T, <4 x float> %d)
  %u3 = insertelement <4 x float> %u3All, float 1.0, i32 3
  br label %Done

UInt32RGBA:
  %u4T = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %u4 = call <4 x float> @util.unorm4(<4 x float> %u4T, <4 x float> %d)
  br label %Done

Int32R:
  %s1T = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %s1All = call <4 x float> @util.snorm4(<4 x float> %s1T, <4 x float> %d)
  %s1r = extractelement <4 x float> %s1All, i32 0
  %s1 = call <4 x float> @util.vec(float %s1r, float 0.0, float 0.0, float 1.0)
  br label %Done

Int32RG:
  %s2T = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %s2All = call <4 x float> @util.snorm4(<4 x float> %s2T, <4 x float> %d)
  %s2r = extractelement <4 x float> %s2All, i32 0
  %s2g = extractelement <4 x float> %s2All, i32 1
  %s2 = call <4 x float> @util.vec(float %s2r, float %s2g, float 0.0, float 1.0)
  br label %Done

Int32RGB:
  %s3T = call <4 x float> @util.loadTriple(i32 %x, i32 %y, i32 %w)
  %s3All = call <4 x float> @util.snorm4(<4 x float> %s3T, <4 x float> %d)
  %s3 = insertelement <4 x float> %s3All, float 1.0, i32 3
  br label %Done

Int32RGBA:
  %s4T = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %s4 = call <4 x float> @util.snorm4(<4 x float> %s4T, <4 x float> %d)
  br label %Done

PackediRGB:
  %piT = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %piT0 = extractelement <4 x float> %piT, i32 0
  %piFields = call <4 x i32> @sample.unpack(float %piT0)
  %piValues = bitcast <4 x i32> %piFields to <4 x float>
  %pi = insertelement <4 x float> %piValues, float %one, i32 3
  br label %Done

PackediRGBA:
  %piaT = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %piaT0 = extractelement <4 x float> %piaT, i32 0
  %piaFields = call <4 x i32> @sample.unpack(float %piaT0)
  %pia = bitcast <4 x i32> %piaFields to <4 x float>
  br label %Done

FillInL:
  %flT = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %flL = extractelement <4 x float> %flT, i32 0
  %fl = call <4 x float> @util.vec(float %flL, float %flL, float %flL, float 1.0)
  br label %Done

FillInLA:
  %flaT = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %flaL = extractelement <4 x float> %flaT, i32 0
  %flaA = extractelement <4 x float> %flaT, i32 1
  %fla = call <4 x float> @util.vec(float %flaL, float %flaL, float %flaL, float %flaA)
  br label %Done

JustL:
  %jlT = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %jlL = extractelement <4 x float> %jlT, i32 0
  %jl = call <4 x float> @util.vec(float %jlL, float 0.0, float 0.0, float 1.0)
  br label %Done

JustLA:
  %jlaT = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %jlaL = extractelement <4 x float> %jlaT, i32 0
  %jlaA = extractelement <4 x float> %jlaT, i32 3
  %jla = call <4 x float> @util.vec(float %jlaL, float 0.0, float 0.0, float %jlaA)
  br label %Done

UInt32FillInL:
  %uflT = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %uflT0 = extractelement <4 x float> %uflT, i32 0
  %uflL = call float @util.unorm(float %uflT0, float %d0)
  %ufl = call <4 x float> @util.vec(float %uflL, float %uflL, float %uflL, float 1.0)
  br label %Done

Int32FillInL:
  %sflT = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %sflT0 = extractelement <4 x float> %sflT, i32 0
  %sflL = call float @util.snorm(float %sflT0, float %d0)
  %sfl = call <4 x float> @util.vec(float %sflL, float %sflL, float %sflL, float 1.0)
  br label %Done

UInt32FillInLA:
  %uflaT = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %uflaT0 = extractelement <4 x float> %uflaT, i32 0
  %uflaT1 = extractelement <4 x float> %uflaT, i32 1
  %uflaL = call float @util.unorm(float %uflaT0, float %d0)
  %uflaA = call float @util.unorm(float %uflaT1, float %d1)
  %ufla = call <4 x float> @util.vec(float %uflaL, float %uflaL, float %uflaL, float %uflaA)
  br label %Done

Int32FillInLA:
  %sflaT = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %sflaT0 = extractelement <4 x float> %sflaT, i32 0
  %sflaT1 = extractelement <4 x float> %sflaT, i32 1
  %sflaL = call float @util.snorm(float %sflaT0, float %d0)
  %sflaA = call float @util.snorm(float %sflaT1, float %d1)
  %sfla = call <4 x float> @util.vec(float %sflaL, float %sflaL, float %sflaL, float %sflaA)
  br label %Done

PackedHighDepth:
  %phdT = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %phd = call <4 x float> @sample.packedHighDepth(<4 x float> %phdT)
  br label %Done

PackedLowStencil:
  %plsT = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %plsS = extractelement <4 x float> %plsT, i32 0
  %pls = call <4 x float> @util.vec(float %plsS, float %plsS, float %plsS, float %plsS)
  br label %Done

StencilFloat:
  %sfT = call <4 x float> @util.load(i32 %x, i32 %y, i32 %w, i32 %z)
  %sfT0 = extractelement <4 x float> %sfT, i32 0
  %sfI = call i32 @util.toSigned(float %sfT0)
  %sfS = bitcast i32 %sfI to float
  %sf = call <4 x float> @util.vec(float %sfS, float %sfS, float %sfS, float %sfS)
  br label %Done

DepthMSAA:
  %ms = call <4 x float> @util.loadSampleZero(i32 %x, i32 %y)
  br label %Done

DepthMSAAUnsigned:
  %msuT = call <4 x float> @util.loadSampleZero(i32 %x, i32 %y)
  %msuT0 = extractelement <4 x float> %msuT, i32 0
  %msuR = call float @util.unorm(float %msuT0, float %d0)
  %msu = call <4 x float> @util.vec(float %msuR, float 0.0, float 0.0, float 1.0)
  br label %Done

DepthMSAASigned:
  %mssT = call <4 x float> @util.loadSampleZero(i32 %x, i32 %y)
  %mssT0 = extractelement <4 x float> %mssT, i32 0
  %mssR = call float @util.snorm(float %mssT0, float %d0)
  %mss = call <4 x float> @util.vec(float %mssR, float 0.0, float 0.0, float 1.0)
  br label %Done

DepthMSAAPackedHighDepth:
  %msphT = call <4 x float> @util.loadSampleZero(i32 %x, i32 %y)
  %msph = call <4 x float> @sample.packedHighDepth(<4 x float> %msphT)
  br label %Done

Done:
  %c = phi <4 x float> [ %simple, %Simple ], [ %rgb, %RGB ], [ %rgbx, %RGBx ], [ %irgbx, %IntegerRGBx ],
                       [ %pf, %PackedfRGB ], [ %pfa, %PackedfRGBA ], [ %u1, %UInt32R ], [ %u2, %UInt32RG ],
                       [ %u3, %UInt32RGB ], [ %u4, %UInt32RGBA ], [ %s1, %Int32R ], [ %s2, %Int32RG ],
                       [ %s3, %Int32RGB ], [ %s4, %Int32RGBA ], [ %pi, %PackediRGB ], [ %pia, %PackediRGBA ],
                       [ %fl, %FillInL ], [ %fla, %FillInLA ], [ %jl, %JustL ], [ %jla, %JustLA ],
                       [ %ufl, %UInt32FillInL ], [ %sfl, %Int32FillInL ], [ %ufla, %UInt32FillInLA ],
                       [ %sfla, %Int32FillInLA ], [ %phd, %PackedHighDepth ], [ %pls, %PackedLowStencil ],
                       [ %sf, %StencilFloat ], [ %ms, %DepthMSAA ], [ %msu, %DepthMSAAUnsigned ],
                       [ %mss, %DepthMSAASigned ], [ %msph, %DepthMSAAPackedHighDepth ]
  ret <4 x float> %c
}

;===-- SwizzleSrc (slot 1) and SwizzleDst (slot 4) ------------------------===;

; Swizzle %k of (r, g, b, a): 0 RGBA, 1 R, 2 G, 3 B, 4 A, 5 BGR, 6 BGRA,
; 7 ABGR, 8 ARGB, 9 GRAB, 10 RAGB; the single-channel forms move red.
define internal <4 x float> @swizzle(<4 x float> %c, i32 %k) alwaysinline {
BB0:
  %r = extractelement <4 x float> %c, i32 0
  %g = extractelement <4 x float> %c, i32 1
  %b = extractelement <4 x float> %c, i32 2
  %a = extractelement <4 x float> %c, i32 3
  switch i32 %k, label %Done [
    i32 1, label %R
    i32 2, label %G
    i32 3, label %B
    i32 4, label %A
    i32 5, label %BGR
    i32 6, label %BGRA
    i32 7, label %ABGR
    i32 8, label %ARGB
    i32 9, label %GRAB
    i32 10, label %RAGB
  ]

R:
  %vR = call <4 x float> @util.vec(float %r, float 0.0, float 0.0, float 1.0)
  br label %Done
G:
  %vG = call <4 x float> @util.vec(float 0.0, float %r, float 0.0, float 1.0)
  br label %Done
B:
  %vB = call <4 x float> @util.vec(float 0.0, float 0.0, float %r, float 1.0)
  br label %Done
A:
  %vA = call <4 x float> @util.vec(float 0.0, float 0.0, float 0.0, float %r)
  br label %Done
BGR:
  %vBGR = call <4 x float> @util.vec(float %b, float %g, float %r, float 1.0)
  br label %Done
BGRA:
  %vBGRA = call <4 x float> @util.vec(float %b, float %g, float %r, float %a)
  br label %Done
ABGR:
  %vABGR = call <4 x float> @util.vec(float %a, float %b, float %g, float %r)
  br label %Done
ARGB:
  %vARGB = call <4 x float> @util.vec(float %a, float %r, float %g, float %b)
  br label %Done
GRAB:
  %vGRAB = call <4 x float> @util.vec(float %g, float %r, float %a, float %b)
  br label %Done
RAGB:
  %vRAGB = call <4 x float> @util.vec(float %r, float %a, float %g, float %b)
  br label %Done

Done:
  %s = phi <4 x float> [ %c, %BB0 ], [ %vR, %R ], [ %vG, %G ], [ %vB, %B ], [ %vA, %A ], [ %vBGR, %BGR ],
                       [ %vBGRA, %BGRA ], [ %vABGR, %ABGR ], [ %vARGB, %ARGB ], [ %vGRAB, %GRAB ],
                       [ %vRAGB, %RAGB ]
  ret <4 x float> %s
}

; Variants 14-23 are swizzles 0-9.
define internal <4 x float> @SwizzleSrc(<4 x float> %c) alwaysinline {
BB0:
  %n = call i32 @util.GetActiveSubroutine(i32 1)
  %k = sub i32 %n, 14
  %s = call <4 x float> @swizzle(<4 x float> %c, i32 %k)
  ret <4 x float> %s
}

; Variants 29-38 are swizzles 0-9, 101 swizzle 10.
define internal <4 x float> @SwizzleDst(<4 x float> %c) alwaysinline {
BB0:
  %n = call i32 @util.GetActiveSubroutine(i32 4)
  %isRAGB = icmp eq i32 %n, 101
  %fromTable = sub i32 %n, 29
  %k = select i1 %isRAGB, i32 10, i32 %fromTable
  %s = call <4 x float> @swizzle(<4 x float> %c, i32 %k)
  ret <4 x float> %s
}

;===-- PixelTransfer (slot 2) ---------------------------------------------===;

; (v shl shift) + offset, or with the logical shr when %right.
define internal i32 @transfer.shiftOffset(i32 %v, i1 %right) alwaysinline {
BB0:
  %shift.f = call float @orvx.OrvISA.RuntimeValue(i32 32)
  %shift = bitcast float %shift.f to i32
  %offset.f = call float @orvx.OrvISA.RuntimeValue(i32 36)
  %offset = bitcast float %offset.f to i32
  %left = call i32 @util.shl(i32 %v, i32 %shift)
  %rightShifted = call i32 @util.shr(i32 %v, i32 %shift)
  %shifted = select i1 %right, i32 %rightShifted, i32 %left
  %j = add i32 %shifted, %offset
  ret i32 %j
}

; i_k = integer part of (clamp01(c_k) size_k + 0.5); map(i_k, k).
define internal <4 x float> @transfer.mapRgba(<4 x float> %c) alwaysinline {
BB0:
  %sizes.0 = call float @orvx.OrvISA.RuntimeValue(i32 40)
  %sizes.1 = call float @orvx.OrvISA.RuntimeValue(i32 41)
  %sizes.2 = call float @orvx.OrvISA.RuntimeValue(i32 42)
  %sizes.3 = call float @orvx.OrvISA.RuntimeValue(i32 43)
  %sizes = call <4 x float> @util.vec(float %sizes.0, float %sizes.1, float %sizes.2, float %sizes.3)
  %clamped = call <4 x float> @util.sat4(<4 x float> %c)
  %scaled = fmul <4 x float> %clamped, %sizes
  %rounded = fadd <4 x float> %scaled, <float 0.5, float 0.5, float 0.5, float 0.5>
  %r0 = extractelement <4 x float> %rounded, i32 0
  %r1 = extractelement <4 x float> %rounded, i32 1
  %r2 = extractelement <4 x float> %rounded, i32 2
  %r3 = extractelement <4 x float> %rounded, i32 3
  %i0 = call i32 @util.toUnsigned(float %r0)
  %i1 = call i32 @util.toUnsigned(float %r1)
  %i2 = call i32 @util.toUnsigned(float %r2)
  %i3 = call i32 @util.toUnsigned(float %r3)
  %iv0 = insertelement <4 x i32> undef, i32 %i0, i32 0
  %iv1 = insertelement <4 x i32> %iv0, i32 %i1, i32 1
  %iv2 = insertelement <4 x i32> %iv1, i32 %i2, i32 2
  %iv3 = insertelement <4 x i32> %iv2, i32 %i3, i32 3
  %m = call <4 x float> @util.map4(<4 x i32> %iv3)
  ret <4 x float> %m
}

; map(j AND mask_k, k) for each channel.
define internal <4 x float> @transfer.mapIndexToRgba(i32 %j) alwaysinline {
BB0:
  %masks.0 = call float @orvx.OrvISA.RuntimeValue(i32 40)
  %masks.1 = call float @orvx.OrvISA.RuntimeValue(i32 41)
  %masks.2 = call float @orvx.OrvISA.RuntimeValue(i32 42)
  %masks.3 = call float @orvx.OrvISA.RuntimeValue(i32 43)
  %masks.v = call <4 x float> @util.vec(float %masks.0, float %masks.1, float %masks.2, float %masks.3)
  %masks = bitcast <4 x float> %masks.v to <4 x i32>
  %jv0 = insertelement <4 x i32> undef, i32 %j, i32 0
  %jv = shufflevector <4 x i32> %jv0, <4 x i32> undef, <4 x i32> zeroinitializer
  %i = and <4 x i32> %jv, %masks
  %m = call <4 x float> @util.map4(<4 x i32> %i)
  ret <4 x float> %m
}

; (map(j AND mask_0, 0), 0, 0, 1.0).
define internal <4 x float> @transfer.mapIndex(i32 %j) alwaysinline {
BB0:
  %mask.f = call float @orvx.OrvISA.RuntimeValue(i32 40)
  %mask = bitcast float %mask.f to i32
  %i = and i32 %j, %mask
  %m = call float @util.map(i32 %i, i32 0)
  %v = call <4 x float> @util.vec(float %m, float 0.0, float 0.0, float 1.0)
  ret <4 x float> %v
}

define internal <4 x float> @PixelTransfer(<4 x float> %c) alwaysinline {
BB0:
  %n = call i32 @util.GetActiveSubroutine(i32 2)
  %r = extractelement <4 x float> %c, i32 0
  %rBits = bitcast float %r to i32
  switch i32 %n, label %Done [
    i32 25, label %ScaleAndBias
    i32 70, label %MapRgba2Rgba
    i32 79, label %ScaleBiasAndMapRgba
    i32 75, label %ShiftLeftAndOffset
    i32 77, label %ShiftRightAndOffset
    i32 76, label %ShlAndOffsetFloat
    i32 78, label %ShrAndOffsetFloat
    i32 71, label %MapIndex2Index
    i32 72, label %FloatCIMap
    i32 74, label %MapCi2Rgba
    i32 73, label %MapCi2RgbaFloat
    i32 80, label %ShLeftAndMapCi
    i32 81, label %ShRightAndMapCi
    i32 82, label %ShLeftAndMapCiFloat
    i32 83, label %ShRightAndMapCiFloat
    i32 84, label %ShLeftAndMapIndex
    i32 85, label %ShRightAndMapIndex
  ]

ScaleAndBias:
  %sbScale.0 = call float @orvx.OrvISA.RuntimeValue(i32 12)
  %sbScale.1 = call float @orvx.OrvISA.RuntimeValue(i32 13)
  %sbScale.2 = call float @orvx.OrvISA.RuntimeValue(i32 14)
  %sbScale.3 = call float @orvx.OrvISA.RuntimeValue(i32 15)
  %sbScale = call <4 x float> @util.vec(float %sbScale.0, float %sbScale.1, float %sbScale.2, float %sbScale.3)
  %sbBias.0 = call float @orvx.OrvISA.RuntimeValue(i32 16)
  %sbBias.1 = call float @orvx.OrvISA.RuntimeValue(i32 17)
  %sbBias.2 = call float @orvx.OrvISA.RuntimeValue(i32 18)
  %sbBias.3 = call float @orvx.OrvISA.RuntimeValue(i32 19)
  %sbBias = call <4 x float> @util.vec(float %sbBias.0, float %sbBias.1, float %sbBias.2, float %sbBias.3)
  %sbScaled = fmul <4 x float> %c, %sbScale
  %sb = fadd <4 x float> %sbScaled, %sbBias
  br label %Done

MapRgba2Rgba:
  %map = call <4 x float> @transfer.mapRgba(<4 x float> %c)
  br label %Done

ScaleBiasAndMapRgba:
  %sbmScale.0 = call float @orvx.OrvISA.RuntimeValue(i32 12)
  %sbmScale.1 = call float @orvx.OrvISA.RuntimeValue(i32 13)
  %sbmScale.2 = call float @orvx.OrvISA.RuntimeValue(i32 14)
  %sbmScale.3 = call float @orvx.OrvISA.RuntimeValue(i32 15)
  %sbmScale = call <4 x float> @util.vec(float %sbmScale.0, float %sbmScale.1, float %sbmScale.2, float %sbmScale.3)
  %sbmBias.0 = call float @orvx.OrvISA.RuntimeValue(i32 16)
  %sbmBias.1 = call float @orvx.OrvISA.RuntimeValue(i32 17)
  %sbmBias.2 = call float @orvx.OrvISA.RuntimeValue(i32 18)
  %sbmBias.3 = call float @orvx.OrvISA.RuntimeValue(i32 19)
  %sbmBias = call <4 x float> @util.vec(float %sbmBias.0, float %sbmBias.1, float %sbmBias.2, float %sbmBias.3)
  %sbmScaled = fmul <4 x float> %c, %sbmScale
  %sbmBiased = fadd <4 x float> %sbmScaled, %sbmBias
  %sbm = call <4 x float> @transfer.mapRgba(<4 x float> %sbmBiased)
  br label %Done

ShiftLeftAndOffset:
  br label %ShiftAndOffset
ShiftRightAndOffset:
  br label %ShiftAndOffset
ShiftAndOffset:
  %soRight = phi i1 [ false, %ShiftLeftAndOffset ], [ true, %ShiftRightAndOffset ]
  %soBits = bitcast <4 x float> %c to <4 x i32>
  %so0 = extractelement <4 x i32> %soBits, i32 0
  %so1 = extractelement <4 x i32> %soBits, i32 1
  %so2 = extractelement <4 x i32> %soBits, i32 2
  %so3 = extractelement <4 x i32> %soBits, i32 3
  %soJ0 = call i32 @transfer.shiftOffset(i32 %so0, i1 %soRight)
  %soJ1 = call i32 @transfer.shiftOffset(i32 %so1, i1 %soRight)
  %soJ2 = call i32 @transfer.shiftOffset(i32 %so2, i1 %soRight)
  %soJ3 = call i32 @transfer.shiftOffset(i32 %so3, i1 %soRight)
  %soV0 = insertelement <4 x i32> undef, i32 %soJ0, i32 0
  %soV1 = insertelement <4 x i32> %soV0, i32 %soJ1, i32 1
  %soV2 = insertelement <4 x i32> %soV1, i32 %soJ2, i32 2
  %soV3 = insertelement <4 x i32> %soV2, i32 %soJ3, i32 3
  %so = bitcast <4 x i32> %soV3 to <4 x float>
  br label %Done

ShlAndOffsetFloat:
  br label %ShiftAndOffsetFloat
ShrAndOffsetFloat:
  br label %ShiftAndOffsetFloat
ShiftAndOffsetFloat:
  %sofRight = phi i1 [ false, %ShlAndOffsetFloat ], [ true, %ShrAndOffsetFloat ]
  %sofSign = call float @util.sign(float %r)
  %sofHalf = fmul float %sofSign, 0.5
  %sofMoved = fsub float %r, %sofHalf
  %sofI = call i32 @util.toSigned(float %sofMoved)
  %sofJ = call i32 @transfer.shiftOffset(i32 %sofI, i1 %sofRight)
  %sofF = bitcast i32 %sofJ to float
  %sof = call <4 x float> @util.vec(float %sofF, float %sofF, float %sofF, float %sofF)
  br label %Done

MapIndex2Index:
  %mii = call <4 x float> @transfer.mapIndex(i32 %rBits)
  br label %Done

FloatCIMap:
  %fciI = call i32 @util.nearest(float %r)
  %fci = call <4 x float> @transfer.mapIndex(i32 %fciI)
  br label %Done

MapCi2Rgba:
  %mcr = call <4 x float> @transfer.mapIndexToRgba(i32 %rBits)
  br label %Done

MapCi2RgbaFloat:
  %mcrfI = call i32 @util.nearest(float %r)
  %mcrf = call <4 x float> @transfer.mapIndexToRgba(i32 %mcrfI)
  br label %Done

ShLeftAndMapCi:
  br label %ShiftAndMapCi
ShRightAndMapCi:
  br label %ShiftAndMapCi
ShLeftAndMapCiFloat:
  br label %ShiftAndMapCi
ShRightAndMapCiFloat:
  br label %ShiftAndMapCi
ShiftAndMapCi:
  %smRight = phi i1 [ false, %ShLeftAndMapCi ], [ true, %ShRightAndMapCi ], [ false, %ShLeftAndMapCiFloat ],
                    [ true, %ShRightAndMapCiFloat ]
  %smFloat = phi i1 [ false, %ShLeftAndMapCi ], [ false, %ShRightAndMapCi ], [ true, %ShLeftAndMapCiFloat ],
                    [ true, %ShRightAndMapCiFloat ]
  %smTruncated = call i32 @util.toSigned(float %r)
  %smI = select i1 %smFloat, i32 %smTruncated, i32 %rBits
  %smJ = call i32 @transfer.shiftOffset(i32 %smI, i1 %smRight)
  %sm = call <4 x float> @transfer.mapIndexToRgba(i32 %smJ)
  br label %Done

ShLeftAndMapIndex:
  br label %ShiftAndMapIndex
ShRightAndMapIndex:
  br label %ShiftAndMapIndex
ShiftAndMapIndex:
  %smiRight = phi i1 [ false, %ShLeftAndMapIndex ], [ true, %ShRightAndMapIndex ]
  %smiJ = call i32 @transfer.shiftOffset(i32 %rBits, i1 %smiRight)
  %smi = call <4 x float> @transfer.mapIndex(i32 %smiJ)
  br label %Done

Done:
  %t = phi <4 x float> [ %c, %BB0 ], [ %sb, %ScaleAndBias ], [ %map, %MapRgba2Rgba ],
                       [ %sbm, %ScaleBiasAndMapRgba ], [ %so, %ShiftAndOffset ], [ %sof, %ShiftAndOffsetFloat ],
                       [ %mii, %MapIndex2Index ], [ %fci, %FloatCIMap ], [ %mcr, %MapCi2Rgba ],
                       [ %mcrf, %MapCi2RgbaFloat ], [ %sm, %ShiftAndMapCi ], [ %smi, %ShiftAndMapIndex ]
  ret <4 x float> %t
}

;===-- Clamp (slot 3) -----------------------------------------------------===;

define internal <4 x float> @Clamp(<4 x float> %c) alwaysinline {
BB0:
  %n = call i32 @util.GetActiveSubroutine(i32 3)
  %v = bitcast <4 x float> %c to <4 x i32>
  %lo.0 = call float @orvx.OrvISA.RuntimeValue(i32 48)
  %lo.1 = call float @orvx.OrvISA.RuntimeValue(i32 49)
  %lo.2 = call float @orvx.OrvISA.RuntimeValue(i32 50)
  %lo.3 = call float @orvx.OrvISA.RuntimeValue(i32 51)
  %lo.v = call <4 x float> @util.vec(float %lo.0, float %lo.1, float %lo.2, float %lo.3)
  %lo = bitcast <4 x float> %lo.v to <4 x i32>
  %hi.0 = call float @orvx.OrvISA.RuntimeValue(i32 52)
  %hi.1 = call float @orvx.OrvISA.RuntimeValue(i32 53)
  %hi.2 = call float @orvx.OrvISA.RuntimeValue(i32 54)
  %hi.3 = call float @orvx.OrvISA.RuntimeValue(i32 55)
  %hi.v = call <4 x float> @util.vec(float %hi.0, float %hi.1, float %hi.2, float %hi.3)
  %hi = bitcast <4 x float> %hi.v to <4 x i32>
  switch i32 %n, label %Done [
    i32 27, label %ZeroToOne
    i32 28, label %NegativeOneToPositiveOne
    i32 96, label %UIntToUInt
    i32 97, label %IntToUInt
    i32 98, label %UIntToInt
    i32 99, label %IntToInt
    i32 68, label %Stencil
  ]

ZeroToOne:
  %z = call <4 x float> @util.sat4(<4 x float> %c)
  br label %Done

NegativeOneToPositiveOne:
  %nLow = fcmp olt <4 x float> %c, <float -1.0, float -1.0, float -1.0, float -1.0>
  %nHigh = fcmp ogt <4 x float> %c, <float 1.0, float 1.0, float 1.0, float 1.0>
  %nAtLeast = select <4 x i1> %nLow, <4 x float> <float -1.0, float -1.0, float -1.0, float -1.0>, <4 x float> %c
  %nc = select <4 x i1> %nHigh, <4 x float> <float 1.0, float 1.0, float 1.0, float 1.0>, <4 x float> %nAtLeast
  br label %Done

UIntToUInt:
  %uuLow = icmp ult <4 x i32> %v, %lo
  %uuAtLeast = select <4 x i1> %uuLow, <4 x i32> %lo, <4 x i32> %v
  %uuHigh = icmp ugt <4 x i32> %uuAtLeast, %hi
  %uuBits = select <4 x i1> %uuHigh, <4 x i32> %hi, <4 x i32> %uuAtLeast
  %uu = bitcast <4 x i32> %uuBits to <4 x float>
  br label %Done

IntToUInt:
  %iuLow = icmp slt <4 x i32> %v, %lo
  %iuAtLeast = select <4 x i1> %iuLow, <4 x i32> %lo, <4 x i32> %v
  %iuHigh = icmp ugt <4 x i32> %iuAtLeast, %hi
  %iuBits = select <4 x i1> %iuHigh, <4 x i32> %hi, <4 x i32> %iuAtLeast
  %iu = bitcast <4 x i32> %iuBits to <4 x float>
  br label %Done

UIntToInt:
  %uiBig = icmp ugt <4 x i32> %v, <i32 2147483647, i32 2147483647, i32 2147483647, i32 2147483647>
  %uiBounded = select <4 x i1> %uiBig, <4 x i32> <i32 2147483647, i32 2147483647, i32 2147483647, i32 2147483647>, <4 x i32> %v
  %uiLow = icmp slt <4 x i32> %uiBounded, %lo
  %uiAtLeast = select <4 x i1> %uiLow, <4 x i32> %lo, <4 x i32> %uiBounded
  %uiHigh = icmp sgt <4 x i32> %uiAtLeast, %hi
  %uiBits = select <4 x i1> %uiHigh, <4 x i32> %hi, <4 x i32> %uiAtLeast
  %ui = bitcast <4 x i32> %uiBits to <4 x float>
  br label %Done

IntToInt:
  %iiLow = icmp slt <4 x i32> %v, %lo
  %iiAtLeast = select <4 x i1> %iiLow, <4 x i32> %lo, <4 x i32> %v
  %iiHigh = icmp sgt <4 x i32> %iiAtLeast, %hi
  %iiBits = select <4 x i1> %iiHigh, <4 x i32> %hi, <4 x i32> %iiAtLeast
  %ii = bitcast <4 x i32> %iiBits to <4 x float>
  br label %Done

Stencil:
  %stMask.f = call float @orvx.OrvISA.RuntimeValue(i32 44)
  %stMask = bitcast float %stMask.f to i32
  %stMask0 = insertelement <4 x i32> undef, i32 %stMask, i32 0
  %stMasks = shufflevector <4 x i32> %stMask0, <4 x i32> undef, <4 x i32> zeroinitializer
  %stBits = and <4 x i32> %v, %stMasks
  %st = bitcast <4 x i32> %stBits to <4 x float>
  br label %Done

Done:
  %r = phi <4 x float> [ %c, %BB0 ], [ %z, %ZeroToOne ], [ %nc, %NegativeOneToPositiveOne ],
                       [ %uu, %UIntToUInt ], [ %iu, %IntToUInt ], [ %ui, %UIntToInt ], [ %ii, %IntToInt ],
                       [ %st, %Stencil ]
  ret <4 x float> %r
}

;===-- Pack (slot 5) ------------------------------------------------------===;

; OR over the first %count channels of (u(clamp01(c_k) mult_k + 0.5) shl
; shift_k).
define internal i32 @pack.normalised(<4 x float> %c, i32 %count) alwaysinline {
BB0:
  %mult.0 = call float @orvx.OrvISA.RuntimeValue(i32 20)
  %mult.1 = call float @orvx.OrvISA.RuntimeValue(i32 21)
  %mult.2 = call float @orvx.OrvISA.RuntimeValue(i32 22)
  %mult.3 = call float @orvx.OrvISA.RuntimeValue(i32 23)
  %mult = call <4 x float> @util.vec(float %mult.0, float %mult.1, float %mult.2, float %mult.3)
  %shifts.0 = call float @orvx.OrvISA.RuntimeValue(i32 24)
  %shifts.1 = call float @orvx.OrvISA.RuntimeValue(i32 25)
  %shifts.2 = call float @orvx.OrvISA.RuntimeValue(i32 26)
  %shifts.3 = call float @orvx.OrvISA.RuntimeValue(i32 27)
  %shifts.v = call <4 x float> @util.vec(float %shifts.0, float %shifts.1, float %shifts.2, float %shifts.3)
  %shifts = bitcast <4 x float> %shifts.v to <4 x i32>
  %clamped = call <4 x float> @util.sat4(<4 x float> %c)
  %scaled = fmul <4 x float> %clamped, %mult
  %rounded = fadd <4 x float> %scaled, <float 0.5, float 0.5, float 0.5, float 0.5>
  %f0 = extractelement <4 x float> %rounded, i32 0
  %f1 = extractelement <4 x float> %rounded, i32 1
  %f2 = extractelement <4 x float> %rounded, i32 2
  %f3 = extractelement <4 x float> %rounded, i32 3
  %u0 = call i32 @util.toUnsigned(float %f0)
  %u1 = call i32 @util.toUnsigned(float %f1)
  %u2 = call i32 @util.toUnsigned(float %f2)
  %u3 = call i32 @util.toUnsigned(float %f3)
  %sh0 = extractelement <4 x i32> %shifts, i32 0
  %sh1 = extractelement <4 x i32> %shifts, i32 1
  %sh2 = extractelement <4 x i32> %shifts, i32 2
  %sh3 = extractelement <4 x i32> %shifts, i32 3
  %p0 = call i32 @util.shl(i32 %u0, i32 %sh0)
  %p1 = call i32 @util.shl(i32 %u1, i32 %sh1)
  %p2 = call i32 @util.shl(i32 %u2, i32 %sh2)
  %p3 = call i32 @util.shl(i32 %u3, i32 %sh3)
  %four = icmp eq i32 %count, 4
  %q3 = select i1 %four, i32 %p3, i32 0
  %p01 = or i32 %p0, %p1
  %p012 = or i32 %p01, %p2
  %p = or i32 %p012, %q3
  ret i32 %p
}

; OR over the first %count channels of ((bits(c_k) shl shift_k) AND
; mask_k).
define internal i32 @pack.bits(<4 x float> %c, i32 %count) alwaysinline {
BB0:
  %shifts.0 = call float @orvx.OrvISA.RuntimeValue(i32 24)
  %shifts.1 = call float @orvx.OrvISA.RuntimeValue(i32 25)
  %shifts.2 = call float @orvx.OrvISA.RuntimeValue(i32 26)
  %shifts.3 = call float @orvx.OrvISA.RuntimeValue(i32 27)
  %shifts.v = call <4 x float> @util.vec(float %shifts.0, float %shifts.1, float %shifts.2, float %shifts.3)
  %shifts = bitcast <4 x float> %shifts.v to <4 x i32>
  %masks.0 = call float @orvx.OrvISA.RuntimeValue(i32 28)
  %masks.1 = call float @orvx.OrvISA.RuntimeValue(i32 29)
  %masks.2 = call float @orvx.OrvISA.RuntimeValue(i32 30)
  %masks.3 = call float @orvx.OrvISA.RuntimeValue(i32 31)
  %masks.v = call <4 x float> @util.vec(float %masks.0, float %masks.1, float %masks.2, float %masks.3)
  %masks = bitcast <4 x float> %masks.v to <4 x i32>
  %v = bitcast <4 x float> %c to <4 x i32>
  %bounded = and <4 x i32> %shifts, <i32 31, i32 31, i32 31, i32 31>
  %shifted = shl <4 x i32> %v, %bounded
  %masked = and <4 x i32> %shifted, %masks
  %m0 = extractelement <4 x i32> %masked, i32 0
  %m1 = extractelement <4 x i32> %masked, i32 1
  %m2 = extractelement <4 x i32> %masked, i32 2
  %m3 = extractelement <4 x i32> %masked, i32 3
  %four = icmp eq i32 %count, 4
  %q3 = select i1 %four, i32 %m3, i32 0
  %p01 = or i32 %m0, %m1
  %p012 = or i32 %p01, %m2
  %p = or i32 %p012, %q3
  ret i32 %p
}

; u(c_k mult_k) (or s(c_k mult_k) when %signed) for each channel, as bits.
define internal <4 x float> @pack.integers(<4 x float> %c, i1 %signed) alwaysinline {
BB0:
  %mult.0 = call float @orvx.OrvISA.RuntimeValue(i32 20)
  %mult.1 = call float @orvx.OrvISA.RuntimeValue(i32 21)
  %mult.2 = call float @orvx.OrvISA.RuntimeValue(i32 22)
  %mult.3 = call float @orvx.OrvISA.RuntimeValue(i32 23)
  %mult = call <4 x float> @util.vec(float %mult.0, float %mult.1, float %mult.2, float %mult.3)
  %scaled = fmul <4 x float> %c, %mult
  %f0 = extractelement <4 x float> %scaled, i32 0
  %f1 = extractelement <4 x float> %scaled, i32 1
  %f2 = extractelement <4 x float> %scaled, i32 2
  %f3 = extractelement <4 x float> %scaled, i32 3
  %u0 = call i32 @util.toUnsigned(float %f0)
  %u1 = call i32 @util.toUnsigned(float %f1)
  %u2 = call i32 @util.toUnsigned(float %f2)
  %u3 = call i32 @util.toUnsigned(float %f3)
  %s0 = call i32 @util.toSigned(float %f0)
  %s1 = call i32 @util.toSigned(float %f1)
  %s2 = call i32 @util.toSigned(float %f2)
  %s3 = call i32 @util.toSigned(float %f3)
  %i0 = select i1 %signed, i32 %s0, i32 %u0
  %i1 = select i1 %signed, i32 %s1, i32 %u1
  %i2 = select i1 %signed, i32 %s2, i32 %u2
  %i3 = select i1 %signed, i32 %s3, i32 %u3
  %v0 = insertelement <4 x i32> undef, i32 %i0, i32 0
  %v1 = insertelement <4 x i32> %v0, i32 %i1, i32 1
  %v2 = insertelement <4 x i32> %v1, i32 %i2, i32 2
  %v3 = insertelement <4 x i32> %v2, i32 %i3, i32 3
  %v = bitcast <4 x i32> %v3 to <4 x float>
  ret <4 x float> %v
}

; Channel (pixel x mod 3) of %c.
define internal float @pack.third(<4 x float> %c, i32 %px) alwaysinline {
BB0:
  %k = urem i32 %px, 3
  %v = extractelement <4 x float> %c, i32 %k
  ret float %v
}

; l = clamp01(clamp01(r + g) + b).
define internal float @pack.sumIntoL(<4 x float> %c) alwaysinline {
BB0:
  %r = extractelement <4 x float> %c, i32 0
  %g = extractelement <4 x float> %c, i32 1
  %b = extractelement <4 x float> %c, i32 2
  %rg = fadd float %r, %g
  %rgSat = call float @util.sat(float %rg)
  %rgb = fadd float %rgSat, %b
  %l = call float @util.sat(float %rgb)
  ret float %l
}

; The 24-bit depth of r mult_0, rounded half up and saturating at
; 0xFFFFFF, then (d AND mask_k) >> shift_k for each channel.
define internal <4 x float> @pack.depth24(<4 x float> %c) alwaysinline {
BB0:
  %r = extractelement <4 x float> %c, i32 0
  %mult = call float @orvx.OrvISA.RuntimeValue(i32 20)
  %d = fmul float %r, %mult
  %truncated = call i32 @util.toUnsigned(float %d)
  %whole = uitofp i32 %truncated to float
  %fraction = fsub float %d, %whole
  %roundUp = fcmp oge float %fraction, 0.5
  %up = fadd float %d, 0.5
  %rounded = select i1 %roundUp, float %up, float %d
  %value = call i32 @util.toUnsigned(float %rounded)
  %above = fcmp ogt float %d, 16777215.0
  %depth = select i1 %above, i32 16777215, i32 %value
  %dv0 = insertelement <4 x i32> undef, i32 %depth, i32 0
  %dv = shufflevector <4 x i32> %dv0, <4 x i32> undef, <4 x i32> zeroinitializer
  %masks.0 = call float @orvx.OrvISA.RuntimeValue(i32 28)
  %masks.1 = call float @orvx.OrvISA.RuntimeValue(i32 29)
  %masks.2 = call float @orvx.OrvISA.RuntimeValue(i32 30)
  %masks.3 = call float @orvx.OrvISA.RuntimeValue(i32 31)
  %masks.v = call <4 x float> @util.vec(float %masks.0, float %masks.1, float %masks.2, float %masks.3)
  %masks = bitcast <4 x float> %masks.v to <4 x i32>
  %shifts.0 = call float @orvx.OrvISA.RuntimeValue(i32 24)
  %shifts.1 = call float @orvx.OrvISA.RuntimeValue(i32 25)
  %shifts.2 = call float @orvx.OrvISA.RuntimeValue(i32 26)
  %shifts.3 = call float @orvx.OrvISA.RuntimeValue(i32 27)
  %shifts.v = call <4 x float> @util.vec(float %shifts.0, float %shifts.1, float %shifts.2, float %shifts.3)
  %shifts = bitcast <4 x float> %shifts.v to <4 x i32>
  %bounded = and <4 x i32> %shifts, <i32 31, i32 31, i32 31, i32 31>
  %masked = and <4 x i32> %dv, %masks
  %fields = lshr <4 x i32> %masked, %bounded
  %out = bitcast <4 x i32> %fields to <4 x float>
  ret <4 x float> %out
}

; R, G, B in the shared-exponent format: 9-bit mantissas at bits 0, 9 and
; 18, the 5-bit exponent (bias 15) at bit 27.
define internal i32 @pack.sharedExponent(<4 x float> %c) alwaysinline {
BB0:
  ; Each component clamped to [0, 65408]; NaN becomes 0.
  %above = fcmp ogt <4 x float> %c, zeroinitializer
  %positive = select <4 x i1> %above, <4 x float> %c, <4 x float> zeroinitializer
  %high = fcmp ogt <4 x float> %positive, <float 65408.0, float 65408.0, float 65408.0, float 65408.0>
  %clamped = select <4 x i1> %high, <4 x float> <float 65408.0, float 65408.0, float 65408.0, float 65408.0>, <4 x float> %positive
  %r = extractelement <4 x float> %clamped, i32 0
  %g = extractelement <4 x float> %clamped, i32 1
  %b = extractelement <4 x float> %clamped, i32 2
  %rgGreater = fcmp ogt float %r, %g
  %rg = select i1 %rgGreater, float %r, float %g
  %rgbGreater = fcmp ogt float %rg, %b
  %largest = select i1 %rgbGreater, float %rg, float %b
  ; floor(log2(largest)) from its exponent field, at least -16.
  %largestBits = bitcast float %largest to i32
  %field = lshr i32 %largestBits, 23
  %log2 = sub i32 %field, 127
  %small = icmp slt i32 %log2, -16
  %log2Bounded = select i1 %small, i32 -16, i32 %log2
  %expFirst = add i32 %log2Bounded, 16
  ; The largest mantissa at that exponent; 512 takes the next exponent.
  %scaleFirst = call float @pack.mantissaScale(i32 %expFirst)
  %largestScaled = fmul float %largest, %scaleFirst
  %largestRounded = fadd float %largestScaled, 0.5
  %largestMantissa = call i32 @util.toUnsigned(float %largestRounded)
  %overflow = icmp eq i32 %largestMantissa, 512
  %expNext = add i32 %expFirst, 1
  %exp = select i1 %overflow, i32 %expNext, i32 %expFirst
  %scale = call float @pack.mantissaScale(i32 %exp)
  %rs = fmul float %r, %scale
  %gs = fmul float %g, %scale
  %bs = fmul float %b, %scale
  %rr = fadd float %rs, 0.5
  %gr = fadd float %gs, 0.5
  %br = fadd float %bs, 0.5
  %rm = call i32 @util.toUnsigned(float %rr)
  %gm = call i32 @util.toUnsigned(float %gr)
  %bm = call i32 @util.toUnsigned(float %br)
  %gShifted = shl i32 %gm, 9
  %bShifted = shl i32 %bm, 18
  %eShifted = shl i32 %exp, 27
  %p0 = or i32 %rm, %gShifted
  %p1 = or i32 %p0, %bShifted
  %p = or i32 %p1, %eShifted
  ret i32 %p
}

; 2^(15 + 9 - exp): a component times it is its mantissa at exponent %exp.
define internal float @pack.mantissaScale(i32 %exp) alwaysinline {
BB0:
  %power = sub i32 24, %exp
  %field = add i32 %power, 127
  %bits = shl i32 %field, 23
  %scale = bitcast i32 %bits to float
  ret float %scale
}

define internal <4 x float> @Pack(<4 x float> %c, i32 %px) alwaysinline {
BB0:
  %n = call i32 @util.GetActiveSubroutine(i32 5)
  %one = call float @util.float(i32 1)
  %r = extractelement <4 x float> %c, i32 0
  %g = extractelement <4 x float> %c, i32 1
  %b = extractelement <4 x float> %c, i32 2
  %a = extractelement <4 x float> %c, i32 3
  switch i32 %n, label %Done [
    i32 103, label %IntegerRGBx
    i32 40, label %ShaderType3
    i32 41, label %ShaderType5_3
    i32 42, label %ShaderType5_4
    i32 43, label %ShaderType6_3
    i32 44, label %ShaderType6_4
    i32 45, label %UInt1
    i32 46, label %UInt2
    i32 47, label %UInt3
    i32 48, label %UInt4
    i32 49, label %Int1
    i32 50, label %Int2
    i32 51, label %Int3
    i32 52, label %Int4
    i32 53, label %Intensity
    i32 54, label %SumIntoL
    i32 55, label %SumIntoLA
    i32 64, label %JustL
    i32 65, label %JustLA
    i32 90, label %UIntSumIntoL
    i32 91, label %IntSumIntoL
    i32 92, label %UIntSumIntoLA
    i32 93, label %IntSumIntoLA
    i32 94, label %UIntJustLA
    i32 95, label %IntJustLA
    i32 56, label %X8Depth24
    i32 61, label %Depth24X8
    i32 57, label %Stencil8
    i32 60, label %Stencil8Float
    i32 102, label %SharedExponent
  ]

IntegerRGBx:
  %irgbx = insertelement <4 x float> %c, float 1.0, i32 3
  br label %Done

ShaderType3:
  %t3 = call float @pack.third(<4 x float> %c, i32 %px)
  %st3 = call <4 x float> @util.vec(float %t3, float 0.0, float 0.0, float 1.0)
  br label %Done

ShaderType5_3:
  br label %ShaderType5
ShaderType5_4:
  br label %ShaderType5
ShaderType5:
  %st5Count = phi i32 [ 3, %ShaderType5_3 ], [ 4, %ShaderType5_4 ]
  %st5P = call i32 @pack.normalised(<4 x float> %c, i32 %st5Count)
  %st5F = bitcast i32 %st5P to float
  %st5 = call <4 x float> @util.vec(float %st5F, float 0.0, float 0.0, float 1.0)
  br label %Done

ShaderType6_3:
  br label %ShaderType6
ShaderType6_4:
  br label %ShaderType6
ShaderType6:
  %st6Count = phi i32 [ 3, %ShaderType6_3 ], [ 4, %ShaderType6_4 ]
  %st6P = call i32 @pack.bits(<4 x float> %c, i32 %st6Count)
  %st6F = bitcast i32 %st6P to float
  %st6 = call <4 x float> @util.vec(float %st6F, float 0.0, float 0.0, float 1.0)
  br label %Done

UInt1:
  %u1All = call <4 x float> @pack.integers(<4 x float> %c, i1 false)
  %u1R = extractelement <4 x float> %u1All, i32 0
  %u1 = call <4 x float> @util.vec(float %u1R, float 0.0, float 0.0, float %one)
  br label %Done

UInt2:
  %u2All = call <4 x float> @pack.integers(<4 x float> %c, i1 false)
  %u2R = extractelement <4 x float> %u2All, i32 0
  %u2G = extractelement <4 x float> %u2All, i32 1
  %u2 = call <4 x float> @util.vec(float %u2R, float %u2G, float 0.0, float %one)
  br label %Done

UInt3:
  %u3All = call <4 x float> @pack.integers(<4 x float> %c, i1 false)
  %u3K = call float @pack.third(<4 x float> %u3All, i32 %px)
  %u3 = call <4 x float> @util.vec(float %u3K, float 0.0, float 0.0, float %one)
  br label %Done

UInt4:
  %u4 = call <4 x float> @pack.integers(<4 x float> %c, i1 false)
  br label %Done

Int1:
  %s1All = call <4 x float> @pack.integers(<4 x float> %c, i1 true)
  %s1R = extractelement <4 x float> %s1All, i32 0
  %s1 = call <4 x float> @util.vec(float %s1R, float 0.0, float 0.0, float 1.0)
  br label %Done

Int2:
  %s2All = call <4 x float> @pack.integers(<4 x float> %c, i1 true)
  %s2R = extractelement <4 x float> %s2All, i32 0
  %s2G = extractelement <4 x float> %s2All, i32 1
  %s2 = call <4 x float> @util.vec(float %s2R, float %s2G, float 0.0, float 1.0)
  br label %Done

Int3:
  %s3All = call <4 x float> @pack.integers(<4 x float> %c, i1 true)
  %s3K = call float @pack.third(<4 x float> %s3All, i32 %px)
  %s3 = call <4 x float> @util.vec(float %s3K, float 0.0, float 0.0, float 1.0)
  br label %Done

Int4:
  %s4 = call <4 x float> @pack.integers(<4 x float> %c, i1 true)
  br label %Done

Intensity:
  %int = call <4 x float> @util.vec(float %r, float 0.0, float 0.0, float 1.0)
  br label %Done

SumIntoL:
  %slL = call float @pack.sumIntoL(<4 x float> %c)
  %sl = call <4 x float> @util.vec(float %slL, float 0.0, float 0.0, float 1.0)
  br label %Done

SumIntoLA:
  %slaL = call float @pack.sumIntoL(<4 x float> %c)
  %sla = call <4 x float> @util.vec(float %slaL, float %a, float 0.0, float 1.0)
  br label %Done

JustL:
  %jl = call <4 x float> @util.vec(float %r, float 0.0, float 0.0, float 1.0)
  br label %Done

JustLA:
  %jla = call <4 x float> @util.vec(float %r, float %a, float 0.0, float 1.0)
  br label %Done

UIntSumIntoL:
  br label %SumIntoLInteger
IntSumIntoL:
  br label %SumIntoLInteger
SumIntoLInteger:
  %sliSigned = phi i1 [ false, %UIntSumIntoL ], [ true, %IntSumIntoL ]
  %sliL = call float @pack.sumIntoL(<4 x float> %c)
  %sliIn = call <4 x float> @util.vec(float %sliL, float 0.0, float 0.0, float 0.0)
  %sliAll = call <4 x float> @pack.integers(<4 x float> %sliIn, i1 %sliSigned)
  %sliR = extractelement <4 x float> %sliAll, i32 0
  %sli = call <4 x float> @util.vec(float %sliR, float 0.0, float 0.0, float %one)
  br label %Done

UIntSumIntoLA:
  br label %SumIntoLAInteger
IntSumIntoLA:
  br label %SumIntoLAInteger
SumIntoLAInteger:
  %slaiSigned = phi i1 [ false, %UIntSumIntoLA ], [ true, %IntSumIntoLA ]
  %slaiL = call float @pack.sumIntoL(<4 x float> %c)
  %slaiIn = call <4 x float> @util.vec(float %slaiL, float %a, float 0.0, float 0.0)
  %slaiAll = call <4 x float> @pack.integers(<4 x float> %slaiIn, i1 %slaiSigned)
  %slaiR = extractelement <4 x float> %slaiAll, i32 0
  %slaiA = extractelement <4 x float> %slaiAll, i32 1
  %slai = call <4 x float> @util.vec(float %slaiR, float %slaiA, float 0.0, float %one)
  br label %Done

UIntJustLA:
  br label %JustLAInteger
IntJustLA:
  br label %JustLAInteger
JustLAInteger:
  %jlaiSigned = phi i1 [ false, %UIntJustLA ], [ true, %IntJustLA ]
  %jlaiIn = call <4 x float> @util.vec(float %r, float %a, float 0.0, float 0.0)
  %jlaiAll = call <4 x float> @pack.integers(<4 x float> %jlaiIn, i1 %jlaiSigned)
  %jlaiR = extractelement <4 x float> %jlaiAll, i32 0
  %jlaiA = extractelement <4 x float> %jlaiAll, i32 1
  %jlai = call <4 x float> @util.vec(float %jlaiR, float %jlaiA, float 0.0, float %one)
  br label %Done

X8Depth24:
  %x8d = call <4 x float> @pack.depth24(<4 x float> %c)
  br label %Done

Depth24X8:
  %d24All = call <4 x float> @pack.depth24(<4 x float> %c)
  %d24 = shufflevector <4 x float> %d24All, <4 x float> undef, <4 x i32> <i32 3, i32 0, i32 1, i32 2>
  br label %Done

Stencil8:
  %s8 = call <4 x float> @util.vec(float %r, float %r, float %r, float %r)
  br label %Done

Stencil8Float:
  %s8fBits = bitcast <4 x float> %c to <4 x i32>
  %s8f = sitofp <4 x i32> %s8fBits to <4 x float>
  br label %Done

SharedExponent:
  %sharedP = call i32 @pack.sharedExponent(<4 x float> %c)
  %sharedF = bitcast i32 %sharedP to float
  %shared = call <4 x float> @util.vec(float %sharedF, float 0.0, float 0.0, float %one)
  br label %Done

Done:
  %p = phi <4 x float> [ %c, %BB0 ], [ %irgbx, %IntegerRGBx ], [ %st3, %ShaderType3 ], [ %st5, %ShaderType5 ],
                       [ %st6, %ShaderType6 ], [ %u1, %UInt1 ], [ %u2, %UInt2 ], [ %u3, %UInt3 ], [ %u4, %UInt4 ],
                       [ %s1, %Int1 ], [ %s2, %Int2 ], [ %s3, %Int3 ], [ %s4, %Int4 ], [ %int, %Intensity ],
                       [ %sl, %SumIntoL ], [ %sla, %SumIntoLA ], [ %jl, %JustL ], [ %jla, %JustLA ],
                       [ %sli, %SumIntoLInteger ], [ %slai, %SumIntoLAInteger ], [ %jlai, %JustLAInteger ],
                       [ %x8d, %X8Depth24 ], [ %d24, %Depth24X8 ], [ %s8, %Stencil8 ], [ %s8f, %Stencil8Float ],
                       [ %shared, %SharedExponent ]
  ret <4 x float> %p
}

;===-- The chain ----------------------------------------------------------===;

define void @entry() {
BB0:
  %srcX = call float @orvx.OrvISA.DCL.inputVec.f32(i32 0, i32 2)
  %srcY = call float @orvx.OrvISA.DCL.inputVec.f32(i32 1, i32 2)
  %srcZ = call float @orvx.OrvISA.DCL.inputVec.f32(i32 2, i32 2)
  %srcW = call float @orvx.OrvISA.DCL.inputVec.f32(i32 3, i32 2)
  %x = fptosi float %srcX to i32
  %y = fptosi float %srcY to i32
  %z = fptosi float %srcZ to i32
  %w = fptosi float %srcW to i32
  %pixelX = call float @orvx.OrvISA.DCL.SystemValue.f32(i32 0)
  %px = fptoui float %pixelX to i32
  %c0 = call <4 x float> @SampleSrc(i32 %x, i32 %y, i32 %z, i32 %w)
  %c1 = call <4 x float> @SwizzleSrc(<4 x float> %c0)
  %c2 = call <4 x float> @PixelTransfer(<4 x float> %c1)
  %c3 = call <4 x float> @Clamp(<4 x float> %c2)
  %c4 = call <4 x float> @SwizzleDst(<4 x float> %c3)
  %c5 = call <4 x float> @Pack(<4 x float> %c4, i32 %px)
  %r = extractelement <4 x float> %c5, i32 0
  %g = extractelement <4 x float> %c5, i32 1
  %b = extractelement <4 x float> %c5, i32 2
  %a = extractelement <4 x float> %c5, i32 3
  call void @orvx.OrvISA.OUTPUT.f32(float %r, float %g, float %b, float %a, i32 0, i32 0)
  ret void
}

!orvx.compile.options = !{!0, !1}
!orvx.pixel.options = !{!2}
!0 = !{!"MadEnable", i1 true}
!1 = !{!"FastRelaxedMath", i1 true}
!2 = !{!"ForceEnableSimd32", i1 true}
