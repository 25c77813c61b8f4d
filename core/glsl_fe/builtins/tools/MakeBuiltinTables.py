#!/usr/bin/env python3
"""Writes the built-in declaration tables of the GLSL front end.

Usage: MakeBuiltinTables.py DESCRIPTION.md OUTPUT_DIR

Reads the front end's description of its built-in declarations (the name
lists with their records, the availability records, the storage maps and
the memory-function names) and writes the .inc files that
BuiltinTables.cpp and BuiltinAvailability.cpp expand. The prototype texts
of the standard functions come from BuiltinPrototypes.py. Run once when the
description changes; the outputs are kept in the tree.
"""
import os
import re
import sys

import BuiltinPrototypes

STAGES = {'V': 1, 'TC': 2, 'TE': 4, 'G': 8, 'F': 16, 'C': 32}
VERSIONS = {'110': 0, '120': 1, '130': 2, '140': 3, '150': 4, '330': 5, '400': 6, '410': 7, '420': 8,
            '430': 9, '440': 10, '100 es': 11, '300 es': 12, '310 es': 13, '320 es': 14, 'never': 15}
STAGE_MAP_NAMES = ['vertex', 'tessellation control', 'tessellation evaluation', 'geometry', 'fragment',
                   'compute']
# Rows whose operator disagrees with every sibling of their family: they take
# the operator the siblings use.
OPERATOR_FIXES = {
    ('shadow1DProjGradOffset', 0): 'OpTextureProjGrad',
    ('shadow2DProjGradOffset', 0): 'OpTextureProjGrad',
    ('shadow2DRectProjGradOffset', 0): 'OpTextureProjGrad',
    ('texture1DProjOffset', 1): 'OpTexture1DProjBias',
    ('texture2DArrayLodOffset', 0): 'OpTexture2DLod',
}
HEADER = ('//===- core/glsl_fe/%s - %s -*- C++ -*-===//\n//\n'
          '// Written by core/glsl_fe/builtins/tools/MakeBuiltinTables.py; do not edit by hand.\n//\n'
          '//===----------------------------------------------------------------------===//\n')


def section(lines, title):
    start = next(i for i, l in enumerate(lines) if l.startswith('# ') and title in l)
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith('# '))
    return lines[start:end]


def stage_mask(text):
    if text == 'all':
        return 63
    mask = 0
    for s in text.split('+'):
        mask |= STAGES[s]
    return mask


def read_declarations(body):
    funcs, variables, extra = [], [], {}
    mode = None
    for l in body:
        if l.startswith('Functions (315 names)'):
            mode = 'f'
        elif l.startswith('Functions that no public'):
            mode = 'x'
        elif l.startswith('Variables, constants'):
            mode = 'v'
        elif l.startswith('**Interfaces**'):
            mode = None
        if not l.startswith('- ') or mode not in ('f', 'v'):
            continue
        name, rest = l[2:].split(' — ', 1)
        if mode == 'f':
            groups = []
            for part in rest.split('; '):
                op, gs = part.split(': ', 1)
                op = 'by name' if op == 'by name' else op
                for g in gs.split(', '):
                    m = re.fullmatch(r'(\S+) (\d+)/(\d+)(?: x(\d+))?', g)
                    groups.append((op, m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4) or 1)))
            funcs.append((name, groups))
        else:
            records = []
            for part in rest.split(' · '):
                m = re.fullmatch(r'(.*) \((\S+) (\d+)/(\d+)(?: needs (.*))?\)', part)
                deps = m.group(5).split(', ') if m.group(5) else []
                records.append((m.group(1), m.group(2), int(m.group(3)), int(m.group(4)), deps))
            variables.append((name, records))
    return funcs, variables


def build_records(funcs, variables):
    """(name, [(text, op, mask, desktop, es, deps)]) in strcmp order."""
    entries = {}
    for name, groups in funcs:
        texts = BuiltinPrototypes.prototypes(name, groups)
        records = []
        for gi, (group, (op, stages, d, e, count)) in enumerate(zip(texts, groups)):
            assert len(group) == count, (name, gi)
            op = OPERATOR_FIXES.get((name, gi), op)
            code = '0' if op == 'by name' else op
            for text in group:
                assert (' %s(' % name) in text, text
                records.append((text, code, stage_mask(stages), d, e, []))
        entries[name] = records
    for name, recs in variables:
        entries[name] = [(text, '-1', stage_mask(st), d, e, deps) for text, st, d, e, deps in recs]
    names = sorted(entries, key=lambda n: n.encode())
    return [(n, entries[n]) for n in names]


def c_string(text):
    return '"%s"' % text.replace('\\', '\\\\').replace('"', '\\"')


