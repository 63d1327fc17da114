#!/usr/bin/env python3
"""Tables of the speed benchmarks as ratios to their reference loops.

  bench-table.py linux QVBENCH [--processes N] [--rounds N] [--filter TEXT,...] [--tsv FILE]
      prints the same rows as qvmbench prints for win32, measured the same
      way as far as Google Benchmark allows: a round is one short qvbench run
      timing every benchmark the rows need once, in a shuffled order (this
      Google Benchmark aborts on repetitions interleaved at random); per row
      the median of the rounds' ratios in each group of rounds ("process"),
      then the median over the groups and their min-max.
  bench-table.py compare WIN32.TSV LINUX.TSV
      prints both platforms' ratios side by side, as a Markdown table.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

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


def own_loop_name(static, feedback_streams, feedback):
    name = "plain static loop" if static else "plain interpolating loop"
    if feedback_streams:
        return name + ", streaming feedback"
    return name + ", feedback 0.5" if feedback else name


def rows():
    """(row, reference, goal, module benchmark, reference benchmark), as qvmbench lists them."""
    table = []
    for name, static, time_streams, feedback_streams, feedback in DELAY_VARIANTS:
        plugin, copy, plain = ("delayline/%s/%s" % (kind, name) for kind in ("plugin", "copy_loop", "plain_loop"))
        if time_streams:
            table.append(("delayline " + name, own_loop_name(static, feedback_streams, feedback), 1.0, plugin, plain))
        else:
            table.append(("delayline " + name, "float copy", 2.0 if static else 4.0, plugin, copy))
    for name, static, time_streams, feedback_streams, feedback in DELAY_VARIANTS:
        if not time_streams:
            table.append(("delayline " + name, own_loop_name(static, feedback_streams, feedback), 0.0,
                          "delayline/plugin/" + name, "delayline/plain_loop/" + name))
    table += [
        ("hall8 processing (noise)", "fast-form reverb", 1.0, "Hall8Processed/1024", "Hall8FastReferenceProcessed/1024"),
        ("hall8 idle (silence)", "float copy", 1.2, "Hall8Idle/1024", "delayline/copy_loop/ProcessStatic"),
        ("hall8 processing (noise)", "straightforward reverb", 0.0, "Hall8Processed/1024", "Hall8MemberLoopProcessed/1024"),
        ("soundreel Pitch 5 V", "raw read + convert", 1.0, "SoundReelPlay/pitch_mV:5000", "RawReadConvert"),
        ("soundreel Pitch 5.3 V", "raw read + convert", 1.5, "SoundReelPlay/pitch_mV:5300", "RawReadConvert"),
        ("soundreel Pitch 5 V", "libsndfile read", 0.0, "SoundReelPlay/pitch_mV:5000", "LibsndfileRead"),
        ("tapedeck 16-bit stereo, gate on", "raw write", 1.2, "TapeDeckRecord/format:0", "RawWrite/format:0"),
        ("tapedeck 24-bit stereo, gate on", "raw write", 1.5, "TapeDeckRecord/format:2", "RawWrite/format:2"),
        ("tapedeck 24-bit stereo, gate on", "libsndfile write", 0.0, "TapeDeckRecord/format:2", "LibsndfileWrite/format:2"),
    ]
    return table


def ns_per_sample(run):
    """CPU time per item (Google Benchmark's rate): on a shared machine it
    leaves out the time other processes hold the core."""
    return 1e9 / run["items_per_second"]


def run_process(qvbench, names):
    """One qvbench run: {benchmark: ns per sample}."""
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
    runs = {}
    for run in report["benchmarks"]:
        if run.get("run_type") == "iteration" and not run.get("error_occurred"):
            runs[run["run_name"]] = ns_per_sample(run)
    return runs


def print_table(title, lines):
    print(title)
    print("%-36s %-44s %8s %8s %6s %-13s %-7s" % ("row", "reference", "module", "ref", "ratio", "(min-max)", "goal"))
    for line in lines:
        row, reference, goal = line[0], line[1], line[2]
        if line[3] is None:
            print("%-36s %-44s not measured" % (row, reference))
            continue
        module_ns, reference_ns, ratio, low, high = line[3:]
        verdict = "" if goal <= 0 else ("met" if ratio <= goal else "missed")
        print("%-36s %-44s %8.3f %8.3f %6.2f %-13s %-7s %s" % (
            row, reference, module_ns, reference_ns, ratio, "(%.2f-%.2f)" % (low, high),
            "<= %.1f" % goal if goal > 0 else "-", verdict))


def linux(args):
    selected = [r for r in rows() if not args.filter or any(f in r[0] + " / " + r[1] for f in args.filter.split(","))]
    if not selected:
        sys.exit("bench-table.py: no row matches the filter")
    names = {r[3] for r in selected} | {r[4] for r in selected}
    groups = [[run_process(args.qvbench, names) for _ in range(args.rounds)] for _ in range(args.processes)]
    lines = []
    for row, reference, goal, module, yardstick in selected:
        per_group = []
        for runs in groups:
            pairs = [(run[module], run[yardstick]) for run in runs if module in run and yardstick in run]
            if pairs:
                per_group.append((statistics.median(m for m, _ in pairs), statistics.median(r for _, r in pairs),
                                  statistics.median(m / r for m, r in pairs)))
        if not per_group:
            lines.append((row, reference, goal, None))
            continue
        ratios = [g[2] for g in per_group]
        lines.append((row, reference, goal, statistics.median(g[0] for g in per_group),
                      statistics.median(g[1] for g in per_group), statistics.median(ratios),
                      min(ratios), max(ratios)))
    print_table("linux x86-64 qvbench: 44.1 kHz, block 1024; %d processes x %d rounds (runs); CPU ns per sample"
                % (args.processes, args.rounds), lines)
    if args.tsv:
        with open(args.tsv, "w") as f:
            f.write("platform\trow\treference\tmodule_ns\treference_ns\tratio\tratio_min\tratio_max\tgoal\tverdict\n")
            for line in lines:
                if line[3] is None:
                    continue
                row, reference, goal, module_ns, reference_ns, ratio, low, high = line
                verdict = "" if goal <= 0 else ("met" if ratio <= goal else "missed")
                f.write("linux\t%s\t%s\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%g\t%s\n" % (
                    row, reference, module_ns, reference_ns, ratio, low, high, goal, verdict))
    return 0


def read_tsv(path):
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        return {(r["row"], r["reference"]): r for r in (dict(zip(header, l.rstrip("\n").split("\t"))) for l in f)}


def compare(args):
    win32, linux_rows = read_tsv(args.win32), read_tsv(args.linux)
    keys = list(win32) + [k for k in linux_rows if k not in win32]
    print("| row | reference | win32 .qvm (wine) | Linux x86-64 | goal |")
    print("|---|---|---|---|---|")
    for key in keys:
        cells = []
        goal = ""
        for table in (win32, linux_rows):
            r = table.get(key)
            if r is None:
                cells.append("-")
                continue
            goal = "≤ %s×" % r["goal"] if float(r["goal"]) > 0 else "-"
            mark = {"met": " ✓", "missed": " ✗"}.get(r["verdict"], "")
            cells.append("%.2f× (%.2f–%.2f)%s" % (float(r["ratio"]), float(r["ratio_min"]), float(r["ratio_max"]), mark))
        print("| %s | %s | %s | %s | %s |" % (key[0], key[1], cells[0], cells[1], goal))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("linux")
    p.add_argument("qvbench")
    p.add_argument("--processes", type=int, default=3)
    p.add_argument("--rounds", type=int, default=15)
    p.add_argument("--filter", default="")
    p.add_argument("--tsv", default="")
    p = sub.add_parser("compare")
    p.add_argument("win32")
    p.add_argument("linux")
    args = parser.parse_args()
    return linux(args) if args.command == "linux" else compare(args)


if __name__ == "__main__":
    sys.exit(main())
