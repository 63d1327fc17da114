#!/usr/bin/env python3
"""Tables of the speed benchmarks as ratios to their reference loops.

  bench-table.py linux QVBENCH [--paths PATH,...] [--processes N] [--rounds N]
                 [--filter TEXT,...] [--tsv-dir DIR]
      prints, per path (sse2, avx2, avx512: the builds pinned to it; shipped:
      the shipped files), the rows qvmbench prints for win32, measured the
      same way as far as Google Benchmark allows: a round is one short
      qvbench run timing every benchmark the rows of all paths need once, in
      a shuffled order (this Google Benchmark aborts on repetitions
      interleaved at random); per line the median of the rounds' ratios in
      each group of rounds ("process"), then the median over the groups and
      their min-max. A path this processor cannot run is named with the
      reason; exit code 3 when one was asked for and none could be measured.
  bench-table.py markdown TSV...
      prints the tables (qvmbench --tsv, or linux --tsv-dir) as Markdown, one
      per platform, its paths side by side; a floor line names the floor that
      bounds it (arithmetic or memory); the plain player's line also gives
      the player's own time over the raw read's (their medians).
"""
import argparse
import collections
import json
import os
import statistics
import subprocess
import sys
import tempfile

PATHS = ["sse2", "avx2", "avx512", "shipped"]
FLAGS = {"sse2": "-msse2", "avx2": "-mavx2", "avx512": "-mavx512f"}
FLOOR_GOAL = 1.25
# The file player's floor, and the reference its own cost is shown against.
PLAYER_FLOOR = "plain player (floor)"
RAW_READ = "raw read + convert"

DELAY_VARIANTS = [
    # name, static mode, time streams, feedback streams, feedback
    ("ProcessStatic", True, False, False, False),
    ("ProcessStaticFeedback", True, False, False, True),
    ("ProcessConstTime", False, False, False, False),
    ("ProcessConstTimeFeedback", False, False, False, True),
    ("ProcessModTime", False, True, False, False),
    ("ProcessModTimeFeedback", False, True, False, True),
    ("ProcessModTimeModFeedback", False, True, True, True),
]

Line = collections.namedtuple("Line", "reference benchmarks goal")
Row = collections.namedtuple("Row", "name module lines")


def delay_cases():
    """(variant, delay) as bench/delayline_cases.h lists them."""
    cases = []
    for variant in DELAY_VARIANTS:
        cases += [(variant, "2000.5"), (variant, "24000")]
    return cases + [(DELAY_VARIANTS[1], "480000")]


def plain_loop_name(static, feedback_streams, feedback):
    name = "plain static loop" if static else "plain interpolating loop"
    if feedback_streams:
        return name + ", streaming feedback"
    return name + ", feedback 0.5" if feedback else name


def rows(path):
    """The rows of one path, as qvmbench lists them, with qvbench's benchmark names."""
    table = []
    for (name, static, time_streams, feedback_streams, feedback), delay in delay_cases():
        bench = "delayline/%s/%s/%s/" % (path, name, delay)
        if time_streams:
            lines = [Line(plain_loop_name(static, feedback_streams, feedback), [bench + "plain"], 1.0)]
        else:
            lines = [Line("floor", [bench + "arithmetic", bench + "memory"], FLOOR_GOAL),
                     Line("arithmetic floor", [bench + "arithmetic"], 0.0),
                     Line("memory floor", [bench + "memory"], 0.0)]
            if static and not feedback and delay == "2000.5":
                lines.append(Line("float copy", [bench + "copy"], 2.0))
        table.append(Row("delayline %s %s" % (name, delay), bench + "plugin", lines))
    hall8 = lambda kind: "Hall8%s/%s/1024" % (kind, path)
    reel = lambda mv: "SoundReelPlay/%s/pitch_mV:%d" % (path, mv)
    deck = lambda f: "TapeDeckRecord/%s/format:%d" % (path, f)
    read = "RawReadConvert/" + path
    player = lambda mv: "PlainPlayer/%s/pitch_mV:%d" % (path, mv)
    table += [
        Row("hall8 processing (noise)", hall8("Processed"),
            [Line("fast-form reverb", [hall8("FastReferenceProcessed")], 1.0),
             Line("straightforward reverb", [hall8("MemberLoopProcessed")], 0.0)]),
        Row("hall8 idle (silence)", hall8("Idle"),
            [Line("float copy", [hall8("CopyReferenceIdle")], 1.2),
             Line("scan of both buffers", [hall8("ScanReferenceIdle")], 0.0)]),
        Row("soundreel Pitch 5 V", reel(5000),
            [Line(RAW_READ, [read], 1.0), Line(PLAYER_FLOOR, [player(5000)], 0.0),
             Line("libsndfile read", ["LibsndfileRead"], 0.0)]),
        Row("soundreel Pitch 5.3 V", reel(5300),
            [Line(RAW_READ, [read], 1.5), Line(PLAYER_FLOOR, [player(5300)], 0.0)]),
        Row("tapedeck 16-bit stereo, gate on", deck(0), [Line("raw write", ["RawWrite/format:0"], 1.2)]),
        Row("tapedeck 24-bit stereo, gate on", deck(2),
            [Line("raw write", ["RawWrite/format:2"], 1.5),
             Line("libsndfile write", ["LibsndfileWrite/format:2"], 0.0)]),
    ]
    return table