def write_declarations(out_dir, table):
    index = {n: i for i, (n, _) in enumerate(table)}
    names, records = [], []
    first = 0
    for name, recs in table:
        names.append('BUILTIN_NAME(%s, %d, %d)' % (c_string(name), first, len(recs)))
        for text, op, mask, d, e, deps in recs:
            dep = [index[x] for x in deps] + [0, 0]
            op_text = op if op in ('0', '-1') else 'OPCODE(%s)' % op[2:]
            records.append('BUILTIN_RECORD(%s, %s, %d, %d, %d, %d, %d)' %
                           (c_string(text), op_text, mask, d, e, dep[0], dep[1]))
        first += len(recs)
    with open(os.path.join(out_dir, 'BuiltinNames.inc'), 'w') as f:
        f.write(HEADER % ('BuiltinNames.inc', 'Built-in names'))
        f.write('// BUILTIN_NAME(name, first record, record count), in strcmp order.\n')
        f.write('\n'.join(names) + '\n')
    with open(os.path.join(out_dir, 'BuiltinRecords.inc'), 'w') as f:
        f.write(HEADER % ('BuiltinRecords.inc', 'Built-in records'))
        f.write('// BUILTIN_RECORD(text, operator, stage mask, desktop availability, ES availability,\n'
                '//                first dependency, second dependency); operator -1 declares a\n'
                '//                variable, constant, type or block, 0 a call by name.\n')
        f.write('\n'.join(records) + '\n')
    return len(names), len(records)


def write_availability(out_dir, body):
    rows = []
    for l in body:
        m = re.fullmatch(r'\| (\d+) \| ([^|]+) \| ([^|]+) \| ([^|]+) \| (\d+) \| ([^|]+) \|', l)
        if not m:
            continue
        exts = [] if m.group(6).strip() == '-' else m.group(6).strip().split(', ')
        rows.append('BUILTIN_AVAILABILITY(%s, %d, %d, %d, %s, (%s))' % (
            m.group(1), VERSIONS[m.group(2).strip()], VERSIONS[m.group(3).strip()], VERSIONS[m.group(4).strip()],
            m.group(5), ' '.join('EXT(%s)' % e for e in exts)))
    with open(os.path.join(out_dir, 'BuiltinAvailability.inc'), 'w') as f:
        f.write(HEADER % ('BuiltinAvailability.inc', 'Availability records'))
        f.write('// BUILTIN_AVAILABILITY(index, first version, deprecated from, removed from,\n'
                '//                      condition, (EXT(extension) ...)); version indices, 15 = never.\n')
        f.write('\n'.join(rows) + '\n')
    return len(rows)


def write_storage_maps(out_dir, body):
    rows = []
    for l in body:
        m = re.fullmatch(r'- ([a-z ]+) \((\d+) keys\): (.*)\.', l)
        if not m or m.group(1) not in STAGE_MAP_NAMES:
            continue
        stage = STAGE_MAP_NAMES.index(m.group(1))
        pairs = m.group(3).split(', ')
        assert len(pairs) == int(m.group(2)), m.group(1)
        for pair in pairs:
            key, qualifier = pair.split(' → ')
            rows.append('BUILTIN_STORAGE(%d, %s, %s)' % (stage, c_string(key), qualifier.strip('`')))
    with open(os.path.join(out_dir, 'BuiltinStorageMaps.inc'), 'w') as f:
        f.write(HEADER % ('BuiltinStorageMaps.inc', 'Built-in storage maps'))
        f.write('// BUILTIN_STORAGE(stage code, key, storage qualifier)\n')
        f.write('\n'.join(rows) + '\n')
    return len(rows)


def write_memory_functions(out_dir, body):
    rows = []
    for l in body:
        m = re.fullmatch(r'- id (\d+), class (\d+): (.*)', l)
        if m:
            rows += [(name, int(m.group(1)), int(m.group(2))) for name in m.group(3).split(' ')]
    rows.sort(key=lambda r: r[0].encode())
    with open(os.path.join(out_dir, 'BuiltinMemoryFunctions.inc'), 'w') as f:
        f.write(HEADER % ('BuiltinMemoryFunctions.inc', 'Memory functions'))
        f.write('// BUILTIN_MEMORY_FUNCTION(mangled name, intrinsic id, class index), in strcmp order.\n')
        f.write('\n'.join('BUILTIN_MEMORY_FUNCTION(%s, %d, %d)' % (c_string(n), i, c) for n, i, c in rows) + '\n')
    return len(rows)


def write_call_intrinsics(out_dir, body):
    text = next(l for l in body if '`OpSubroutineCall` → id' in l)
    rows = re.findall(r'`Op(\w+)` → id (\d+), class (\d+)', text)
    with open(os.path.join(out_dir, 'BuiltinCallIntrinsics.inc'), 'w') as f:
        f.write(HEADER % ('BuiltinCallIntrinsics.inc', 'Call-shaped intrinsics'))
        f.write('// BUILTIN_CALL_INTRINSIC(operator, intrinsic id, class index): the operators\n'
                '// that become an intrinsic taking any number of operands.\n')
        f.write('\n'.join('BUILTIN_CALL_INTRINSIC(%s, %s, %s)' % r for r in rows) + '\n')
    return len(rows)


def main():
    lines = open(sys.argv[1], encoding='utf-8').read().split('\n')
    out_dir = sys.argv[2]
    table = build_records(*read_declarations(section(lines, 'Built-in declaration table')))
    counts = write_declarations(out_dir, table)
    assert counts == (514, 2426), counts
    usage = section(lines, 'Built-in availability, storage maps')
    assert write_availability(out_dir, usage) == 92
    assert write_storage_maps(out_dir, usage) == 29 + 36 + 35 + 45 + 22 + 5
    assert write_memory_functions(out_dir, usage) == 284
    assert write_call_intrinsics(out_dir, usage) == 44


if __name__ == '__main__':
    main()
