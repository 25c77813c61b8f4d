"""Prototype texts of the built-in functions, one list per record group.

prototypes(name, groups) returns one list of texts per group, in group
order; MakeBuiltinTables.py checks each list against the group's count.
"""

G = ['float', 'vec2', 'vec3', 'vec4']
I = ['int', 'ivec2', 'ivec3', 'ivec4']
U = ['uint', 'uvec2', 'uvec3', 'uvec4']
D = ['double', 'dvec2', 'dvec3', 'dvec4']
B = ['bool', 'bvec2', 'bvec3', 'bvec4']
GS = [('vec4', ''), ('ivec4', 'i'), ('uvec4', 'u')]  # sampler prefixes
IMG = [('vec4', '', 'float'), ('ivec4', 'i', 'int'), ('uvec4', 'u', 'uint')]
# Image kinds: name suffix, coordinate type, size type.
IMAGE_KINDS = [('1D', 'int', 'int'), ('2D', 'ivec2', 'ivec2'), ('3D', 'ivec3', 'ivec3'),
               ('1DArray', 'ivec2', 'ivec2'), ('2DArray', 'ivec3', 'ivec3'),
               ('CubeArray', 'ivec3', 'ivec3'), ('Buffer', 'int', 'int'), ('Cube', 'ivec3', 'ivec2'),
               ('2DRect', 'ivec2', 'ivec2')]
IMAGE_MS = [('2DMS', 'ivec2', 'ivec2'), ('2DMSArray', 'ivec3', 'ivec3')]
MATS = ['mat2', 'mat3', 'mat4']
NONSQ = ['mat2x3', 'mat2x4', 'mat3x2', 'mat3x4', 'mat4x2', 'mat4x3']
SHAPE = {'mat2': (2, 2), 'mat3': (3, 3), 'mat4': (4, 4), 'mat2x3': (2, 3), 'mat2x4': (2, 4),
         'mat3x2': (3, 2), 'mat3x4': (3, 4), 'mat4x2': (4, 2), 'mat4x3': (4, 3)}


def fn(ret, name, *params):
    return '%s %s(%s);' % (ret, name, ','.join(params))


def un(name, types, ret=None):
    return [fn(ret[i] if ret else t, name, t) for i, t in enumerate(types)]


def bi(name, types):
    return [fn(t, name, t, t) for t in types]






def matrix(c, r, prefix=''):
    return prefix + ('mat%d' % c if c == r else 'mat%dx%d' % (c, r))


def sam(prefix, kind):
    return '%ssampler%s' % (prefix, kind)






def minmax(name, base):
    return bi(name, base) + [fn(t, name, t, base[0]) for t in base[1:]]


def clamp_like(name, base):
    return [fn(t, name, t, t, t) for t in base] + [fn(t, name, t, base[0], base[0]) for t in base[1:]]




def bvec(t):
    return 'bvec' + t[-1]


VEC = {'vec': ['vec2', 'vec3', 'vec4'], 'ivec': ['ivec2', 'ivec3', 'ivec4'],
       'uvec': ['uvec2', 'uvec3', 'uvec4'], 'dvec': ['dvec2', 'dvec3', 'dvec4'],
       'bvec': ['bvec2', 'bvec3', 'bvec4']}


def cmp(name, kinds):
    out = []
    for k in kinds:
        out += [fn(bvec(t), name, t, t) for t in VEC[k]]
    return out


def bool_of(t):
    return 'bool' if t in ('float', 'double', 'int', 'uint', 'bool') else bvec(t)


def int_of(t, p='i'):
    return {'i': 'int', 'u': 'uint'}[p] if t in ('float', 'double') else p + 'vec' + t[-1]


def float_of(t):
    return 'float' if t in ('int', 'uint') else 'vec' + t[-1]


def transpose_of(m, prefix=''):
    c, r = SHAPE[m]
    return matrix(r, c, prefix)


def outer(name, prefix=''):
    out = []
    v = 'dvec' if prefix else 'vec'
    for m in MATS + NONSQ:
        c, r = SHAPE[m]
        out.append(fn(prefix + m, name, '%s%d' % (v, r), '%s%d' % (v, c)))
    return out


def image_set(kinds, types, make):
    out = []
    for r, p, s in types:
        for kind, coord, size in kinds:
            out.append(make(r, '%simage%s' % (p, kind), coord, size, s))
    return out


