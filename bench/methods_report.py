"""The compression methods' section of bench/RESULTS.md, from the figures of
scripts/bench-methods ("RESULT key value" lines).

Usage: methods_report.py FIGURES OUT.md COMMAND MIB LOADAVG
"""
import sys

raw, md, command, mib, loadavg = sys.argv[1:]
fig = {}
for line in open(raw):
    if line.startswith("RESULT "):
        _, key, value = line.split()
        fig[key] = float(value)

WIDTHS = (("32", "tolva.spi"), ("64", "tolva.sph"))
# case: (method as printed, what the entry holds, the bare libraries)
CASES = {
    "deflate": ("deflate", "%s MiB text and random runs" % mib, ["zlib", "libdeflate"]),
    "deflate-mixed": ("deflate", "20 MB mixed content, by 7-Zip", ["zlib", "libdeflate"]),
    "bzip2": ("bzip2", "%s MiB text and random runs" % mib, ["libbz2"]),
    "lzma": ("LZMA", "%s MiB text and random runs" % mib, ["liblzma"]),
    "xz": ("XZ", "%s MiB text and random runs" % mib, ["liblzma"]),
    "zstd": ("Zstandard", "%s MiB text and random runs" % mib, ["libzstd"]),
    "deflate64": ("Deflate64", "20 MB mixed content, by 7-Zip", ["own"]),
    "ppmd": ("PPMd", "5 MB mixed content, by 7-Zip", ["ppmd8"]),
}
LIBRARY = {"own": "the plug-in's own decoder", "ppmd8": "7-Zip's C decoder"}
MEMORY_KIND = {"deflate": "deflated", "deflate-mixed": "deflated"}


def ms(key):
    return "%.1f ms" % (fig[key] * 1e3)


lines = [
    "<!-- methods: written by scripts/bench-methods -->",
    "## Compression methods", "",
    "Written by `%s` from its own run under Wine; run it again to refresh. "
    "`bench/README.md` says what each figure measures. Medians of rounds in one process "
    "per plug-in width." % command, "",
    "Load average when the run began: %s" % " ".join(open(loadavg).read().split()[:3]), "",
    "### GetFile beside the method's own library, both reading the archive", "",
    "| plug-in | method | entry | compressed | GetFile | bare library | GetFile / bare | "
    "GetFile MB/s | bare MB/s | memory: GetFile / bare |",
    "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |"]
for w, plugin in WIDTHS:
    for case, (method, holds, libs) in CASES.items():
        base = "%s.method.%s" % (w, case)
        if base + ".plugin.median" not in fig:
            continue
        kind = MEMORY_KIND.get(case, case)
        mem = ["%s.%s.memory.%s.%s.sampled" % (w, case, kind, who) for who in ("plugin", "floor")]
        memory = "%.3f / %.3f" % (fig[mem[0]], fig[mem[1]]) if all(m in fig for m in mem) else "-"
        for lib in libs:
            lines.append("| %s | %s | %s | %.1f MiB | %s | %s %s | %.3f | %.0f | %.0f | %s |" % (
                plugin, method, holds, fig[base + ".compressed"] / 1048576,
                ms(base + ".plugin.median"), LIBRARY.get(lib, lib),
                ms("%s.%s.median" % (base, lib)),
                fig[base + ".plugin.median"] / fig["%s.%s.median" % (base, lib)],
                fig[base + ".plugin.mbps"], fig["%s.%s.mbps" % (base, lib)], memory))

lines += ["", "### Deflate: the decoders alone", "",
          "The stream already in memory, decoded into a fresh block (alone) or into one block "
          "paged in before (warm: the decoder's own speed). GetFile decodes deflate through "
          "libdeflate.", "",
          "| plug-in | entry | zlib alone | libdeflate alone | libdeflate / zlib, alone | "
          "zlib warm | libdeflate warm | libdeflate / zlib, warm | GetFile / zlib alone |",
          "| --- | --- | --- | --- | --- | --- | --- | --- | --- |"]