def label_matches(row, filters):
    return not filters or any(f in row.name + " / " + line.reference for line in row.lines for f in filters)


def ns_per_sample(run):
    """CPU time per item (Google Benchmark's rate): on a shared machine it
    leaves out the time other processes hold the core."""
    return 1e9 / run["items_per_second"]


def run_once(qvbench, names):
    """One qvbench run: ({benchmark: ns per sample}, {benchmark: error message})."""
    pattern = "^(" + "|".join(sorted(names)) + ")$"
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out.json")
        command = [qvbench, "--benchmark_filter=" + pattern, "--benchmark_min_time=0.01",
                   "--benchmark_enable_random_interleaving=true",
                   "--benchmark_out=" + out, "--benchmark_out_format=json"]
        result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            sys.exit("bench-table.py: %s failed (exit %d): %s" % (qvbench, result.returncode, result.stderr.strip()[-300:]))
        with open(out) as f:
            report = json.load(f)
    runs, errors = {}, {}
    for run in report["benchmarks"]:
        if run.get("error_occurred"):
            errors[run["run_name"]] = run.get("error_message", "failed")
        elif run.get("run_type") == "iteration":
            runs[run["run_name"]] = ns_per_sample(run)
    return runs, errors


def verdict(goal, ratio):
    return "" if goal <= 0 else ("met" if ratio <= goal else "missed")


def measure_row(row, groups):
    """Per line: (module ns, reference ns, ratio, min, max), or None when not measured."""
    results = []
    for line in row.lines:
        per_group = []
        for runs in groups:
            rounds = [(run[row.module], max(run[b] for b in line.benchmarks)) for run in runs
                      if row.module in run and all(b in run for b in line.benchmarks)]
            if rounds:
                per_group.append((statistics.median(m for m, _ in rounds), statistics.median(r for _, r in rounds),
                                  statistics.median(m / r for m, r in rounds)))
        if not per_group:
            results.append(None)
            continue
        ratios = [g[2] for g in per_group]
        results.append((statistics.median(g[0] for g in per_group), statistics.median(g[1] for g in per_group),
                        statistics.median(ratios), min(ratios), max(ratios)))
    return results


def print_table(title, table, measured, errors):
    print(title)
    print("%-40s %-44s %8s %8s %6s %-13s %-8s" % ("row", "reference", "module", "ref", "ratio", "(min-max)", "goal"))
    for row, results in zip(table, measured):
        for line, result in zip(row.lines, results):
            if result is None:
                print("%-40s %-44s not measured: %s" % (row.name, line.reference, errors.get(row.module, "no result")))
                continue
            module_ns, reference_ns, ratio, low, high = result
            print("%-40s %-44s %8.3f %8.3f %6.2f %-13s %-8s %s" % (
                row.name, line.reference, module_ns, reference_ns, ratio, "(%.2f-%.2f)" % (low, high),
                "<= %g" % line.goal if line.goal > 0 else "-", verdict(line.goal, ratio)))


def write_tsv(path_name, table, measured, filename):
    with open(filename, "w") as f:
        f.write("platform\tpath\trow\treference\tmodule_ns\treference_ns\tratio\tratio_min\tratio_max\tgoal\tverdict\n")
        for row, results in zip(table, measured):
            for line, result in zip(row.lines, results):
                if result is None:
                    continue
                module_ns, reference_ns, ratio, low, high = result
                f.write("linux\t%s\t%s\t%s\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%g\t%s\n" % (
                    path_name, row.name, line.reference, module_ns, reference_ns, ratio, low, high, line.goal,
                    verdict(line.goal, ratio)))