# Sampler shapes of the GLSL 1.30 texture functions: kind, coordinate,
# projective coordinates, gradient type, offset type, size type.
KIND = {
    '1D': ('float', ['vec2', 'vec4'], 'float', 'int', 'int'),
    '2D': ('vec2', ['vec3', 'vec4'], 'vec2', 'ivec2', 'ivec2'),
    '3D': ('vec3', ['vec4'], 'vec3', 'ivec3', 'ivec3'),
    'Cube': ('vec3', [], 'vec3', None, 'ivec2'),
    '1DArray': ('vec2', [], 'float', 'int', 'ivec2'),
    '2DArray': ('vec3', [], 'vec2', 'ivec2', 'ivec3'),
    'CubeArray': ('vec4', [], 'vec3', None, 'ivec3'),
    '2DRect': ('vec2', ['vec3', 'vec4'], 'vec2', 'ivec2', 'ivec2'),
}
# Shadow samplers: kind, coordinate (with the reference), projective
# coordinate, gradient type, offset type, size type.
SHADOW = {
    '1D': ('vec3', 'vec4', 'float', 'int', 'int'),
    '2D': ('vec3', 'vec4', 'vec2', 'ivec2', 'ivec2'),
    'Cube': ('vec4', None, 'vec3', None, 'ivec2'),
    '1DArray': ('vec3', None, 'float', 'int', 'ivec2'),
    '2DArray': ('vec4', None, 'vec2', 'ivec2', 'ivec3'),
    '2DRect': ('vec3', 'vec4', 'vec2', 'ivec2', 'ivec2'),
}


def tex(name, kinds, shadows, form, bias=False):
    """The modern texture overloads of form for the sampler kinds given."""
    out = []
    for k in kinds:
        coord, projs, grad, off, size = KIND[k]
        coords = projs if form.startswith('proj') else [coord]
        for c in coords:
            for r, p in GS:
                out.append(fn(r, name, sam(p, k), *tail(form, c, grad, off, bias)))
    for k in shadows:
        coord, proj, grad, off, size = SHADOW[k]
        c = proj if form.startswith('proj') else coord
        out.append(fn('float', name, sam('', k + 'Shadow'), *tail(form, c, grad, off, bias)))
    return out


def tail(form, coord, grad, off, bias):
    base = form.replace('proj', '')
    params = [coord]
    if 'lod' in base:
        params.append('float')
    if 'grad' in base:
        params += [grad, grad]
    if 'offset' in base:
        params.append(off)
    if bias:
        params.append('float')
    return params


def size_set(kinds, shadows, lod=True):
    out = []
    for k in kinds:
        size = KIND[k][4] if k in KIND else {'Buffer': 'int', '2DMS': 'ivec2', '2DMSArray': 'ivec3'}[k]
        params = ['int'] if lod and k not in ('2DRect', 'Buffer', '2DMS', '2DMSArray') else []
        for r, p in GS:
            out.append(fn(size, 'textureSize', sam(p, k), *params))
    for k in shadows:
        size = SHADOW[k][4]
        params = ['int'] if k != '2DRect' else []
        out.append(fn(size, 'textureSize', sam('', k + 'Shadow'), *params))
    return out


QUERY_KINDS = ['1D', '2D', '3D', 'Cube', '1DArray', '2DArray', 'CubeArray']
QUERY_SHADOWS = ['1D', '2D', 'Cube', '1DArray', '2DArray', 'CubeArray']
QUERY_COORD = {'1D': 'float', '2D': 'vec2', '3D': 'vec3', 'Cube': 'vec3', '1DArray': 'float',
               '2DArray': 'vec2', 'CubeArray': 'vec3'}


def query(name, ret_of_kind):
    out = []
    for k in QUERY_KINDS:
        for r, p in GS:
            out.append(ret_of_kind(sam(p, k), QUERY_COORD[k]))
    for k in QUERY_SHADOWS:
        out.append(ret_of_kind(sam('', k + 'Shadow'), QUERY_COORD[k]))
    return out


def fetch(name, kind, coord, *rest):
    return [fn(r, name, sam(p, kind), coord, *rest) for r, p in GS]