for w, plugin in WIDTHS:
    for case in ("deflate", "deflate-mixed"):
        b = "%s.method.%s." % (w, case)
        if b + "zlib_alone.median" not in fig:
            continue
        lines.append("| %s | %s | %s | %s | %.3f | %s | %s | %.3f | %.3f |" % (
            plugin, CASES[case][1], ms(b + "zlib_alone.median"), ms(b + "libdeflate_alone.median"),
            fig[b + "libdeflate_alone.median"] / fig[b + "zlib_alone.median"],
            ms(b + "zlib_warm.median"), ms(b + "libdeflate_warm.median"),
            fig[b + "libdeflate_warm.median"] / fig[b + "zlib_warm.median"],
            fig[b + "plugin.median"] / fig[b + "zlib_alone.median"]))

lines += ["", "Natively (Release build, the kernel32 stand-in serving the archive from memory; the "
          "allocator hands freed pages back, so alone and warm differ little):", "",
          "| entry | GetFile | zlib alone | libdeflate alone | GetFile / zlib alone | "
          "libdeflate / zlib, warm |", "| --- | --- | --- | --- | --- | --- |"]
for case in ("deflate", "deflate-mixed"):
    b = "native.%s." % case
    if b + "plugin.median" not in fig:
        continue
    lines.append("| %s | %s | %s | %s | %.3f | %.3f |" % (
        CASES[case][1], ms(b + "plugin.median"), ms(b + "zlib_alone.median"),
        ms(b + "libdeflate_alone.median"), fig[b + "plugin.median"] / fig[b + "zlib_alone.median"],
        fig[b + "libdeflate_warm.median"] / fig[b + "zlib_warm.median"]))

lines += ["", "### Deflate64 and PPMd: the decoders alone", "",
          "The stream in memory, decoded into a fresh block. Deflate64's yardstick is zlib's "
          "inflate of the same content as 7-Zip deflates it; the plain reading is the Deflate64 "
          "decoder on that deflate stream.", "",
          "| plug-in | GetFile, Deflate64 | Deflate64 decoder alone | zlib inflate, same content "
          "as deflate | Deflate64 decoder's speed / zlib's | GetFile / decoder alone | plain "
          "reading of the deflate stream / zlib |", "| --- | --- | --- | --- | --- | --- | --- |"]
for w, plugin in WIDTHS:
    b = "%s.method.deflate64." % w
    if b + "own_alone.median" not in fig:
        continue
    lines.append("| %s | %s | %s (%.0f MB/s) | %s (%.0f MB/s) | %.2fx | %.3f | %.3f |" % (
        plugin, ms(b + "plugin.median"), ms(b + "own_alone.median"), fig[b + "own_alone.mbps"],
        ms(b + "zlib_alone.median"), fig[b + "zlib_alone.mbps"],
        fig[b + "zlib_alone.median"] / fig[b + "own_alone.median"],
        fig[b + "plugin.median"] / fig[b + "own_alone.median"],
        fig[b + "own_plain_alone.median"] / fig[b + "zlib_alone.median"]))
lines += ["", "| plug-in | GetFile, PPMd | 7-Zip's C decoder alone | GetFile / decoder alone |",
          "| --- | --- | --- | --- |"]
for w, plugin in WIDTHS:
    b = "%s.method.ppmd." % w
    if b + "ppmd8_alone.median" not in fig:
        continue
    lines.append("| %s | %s (%.0f MB/s) | %s (%.0f MB/s) | %.3f |" % (
        plugin, ms(b + "plugin.median"), fig[b + "plugin.mbps"], ms(b + "ppmd8_alone.median"),
        fig[b + "ppmd8_alone.mbps"], fig[b + "plugin.median"] / fig[b + "ppmd8_alone.median"]))
lines += ["<!-- /methods -->", ""]
open(md, "w").write("\n".join(lines))
