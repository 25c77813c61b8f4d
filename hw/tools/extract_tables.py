#!/usr/bin/env python3
"""Extracts the command-template headers and the hardware surface format
table from the hardware reference text into the .def files of hw/.

Run once by hand; its output is committed and the build never runs it:
  hw/tools/extract_tables.py REFERENCE.md memory/FormatTable.def hw/

Element sizes come from the memory library's format table (the same
hardware format numbers), except for the special formats whose element is
no plain pixel, which hold 0."""
import re
import sys

STAGES = ["VS", "HS", "DS", "GS", "PS"]
NO_ELEMENT_SIZE = {0x182, 0x183, 0x18F, 0x190, 0x1A5}


def section(text, title):
    """The text of the top-level section whose heading ends in title."""
    start = re.search(r"^# [^\n]*: " + re.escape(title) + "$", text, re.M).start()
    end = re.compile(r"^# ", re.M).search(text, start + 1).start()
    return text[start:end]


def ident(name, qualifier):
    if not qualifier:
        return name
    return name + "".join(w.capitalize() if w.islower() else w for w in re.split(r"\W+", qualifier) if w)


def parse_defaults(cell):
    cell = re.sub(r"\([^)]*\)", "", cell).strip()
    out = []
    if cell == "-":
        return out
    for group in cell.split(";"):
        idx, value = group.split(":")
        for i in idx.split(","):
            out.append((int(i), int(value.strip(), 16)))
    return out


def templates(part):
    lines = []
    for row in re.findall(r"^\| `(\w+)`( \(([^)]*)\))? \| (0x[0-9A-F, x]+) \| (\d+) \| ([^|]*) \|", part, re.M):
        name, _, qual, headers, dwords, defaults = row
        headers = [int(h, 16) for h in headers.split(",")]
        quals = qual.split(", ") if len(headers) > 1 else [qual]
        for h, q in zip(headers, quals):
            tid = ident(name, q)
            lines.append("COMMAND_TEMPLATE(%s, %s, 0x%08X)" % (tid, dwords, h))
            for i, v in parse_defaults(defaults):
                lines.append("TEMPLATE_DEFAULT(%s, %d, 0x%08X)" % (tid, i, v))
    for row in re.findall(r"^\| `(\w+)` \| ([0-9 +]+) \|((?: [-0-9A-Fx]+ \|){5})", part, re.M):
        name, dwords, cells = row
        storage = sum(int(x) for x in dwords.split("+"))
        for stage, cell in zip(STAGES, cells.split("|")):
            cell = cell.strip()
            if cell != "-":
                lines.append("STAGE_TEMPLATE(%s, %s, %d, 0x%s)" % (name, stage, storage, cell[2:].upper()))
    return lines


def ranges(text):
    out = set()
    for item in text.split(","):
        item = item.strip().rstrip(".")
        m = re.match(r"(0x[0-9A-F]+)(?:-(0x[0-9A-F]+))?", item)
        lo = int(m.group(1), 16)
        hi = int(m.group(2), 16) if m.group(2) else lo
        out |= set(range(lo, hi + 1))
    return out


def after(part, lead):
    m = re.search(re.escape(lead) + r"[^:]*: ([^\n]*?)(\. All| \(and|\. Every|\.$)", part, re.M)
    return m.group(1)


def format_table(part, memory_def):
    formats = ranges(after(part, "- Formats (entries whose"))
    native = ranges(after(part, "- Formats that render as themselves"))
    render = {f: f for f in native}
    for src, dst in re.findall(r"(0x[0-9A-F]+) as (0x[0-9A-F]+)", after(part, "- Formats that render as another")):
        render[int(src, 16)] = int(dst, 16)
    compressible = ranges(after(part, "- `compressible` formats"))
    class1 = ranges(after(part, "- `clearClass` 1"))
    class2 = ranges(re.search(r"`clearClass` 2: ([^(]*) \(", part).group(1))
    samples = ranges(after(part, "- `sampleCounts` = 0x1F"))
    sizes = {}
    for bits, bw, bh, bd, hw in re.findall(r"HVQ_FORMAT\(\d+, (\d+), (\d+), (\d+), (\d+), \w+, (0x[0-9A-F]+)\)", memory_def):
        hw = int(hw, 16)
        if (bw, bh, bd) == ("1", "1", "1") and hw in formats and hw <= 0x1C9 and hw not in NO_ELEMENT_SIZE:
            sizes[hw] = int(bits) // 8
    lines = []
    for f in range(896):
        if f in formats:
            rf = render.get(f, 0x1FD)
        else:
            rf = 0x1FE
        cc = 1 if f in class1 or f in (0x258, 0x268, 0x278) else 2 if f in class2 or f in (0x259, 0x269, 0x279) else 0
        lines.append("HW_FORMAT(0x%03X, %d, 0x%03X, 0x%02X, %d, %d, %d)" % (
            f, 1 if f in native else 0, rf, 0x1F if f in samples else 0, sizes.get(f, 0), cc,
            1 if f in compressible else 0))
    return lines


HEADER = """//===- hw/%s - %s ===//
//
// Generated once by hw/tools/extract_tables.py; edit the generator, not this file.
// %s
"""


def main():
    text = open(sys.argv[1]).read()
    memory_def = open(sys.argv[2]).read()
    outdir = sys.argv[3]
    tpl = section(text, "Command templates")
    fmt = section(text, "Hardware surface format table and row limit")
    with open(outdir + "/CommandTemplates.def", "w") as f:
        f.write(HEADER % ("CommandTemplates.def", "Headers and defaults of the fixed command templates",
                          "COMMAND_TEMPLATE(Id, Dwords, Header), TEMPLATE_DEFAULT(Id, Dword, Value),\n"
                          "// STAGE_TEMPLATE(Family, Stage, StorageDwords, Header). Every macro defaults to nothing."))
        f.write("#ifndef COMMAND_TEMPLATE\n#define COMMAND_TEMPLATE(Id, Dwords, Header)\n#endif\n"
                "#ifndef TEMPLATE_DEFAULT\n#define TEMPLATE_DEFAULT(Id, Dword, Value)\n#endif\n"
                "#ifndef STAGE_TEMPLATE\n#define STAGE_TEMPLATE(Family, Stage, Dwords, Header)\n#endif\n")
        f.write("\n".join(templates(tpl)) + "\n")
        f.write("#undef COMMAND_TEMPLATE\n#undef TEMPLATE_DEFAULT\n#undef STAGE_TEMPLATE\n")
    with open(outdir + "/HardwareFormatTable.def", "w") as f:
        f.write(HEADER % ("HardwareFormatTable.def", "The 896 hardware surface formats",
                          "HW_FORMAT(Format, NativeRender, RenderFormat, SampleCounts, BytesPerElement, ClearClass, Compressible)"))
        f.write("\n".join(format_table(fmt, memory_def)) + "\n")


main()