def _t(name):
    """The group lists of one function name."""
    n = name
    V3 = G[1:]
    if n in ('EmitStreamVertex', 'EndStreamPrimitive'):
        return [[fn('void', n, 'int')]]
    if n in ('EmitVertex', 'EndPrimitive', 'groupMemoryBarrier', 'memoryBarrier', 'memoryBarrierAtomicCounter',
             'memoryBarrierBuffer', 'memoryBarrierImage', 'memoryBarrierShared', 'beginInvocationInterlockARB',
             'endInvocationInterlockARB', 'beginFragmentShaderOrderingZAREL'):
        return [[fn('void', n)]]
    if n == 'barrier':
        return [[fn('void', n)], [fn('void', n)]]
    if n in ('abs', 'sign'):
        return [un(n, G), un(n, I), un(n, D)]
    if n in ('acos', 'asin', 'cos', 'sin', 'tan', 'degrees', 'radians', 'exp', 'exp2', 'log', 'log2',
             'acosh', 'asinh', 'atanh', 'cosh', 'sinh', 'tanh', 'dFdx', 'dFdy', 'fwidth', 'dFdxCoarse',
             'dFdxFine', 'dFdyCoarse', 'dFdyFine', 'fwidthCoarse', 'fwidthFine', 'interpolateAtCentroid'):
        return [un(n, G)]
    if n in ('ceil', 'floor', 'fract', 'inversesqrt', 'normalize', 'sqrt', 'round', 'roundEven', 'trunc'):
        return [un(n, G), un(n, D)]
    if n in ('all', 'any'):
        return [[fn('bool', n, t) for t in B[1:]]]
    if n == 'not':
        return [un(n, B[1:])]
    if n == 'atan':
        return [bi(n, G), un(n, G)]
    if n in ('atomicAdd', 'atomicAnd', 'atomicExchange', 'atomicMax', 'atomicMin', 'atomicOr', 'atomicXor'):
        return [[fn('int', n, 'inout int', 'int'), fn('uint', n, 'inout uint', 'uint')]]
    if n == 'atomicCompSwap':
        return [[fn('int', n, 'inout int', 'int', 'int'), fn('uint', n, 'inout uint', 'uint', 'uint')]]
    if n in ('atomicCounter', 'atomicCounterDecrement', 'atomicCounterIncrement'):
        return [[fn('uint', n, 'atomic_uint')]]
    if n == 'bitCount' or n in ('findLSB', 'findMSB'):
        return [[fn(t, n, t) for t in I] + [fn(i, n, u) for i, u in zip(I, U)]]
    if n == 'bitfieldExtract':
        return [[fn(t, n, t, 'int', 'int') for t in I + U]]
    if n == 'bitfieldInsert':
        return [[fn(t, n, t, t, 'int', 'int') for t in I + U]]
    if n == 'bitfieldReverse':
        return [un(n, I + U)]
    if n in ('clamp',):
        return [clamp_like(n, G), clamp_like(n, I) + clamp_like(n, U), clamp_like(n, D)]
    if n in ('min', 'max'):
        return [minmax(n, G), minmax(n, I) + minmax(n, U), minmax(n, D)]
    if n == 'cross':
        return [[fn('vec3', n, 'vec3', 'vec3')], [fn('dvec3', n, 'dvec3', 'dvec3')]]
    if n == 'determinant':
        return [[fn('float', n, m) for m in MATS], [fn('double', n, 'd' + m) for m in MATS]]
    if n == 'inverse':
        return [un(n, MATS), un(n, ['d' + m for m in MATS])]
    if n in ('distance', 'dot'):
        return [[fn('float', n, t, t) for t in G], [fn('double', n, t, t) for t in D]]
    if n == 'length':
        return [[fn('float', n, t) for t in G], [fn('double', n, t) for t in D]]
    if n in ('equal', 'notEqual'):
        return [cmp(n, ['vec', 'ivec', 'bvec']), cmp(n, ['uvec']), cmp(n, ['dvec'])]
    if n in ('greaterThan', 'greaterThanEqual', 'lessThan', 'lessThanEqual'):
        return [cmp(n, ['vec', 'ivec']), cmp(n, ['uvec']), cmp(n, ['dvec'])]
    if n == 'faceforward':
        return [[fn(t, n, t, t, t) for t in G], [fn(t, n, t, t, t) for t in D]]
    if n == 'floatBitsToInt':
        return [[fn(int_of(t), n, t) for t in G]]
    if n == 'floatBitsToUint':
        return [[fn(int_of(t, 'u'), n, t) for t in G]]
    if n == 'intBitsToFloat':
        return [[fn(float_of(t), n, t) for t in I]]
    if n == 'uintBitsToFloat':
        return [[fn(float_of(t), n, t) for t in U]]
    if n == 'fma':
        return [[fn(t, n, t, t, t) for t in D], [fn(t, n, t, t, t) for t in G]]
    if n == 'frexp':
        return [[fn(t, n, t, 'out ' + int_of(t)) for t in D], [fn(t, n, t, 'out ' + int_of(t)) for t in G]]
    if n == 'ldexp':
        return [[fn(t, n, t, int_of(t)) for t in D], [fn(t, n, t, int_of(t)) for t in G]]
    if n == 'ftransform':
        return [[fn('vec4', n)]]
    if n == 'imulExtended':
        return [[fn('void', n, t, t, 'out ' + t, 'out ' + t) for t in I]]
    if n == 'umulExtended':
        return [[fn('void', n, t, t, 'out ' + t, 'out ' + t) for t in U]]
    if n in ('uaddCarry', 'usubBorrow'):
        return [[fn(t, n, t, t, 'out ' + t) for t in U]]
    if n == 'interpolateAtOffset':
        return [[fn(t, n, t, 'vec2') for t in G]]
    if n == 'interpolateAtSample':
        return [[fn(t, n, t, 'int') for t in G]]
    if n in ('isinf', 'isnan'):
        return [[fn(bool_of(t), n, t) for t in G], [fn(bool_of(t), n, t) for t in D]]
    if n == 'matrixCompMult':
        return [bi(n, MATS), bi(n, NONSQ), bi(n, ['d' + m for m in MATS + NONSQ])]
    if n == 'mix':
        return [[fn(t, n, t, t, t) for t in G] + [fn(t, n, t, t, 'float') for t in V3],
                [fn(t, n, t, t, bool_of(t)) for t in G] + [fn(t, n, t, t, 'bool') for t in V3],
                [fn(t, n, t, t, t) for t in D] + [fn(t, n, t, t, 'double') for t in D[1:]] +
                [fn(t, n, t, t, bool_of(t)) for t in D],
                [fn(t, n, t, t, bool_of(t)) for t in I + U + B]]
    if n == 'mod':
        return [minmax(n, G), minmax(n, D)]
    if n == 'modf':
        return [[fn(t, n, t, 'out ' + t) for t in G], [fn(t, n, t, 'out ' + t) for t in D]]
    if n in ('noise1', 'noise2', 'noise3', 'noise4'):
        ret = 'float' if n == 'noise1' else 'vec' + n[-1]
        return [[fn(ret, n, t) for t in G]]
    if n == 'outerProduct':
        return [outer(n), outer(n, 'd')]
    if n == 'transpose':
        return [[fn(transpose_of(m), n, m) for m in MATS + NONSQ],
                [fn(transpose_of(m, 'd'), n, 'd' + m) for m in MATS + NONSQ]]
    if n == 'packDouble2x32':
        return [[fn('double', n, 'uvec2')]]
    if n == 'unpackDouble2x32':
        return [[fn('uvec2', n, 'double')]]
    if n in ('packHalf2x16', 'packSnorm2x16', 'packUnorm2x16'):
        return [[fn('uint', n, 'vec2')]]
    if n in ('packSnorm4x8', 'packUnorm4x8'):
        return [[fn('uint', n, 'vec4')]]
    if n in ('unpackHalf2x16', 'unpackSnorm2x16', 'unpackUnorm2x16'):
        return [[fn('vec2', n, 'uint')]]
    if n in ('unpackSnorm4x8', 'unpackUnorm4x8'):
        return [[fn('vec4', n, 'uint')]]
    if n in ('pow', 'reflect'):
        return [bi(n, G)] + ([bi(n, D)] if n == 'reflect' else [])
    if n == 'refract':
        return [[fn(t, n, t, t, 'float') for t in G], [fn(t, n, t, t, 'double') for t in D]]
    if n == 'smoothstep':
        return [[fn(t, n, t, t, t) for t in G] + [fn(t, n, 'float', 'float', t) for t in V3],
                [fn(t, n, t, t, t) for t in D] + [fn(t, n, 'double', 'double', t) for t in D[1:]]]
    if n == 'step':
        return [bi(n, G) + [fn(t, n, 'float', t) for t in V3],
                bi(n, D) + [fn(t, n, 'double', t) for t in D[1:]]]
    if n == 'readAtFragmentSampleZAREL':
        return [[fn(t, n, t, 'int') for t in G + I + U]]
    if n == 'rgb_2_yuv' or n == 'yuv_2_rgb':
        return [[fn('vec3', n, 'vec3', 'yuvCscStandardEXT')]]
    if n == 'truncate':
        return [un(n, G)]
    if n.startswith('imageAtomic'):
        return [_image_atomic(n)]
    if n == 'imageLoad':
        return [image_set(IMAGE_KINDS, IMG, lambda r, t, c, s, e: fn(r, n, t, c)) +
                image_set(IMAGE_MS, IMG, lambda r, t, c, s, e: fn(r, n, t, c, 'int'))]
    if n == 'imageStore':
        return [image_set(IMAGE_KINDS, IMG, lambda r, t, c, s, e: fn('void', n, t, c, r)) +
                image_set(IMAGE_MS, IMG, lambda r, t, c, s, e: fn('void', n, t, c, 'int', r))]
    if n == 'imageSize':
        return [image_set(IMAGE_KINDS + IMAGE_MS, IMG, lambda r, t, c, s, e: fn(s, n, t))]
    return _texture(n)