def linux(args):
    paths = [p for p in args.paths.split(",") if p]
    unknown = [p for p in paths if p not in PATHS]
    if unknown:
        sys.exit("bench-table.py: unknown path %s (paths: %s)" % (", ".join(unknown), ", ".join(PATHS)))
    filters = [f for f in args.filter.split(",") if f]
    tables = {p: [r for r in rows(p) if label_matches(r, filters)] for p in paths}
    if not any(tables.values()):
        sys.exit("bench-table.py: no row matches the filter")
    names = {n for table in tables.values() for r in table for n in [r.module] + [b for l in r.lines for b in l.benchmarks]}
    groups, errors = [], {}
    for _ in range(args.processes):
        runs = []
        for _ in range(args.rounds):
            run, failed = run_once(args.qvbench, names)
            runs.append(run)
            errors.update(failed)
        groups.append(runs)
    measured_any = False
    for p in paths:
        table = tables[p]
        # A path this processor cannot run: every one of its benchmarks says why.
        refused = {errors[r.module] for r in table if r.module in errors and "processor" in errors[r.module]}
        if table and len(refused) == 1 and all(r.module in errors for r in table):
            print("linux x86-64 qvbench, path %s: not measured: %s\n" % (p, refused.pop()))
            continue
        measured = [measure_row(r, groups) for r in table]
        measured_any = True
        print_table("linux x86-64 qvbench, path %s: %s; references built with %s\n"
                    "44.1 kHz, block 1024; %d processes x %d rounds (runs); CPU ns per sample"
                    % (p, "the shipped plug-ins" if p == "shipped" else "the plug-ins pinned to it",
                       "the flags of the widest path this processor runs" if p == "shipped" else FLAGS[p],
                       args.processes, args.rounds), table, measured, errors)
        print()
        if args.tsv_dir:
            write_tsv(p, table, measured, os.path.join(args.tsv_dir, "linux-%s.tsv" % p))
    return 0 if measured_any else 3


def read_tsv(filename):
    with open(filename) as f:
        header = f.readline().rstrip("\n").split("\t")
        return [dict(zip(header, l.rstrip("\n").split("\t"))) for l in f if l.strip()]


def cell(line, lines_of_row):
    mark = {"met": " ✓", "missed": " ✗"}.get(line["verdict"], "")
    text = "%.2f× (%.2f–%.2f)%s" % (float(line["ratio"]), float(line["ratio_min"]), float(line["ratio_max"]), mark)
    if line["reference"] == PLAYER_FLOOR and RAW_READ in lines_of_row:
        raw_read_ns = float(lines_of_row[RAW_READ]["reference_ns"])
        text += ", floor %.2f× raw read" % (float(line["reference_ns"]) / raw_read_ns)
    if line["reference"] == "floor":
        arithmetic = lines_of_row.get("arithmetic floor")
        memory = lines_of_row.get("memory floor")
        if arithmetic and memory:
            text += " arith." if float(arithmetic["reference_ns"]) >= float(memory["reference_ns"]) else " mem."
    return text


def markdown(args):
    lines = [l for filename in args.tsv for l in read_tsv(filename)]
    for platform in dict.fromkeys(l["platform"] for l in lines):
        of_platform = [l for l in lines if l["platform"] == platform]
        paths = sorted(dict.fromkeys(l["path"] for l in of_platform), key=PATHS.index)
        by_key = collections.defaultdict(dict)  # (row, reference) -> path -> line
        by_row = collections.defaultdict(dict)  # (row, path) -> reference -> line
        for l in of_platform:
            by_key[(l["row"], l["reference"])][l["path"]] = l
            by_row[(l["row"], l["path"])][l["reference"]] = l
        print("%s:\n" % {"win32": "win32 .qvm under wine", "linux": "Linux x86-64 (qvbench)"}.get(platform, platform))
        print("| row | reference | %s | goal |" % " | ".join(paths))
        print("|---|---|%s---|" % ("---|" * len(paths)))
        for (row, reference), per_path in by_key.items():
            if reference in ("arithmetic floor", "memory floor"):
                continue
            goal = float(next(iter(per_path.values()))["goal"])
            cells = [cell(per_path[p], by_row[(row, p)]) if p in per_path else "-" for p in paths]
            print("| %s | %s | %s | %s |" % (row, reference, " | ".join(cells), "≤ %g×" % goal if goal > 0 else "-"))
        print()
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("linux")
    p.add_argument("qvbench")
    p.add_argument("--paths", default=",".join(PATHS))
    p.add_argument("--processes", type=int, default=3)
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--filter", default="")
    p.add_argument("--tsv-dir", default="")
    p = sub.add_parser("markdown")
    p.add_argument("tsv", nargs="+")
    args = parser.parse_args()
    return linux(args) if args.command == "linux" else markdown(args)


if __name__ == "__main__":
    sys.exit(main())