def _image_atomic(n):
    types = IMG if n == 'imageAtomicExchange' else IMG[1:]
    extra = ['%s'] * (2 if n == 'imageAtomicCompSwap' else 1)

    def make(ms):
        def one(r, t, c, s, e):
            params = [t, c] + (['int'] if ms else []) + [e] * len(extra)
            return fn(e, n, *params)
        return one
    return image_set(IMAGE_KINDS, types, make(False)) + image_set(IMAGE_MS, types, make(True))


def _ints(n, sampler, *params):
    return [fn(r, n, p + sampler, *params) for r, p in GS[1:]]


def _all3(n, sampler, *params):
    return [fn(r, n, p + sampler, *params) for r, p in GS]


def _shadow_legacy(n):
    """shadow* lookups: one float-returning overload per group."""
    kind = n[6:]
    for suffix in ('ARB', 'EXT'):
        if kind.endswith(suffix):
            kind = kind[:-len(suffix)]
    base = next(k for k in ('1DArray', '2DArray', '2DRect', '1D', '2D', 'Cube') if kind.startswith(k))
    form = kind[len(base):]
    sampler = 'sampler%sShadow' % base
    coord, proj, grad, off, size = SHADOW[base]
    if base == '1DArray' or base == '2DArray':
        coord = 'vec3' if base == '1DArray' else 'vec4'
    proj_form = form.startswith('Proj')
    c = proj if proj_form else coord
    rest = form[4:] if proj_form else form
    params = [c]
    if 'Lod' in rest:
        params.append('float')
    if 'Grad' in rest:
        params += [grad, grad]
    if 'Offset' in rest:
        params.append(off)
    return fn('vec4', n, sampler, *params)


def _texture(n):
    if n.startswith('shadow'):
        one = _shadow_legacy(n)
        return one
    return LEGACY.get(n) or MODERN[n]()


def _legacy_table():
    t = {}
    # kind, coordinate, projective coordinates, gradient, offset, size.
    shapes = {'1D': ('float', ['vec2', 'vec4'], 'float', 'int'),
              '2D': ('vec2', ['vec3', 'vec4'], 'vec2', 'ivec2'),
              '3D': ('vec3', ['vec4'], 'vec3', 'ivec3'),
              'Cube': ('vec3', [], 'vec3', None),
              '1DArray': ('vec2', [], 'float', 'int'),
              '2DArray': ('vec3', [], 'vec2', 'ivec2'),
              '2DRect': ('vec2', ['vec3', 'vec4'], 'vec2', 'ivec2')}
    for kind, (coord, projs, grad, off) in shapes.items():
        base = 'texture' + kind
        s = 'sampler' + kind
        t[base + 'Grad'] = [_all3(base + 'Grad', s, coord, grad, grad)]
        t[base + 'GradARB'] = [_all3(base + 'GradARB', s, coord, grad, grad)]
        t[base + 'GradEXT'] = [_all3(base + 'GradEXT', s, coord, grad, grad)]
        if off:
            t[base + 'GradOffset'] = [_all3(base + 'GradOffset', s, coord, grad, grad, off)]
            t[base + 'LodOffset'] = [_all3(base + 'LodOffset', s, coord, 'float', off)]
            t[base + 'Offset'] = [_all3(base + 'Offset', s, coord, off), _all3(base + 'Offset', s, coord, off, 'float')]
        name = base + 'Lod'
        t[name] = [[fn('vec4', name, s, coord, 'float')], [fn('vec4', name, s, coord, 'float')],
                   _ints(name, s, coord, 'float')]
        t[base + 'LodEXT'] = [_all3(base + 'LodEXT', s, coord, 'float')]
        if projs:
            p = base + 'Proj'

            def each(name, *rest, sets=GS):
                return [fn(r, name, q + s, c, *rest) for c in projs for r, q in sets]
            t[p + 'Grad'] = [each(p + 'Grad', grad, grad)]
            t[p + 'GradARB'] = [each(p + 'GradARB', grad, grad)]
            t[p + 'GradEXT'] = [each(p + 'GradEXT', grad, grad)]
            t[p + 'GradOffset'] = [each(p + 'GradOffset', grad, grad, off)]
            t[p + 'LodOffset'] = [each(p + 'LodOffset', 'float', off)]
            t[p + 'Offset'] = [each(p + 'Offset', off), each(p + 'Offset', off, 'float')]
            t[p + 'LodEXT'] = [each(p + 'LodEXT', 'float')]
            lod = [fn('vec4', p + 'Lod', s, c, 'float') for c in projs]
            t[p + 'Lod'] = [lod, list(lod), each(p + 'Lod', 'float', sets=GS[1:])]
    # The plain lookups, group by group.
    t['texture1D'] = [[fn('vec4', 'texture1D', 'sampler1D', 'float')], _ints('texture1D', 'sampler1D', 'float'),
                      [fn('vec4', 'texture1D', 'sampler1D', 'float', 'float')],
                      _ints('texture1D', 'sampler1D', 'float', 'float')]
    for kind, coord in (('1DArray', 'vec2'), ('2DArray', 'vec3')):
        n = 'texture' + kind
        s = 'sampler' + kind
        t[n] = [[fn('vec4', n, s, coord)], _ints(n, s, coord), [fn('vec4', n, s, coord, 'float')],
                _ints(n, s, coord, 'float')]
        t[n + 'Lod'] = [[fn('vec4', n + 'Lod', s, coord, 'float')], _ints(n + 'Lod', s, coord, 'float')]
        t[n + 'Offset'] = [_all3(n + 'Offset', s, coord, 'int' if kind == '1DArray' else 'ivec2') +
                           _all3(n + 'Offset', s, coord, 'int' if kind == '1DArray' else 'ivec2', 'float')]
    n = 'texture1DProj'
    t[n] = [[fn('vec4', n, 'sampler1D', c) for c in ('vec2', 'vec4')],
            [fn('vec4', n, 'sampler1D', c, 'float') for c in ('vec2', 'vec4')],
            [fn(r, n, q + 'sampler1D', c, 'float') for c in ('vec2', 'vec4') for r, q in GS[1:]]]
    n = 'texture2D'
    t[n] = [[fn('vec4', n, 'sampler2D', 'vec2')], [fn('vec4', n, 'samplerExternalOES', 'vec2')],
            [fn('vec4', n, '__samplerExternal2DY2YEXT', 'vec2')], _ints(n, 'sampler2D', 'vec2'),
            [fn('vec4', n, 'sampler2D', 'vec2', 'float')], _ints(n, 'sampler2D', 'vec2', 'float'),
            [fn('vec4', n, 'sampler2D', 'vec2', 'float')]]
    n = 'texture2DLod'
    t[n] = [[fn('vec4', n, 'sampler2D', 'vec2', 'float')], [fn('vec4', n, 'sampler2D', 'vec2', 'float')],
            _ints(n, 'sampler2D', 'vec2', 'float')]
    n = 'texture2DProj'
    pr = ('vec3', 'vec4')
    t[n] = [[fn('vec4', n, 'sampler2D', c) for c in pr], [fn('vec4', n, 'samplerExternalOES', c) for c in pr],
            [fn('vec4', n, '__samplerExternal2DY2YEXT', c) for c in pr],
            [fn(r, n, q + 'sampler2D', c) for c in pr for r, q in GS[1:]],
            [fn('vec4', n, 'sampler2D', c, 'float') for c in pr],
            [fn(r, n, q + 'sampler2D', c, 'float') for c in pr for r, q in GS[1:]]]
    n = 'texture2DRect'
    t[n] = [[fn('vec4', n, 'sampler2DRect', 'vec2')], _ints(n, 'sampler2DRect', 'vec2')]
    n = 'texture2DRectProj'
    t[n] = [[fn('vec4', n, 'sampler2DRect', c) for c in pr]]
    t['texture2DRectOffset'] = [_all3('texture2DRectOffset', 'sampler2DRect', 'vec2', 'ivec2')]
    t['texture2DRectProjOffset'] = [[fn(r, 'texture2DRectProjOffset', q + 'sampler2DRect', c, 'ivec2')
                                     for c in pr for r, q in GS]]
    for n, s, coord in (('texture3D', 'sampler3D', 'vec3'), ('texture3DProj', 'sampler3D', 'vec4'),
                        ('textureCube', 'samplerCube', 'vec3')):
        t[n] = [[fn('vec4', n, s, coord)], _ints(n, s, coord), [fn('vec4', n, s, coord, 'float')],
                _ints(n, s, coord, 'float')]
    t['textureCube'].append([fn('vec4', 'textureCube', 'samplerCube', 'vec3', 'float')])
    n = 'texture3DLod'
    t[n] = [[fn('vec4', n, 'sampler3D', 'vec3', 'float')], [fn('vec4', n, 'sampler3D', 'vec3', 'float')],
            _ints(n, 'sampler3D', 'vec3', 'float')]
    n = 'texture3DProjLod'
    t[n] = [[fn('vec4', n, 'sampler3D', 'vec4', 'float')], [fn('vec4', n, 'sampler3D', 'vec4', 'float')],
            _ints(n, 'sampler3D', 'vec4', 'float')]
    for n, coord, g in (('texture3DProjGrad', 'vec4', 'vec3'), ('texture3DProjGradARB', 'vec4', 'vec3')):
        t[n] = [_all3(n, 'sampler3D', coord, g, g)]
    t['texture3DProjGradOffset'] = [_all3('texture3DProjGradOffset', 'sampler3D', 'vec4', 'vec3', 'vec3', 'ivec3')]
    t['texture3DProjLodOffset'] = [_all3('texture3DProjLodOffset', 'sampler3D', 'vec4', 'float', 'ivec3')]
    t['texture3DProjOffset'] = [_all3('texture3DProjOffset', 'sampler3D', 'vec4', 'ivec3'),
                                _all3('texture3DProjOffset', 'sampler3D', 'vec4', 'ivec3', 'float')]
    t['texture1DOffset'] = [_all3('texture1DOffset', 'sampler1D', 'float', 'int'),
                            _all3('texture1DOffset', 'sampler1D', 'float', 'int', 'float')]
    n = 'texture1DLod'
    t[n] = [[fn('vec4', n, 'sampler1D', 'float', 'float')], [fn('vec4', n, 'sampler1D', 'float', 'float')],
            _ints(n, 'sampler1D', 'float', 'float')]
    n = 'textureCubeLod'
    t[n] = [[fn('vec4', n, 'samplerCube', 'vec3', 'float')], [fn('vec4', n, 'samplerCube', 'vec3', 'float')],
            _ints(n, 'samplerCube', 'vec3', 'float')]
    # texelFetch*, textureSize* of the integer-texture extension.
    fetches = {'1D': ('int', 'int'), '1DArray': ('ivec2', 'int'), '2D': ('ivec2', 'ivec2'),
               '2DArray': ('ivec3', 'ivec2'), '3D': ('ivec3', 'ivec3')}
    for kind, (coord, off) in fetches.items():
        n = 'texelFetch' + kind
        t[n] = [_all3(n, 'sampler' + kind, coord, 'int')]
        t[n + 'Offset'] = [_all3(n + 'Offset', 'sampler' + kind, coord, 'int', off)]
    t['texelFetch2DRect'] = [_all3('texelFetch2DRect', 'sampler2DRect', 'ivec2')]
    t['texelFetch2DRectOffset'] = [_all3('texelFetch2DRectOffset', 'sampler2DRect', 'ivec2', 'ivec2')]
    t['texelFetchBuffer'] = [_all3('texelFetchBuffer', 'samplerBuffer', 'int')]
    sizes = {'1D': ('int', True), '1DArray': ('ivec2', True), '2D': ('ivec2', True), '2DArray': ('ivec3', True),
             '2DRect': ('ivec2', False), '3D': ('ivec3', True), 'Buffer': ('int', False), 'Cube': ('ivec2', True)}
    for kind, (ret, lod) in sizes.items():
        n = 'textureSize' + kind
        t[n] = [[fn(ret, n, q + 'sampler' + kind, *(['int'] if lod else [])) for r, q in GS]]
    return t


LEGACY = _legacy_table()
EXT = 'samplerExternalOES'
Y2Y = '__samplerExternal2DY2YEXT'


def _modern():
    m = {}
    T = 'texture'
    m[T] = lambda: [
        [fn('vec4', T, EXT, 'vec2')], [fn('float', T, 'sampler2DRectShadow', 'vec3')],
        tex(T, ['2D', '2DArray'], ['2D', '2DArray'], ''), tex(T, ['2DRect'], [], ''),
        [fn('vec4', T, EXT, 'vec2', 'float')], tex(T, ['2D', '2DArray'], ['2D', '2DArray'], '', True),
        tex(T, ['3D', 'Cube'], ['Cube'], ''), tex(T, ['CubeArray'], [], '') +
        [fn('float', T, 'samplerCubeArrayShadow', 'vec4', 'float')],
        tex(T, ['3D', 'Cube'], [], '', True), tex(T, ['CubeArray'], [], '', True),
        tex(T, ['1D', '1DArray'], ['1D', '1DArray'], ''), tex(T, ['1D', '1DArray'], ['1D', '1DArray'], '', True)]
    F = 'texelFetch'
    m[F] = lambda: [
        [fn('vec4', F, EXT, 'ivec2', 'int')], [fn('vec4', F, Y2Y, 'ivec2', 'int')],
        fetch(F, '2D', 'ivec2', 'int') + fetch(F, '3D', 'ivec3', 'int') + fetch(F, '2DArray', 'ivec3', 'int'),
        fetch(F, '1D', 'int', 'int') + fetch(F, '1DArray', 'ivec2', 'int'),
        fetch(F, '2DMS', 'ivec2', 'int') + fetch(F, '2DMSArray', 'ivec3', 'int'),
        fetch(F, '2DRect', 'ivec2') + fetch(F, 'Buffer', 'int')]
    FO = 'texelFetchOffset'
    m[FO] = lambda: [
        fetch(FO, '2D', 'ivec2', 'int', 'ivec2') + fetch(FO, '3D', 'ivec3', 'int', 'ivec3') +
        fetch(FO, '2DArray', 'ivec3', 'int', 'ivec2'),
        fetch(FO, '1D', 'int', 'int', 'int') + fetch(FO, '1DArray', 'ivec2', 'int', 'int'),
        fetch(FO, '2DRect', 'ivec2', 'ivec2')]

    def gather(n, extra, kinds, shadows, with_comp=True):
        out = []
        for k, coord in kinds:
            out += fetch(n, k, coord, *extra)
            if with_comp:
                out += fetch(n, k, coord, *(extra + ['int']))
        for k, coord in shadows:
            out.append(fn('vec4', n, 'sampler%sShadow' % k, coord, 'float', *extra))
        return out
    GA = 'textureGather'
    m[GA] = lambda: [
        gather(GA, [], [('2D', 'vec2'), ('2DArray', 'vec3'), ('Cube', 'vec3')],
               [('2D', 'vec2'), ('2DArray', 'vec3'), ('Cube', 'vec3')]),
        gather(GA, [], [('2DRect', 'vec2')], [('2DRect', 'vec2')]),
        gather(GA, [], [('CubeArray', 'vec4')], [('CubeArray', 'vec4')])]
    GO = 'textureGatherOffset'
    m[GO] = lambda: [
        gather(GO, ['ivec2'], [('2D', 'vec2'), ('2DArray', 'vec3')], [('2D', 'vec2'), ('2DArray', 'vec3')]),
        gather(GO, ['ivec2'], [('2DRect', 'vec2')], [('2DRect', 'vec2')])]
    GOS = 'textureGatherOffsets'
    offs = 'ivec2 offsets[4]'
    m[GOS] = lambda: [
        gather(GOS, [offs], [('2D', 'vec2'), ('2DArray', 'vec3')], [('2D', 'vec2'), ('2DArray', 'vec3')]),
        gather(GOS, [offs], [('2DRect', 'vec2')], [('2DRect', 'vec2')])]
    GR = 'textureGrad'
    m[GR] = lambda: [tex(GR, ['2D', '3D', 'Cube', '2DArray'], ['2D', 'Cube', '2DArray'], 'grad'),
                     tex(GR, ['1D', '1DArray'], ['1D', '1DArray'], 'grad'),
                     tex(GR, ['CubeArray'], [], 'grad'), tex(GR, ['2DRect'], ['2DRect'], 'grad')]
    GRO = 'textureGradOffset'
    m[GRO] = lambda: [tex(GRO, ['2D', '3D', '2DArray'], ['2D', '2DArray'], 'gradoffset'),
                      tex(GRO, ['1D', '1DArray'], ['1D', '1DArray'], 'gradoffset') +
                      [fn('float', GRO, 'sampler1DShadow', 'vec3', 'float', 'float', 'int')],
                      tex(GRO, ['2DRect'], ['2DRect'], 'gradoffset')]
    L = 'textureLod'
    m[L] = lambda: [tex(L, ['2D', '2DArray'], ['2D'], 'lod'), tex(L, ['3D', 'Cube'], [], 'lod'),
                    tex(L, ['CubeArray'], [], 'lod'), tex(L, ['1D', '1DArray'], ['1D', '1DArray'], 'lod')]
    LO = 'textureLodOffset'
    m[LO] = lambda: [tex(LO, ['2D', '2DArray'], ['2D'], 'lodoffset'), tex(LO, ['3D'], [], 'lodoffset'),
                     tex(LO, ['1D', '1DArray'], ['1D', '1DArray'], 'lodoffset')]
    O = 'textureOffset'
    m[O] = lambda: [tex(O, ['2D', '2DArray'], ['2D'], 'offset'), tex(O, ['2DRect'], ['2DRect'], 'offset'),
                    tex(O, ['3D'], [], 'offset'), tex(O, ['2D', '2DArray'], ['2D'], 'offset', True),
                    tex(O, ['3D'], [], 'offset', True), tex(O, ['1D', '1DArray'], ['1D', '1DArray'], 'offset'),
                    tex(O, ['1D', '1DArray'], ['1D', '1DArray'], 'offset', True)]
    P = 'textureProj'
    m[P] = lambda: [[fn('vec4', P, EXT, c) for c in ('vec3', 'vec4')], tex(P, ['2D'], ['2D'], 'proj'),
                    tex(P, ['2DRect'], ['2DRect'], 'proj'), [fn('vec4', P, EXT, c, 'float') for c in ('vec3', 'vec4')],
                    tex(P, ['2D'], ['2D'], 'proj', True), tex(P, ['3D'], [], 'proj'),
                    tex(P, ['3D'], [], 'proj', True), tex(P, ['1D'], ['1D'], 'proj'),
                    tex(P, ['1D'], ['1D'], 'proj', True)]
    for n, form in (('textureProjGrad', 'projgrad'), ('textureProjGradOffset', 'projgradoffset')):
        m[n] = (lambda n=n, form=form: [tex(n, ['2D', '3D'], ['2D'], form), tex(n, ['1D'], ['1D'], form),
                                        tex(n, ['2DRect'], ['2DRect'], form)])
    for n, form in (('textureProjLod', 'projlod'), ('textureProjLodOffset', 'projlodoffset')):
        m[n] = (lambda n=n, form=form: [tex(n, ['2D'], ['2D'], form), tex(n, ['3D'], [], form),
                                        tex(n, ['1D'], ['1D'], form)])
    PO = 'textureProjOffset'
    m[PO] = lambda: [tex(PO, ['2D'], ['2D'], 'projoffset'), tex(PO, ['2DRect'], ['2DRect'], 'projoffset'),
                     tex(PO, ['3D'], [], 'projoffset'), tex(PO, ['2D'], ['2D'], 'projoffset', True),
                     tex(PO, ['3D'], [], 'projoffset', True), tex(PO, ['1D'], ['1D'], 'projoffset'),
                     tex(PO, ['1D'], ['1D'], 'projoffset', True)]
    for n in ('textureQueryLOD', 'textureQueryLod'):
        m[n] = (lambda n=n: [query(n, lambda s, c: fn('vec2', n, s, c))])
    m['textureQueryLevels'] = lambda: [query('textureQueryLevels', lambda s, c: fn('int', 'textureQueryLevels', s))]
    S = 'textureSize'
    m[S] = lambda: [[fn('ivec2', S, EXT, 'int')], [fn('ivec2', S, Y2Y, 'int')],
                    size_set(['2D', '3D', 'Cube', '2DArray'], ['2D', 'Cube', '2DArray']),
                    size_set(['1D', '1DArray'], ['1D', '1DArray']),
                    size_set(['CubeArray'], []) + [fn('ivec3', S, 'samplerCubeArrayShadow', 'int')],
                    size_set(['2DMS', '2DMSArray'], []), size_set(['2DRect'], ['2DRect']) + size_set(['Buffer'], [])]
    return m


MODERN = _modern()


def prototypes(name, groups):
    """One list of texts per group (op, stages, desktop, es, count)."""
    if name.startswith('shadow'):
        base = _shadow_legacy(name)
        out = []
        for op, stages, d, e, count in groups:
            with_bias = base[:-2] + ',float);'
            if count == 2:
                out.append([base, with_bias])
            else:
                out.append([with_bias if op.endswith('Bias') else base])
        return out
    return _t(name)
