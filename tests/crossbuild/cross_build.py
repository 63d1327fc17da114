#!/usr/bin/env python3
"""Renders seeded random scenarios with the Linux qvhost on the .so files and
with qvhost.exe under wine on the .qvm files, plus the demo patch through
`demo` and `run`, and compares every output sample and every recorded byte.

    python3 tests/crossbuild/cross_build.py [--seed N] [--count N] [--only I,J,demo]

A difference fails with the commands that reproduce it on each build; the
scenario's folder (inputs, both sides' files) is kept for them."""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

import scenarios
import audio_files

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DEFAULT_SEED = 20261228
DEFAULT_COUNT = 400
COMMAND_SECONDS = 600


class Side:
    """One build's host: how to start it and where its plug-ins are."""

    def __init__(self, name, prefix, plugins, suffix):
        self.name, self.prefix, self.plugins, self.suffix = name, prefix, plugins, suffix

    def missing(self):
        """What this build lacks, or an empty list."""
        lacking = [p for p in self.prefix if os.path.isabs(p) and not os.path.isfile(p)]
        for module in scenarios.MODULES:
            path = os.path.join(self.plugins, module + self.suffix)
            if not os.path.isfile(path):
                lacking.append(path)
        return lacking

    def command(self, arguments):
        return self.prefix + arguments


def sides(linux_build, win32_build):
    linux = Side("linux", [os.path.join(linux_build, "tools", "qvhost", "qvhost")],
                 os.path.join(linux_build, "plugins"), ".so")
    win32 = Side("win32", ["bash", os.path.join(SOURCE_DIR, "cmake", "wine-run.sh"),
                           os.path.join(win32_build, "tools", "qvhost", "qvhost.exe")],
                 os.path.join(win32_build, "plugins"), ".qvm")
    return [linux, win32]


def shell_line(folder, command):
    return f"cd {shlex.quote(folder)} && {shlex.join(command)}"


class Step:
    """One qvhost command, run in a subfolder of each side's folder after
    copying the files `copies` names there (from, to; relative to the side)."""

    def __init__(self, subfolder, arguments, copies=()):
        self.subfolder, self.arguments, self.copies = subfolder, arguments, copies

    def folder(self, case_folder, side):
        return os.path.normpath(os.path.join(case_folder, side.name, self.subfolder))


def run_steps(folder, side, steps):
    """Runs the steps in order on one side; the first failure, or None."""
    for step in steps:
        where = step.folder(folder, side)
        os.makedirs(where, exist_ok=True)
        for source, target in step.copies:
            shutil.copyfile(os.path.join(folder, side.name, source), os.path.join(folder, side.name, target))
        command = side.command(step.arguments)
        try:
            done = subprocess.run(command, cwd=where, capture_output=True, text=True, timeout=COMMAND_SECONDS)
        except subprocess.TimeoutExpired:
            return f"{side.name}: no result within {COMMAND_SECONDS} s"
        if done.returncode != 0:
            said = (done.stderr.strip() or done.stdout.strip()).splitlines()
            return f"{side.name}: exit {done.returncode}: {said[-1] if said else '(nothing said)'}"
    return None


def first_difference(a, b):
    """Where two float sample streams first differ, and how many frames differ."""
    width = a.format[4]
    frames = min(a.frames(), b.frames())
    differing, first = 0, None
    for f in range(frames):
        if a.data[f * width:(f + 1) * width] != b.data[f * width:(f + 1) * width]:
            differing += 1
            if first is None:
                first = f
    if first is None:
        return None, abs(a.frames() - b.frames())
    channel = next(c for c in range(a.channels) if a.sample(first, c)[1] != b.sample(first, c)[1])
    return (first, channel), differing + abs(a.frames() - b.frames())


def compare_folders(a_dir, b_dir, names, outputs, ignored=()):
    """Differences between the two sides' files: outputs (float WAV) sample
    for sample, every other file byte for byte."""
    listed = lambda d: set(os.listdir(d)) if os.path.isdir(d) else set()
    present_a, present_b = listed(a_dir) - set(ignored), listed(b_dir) - set(ignored)
    problems = []
    for name in sorted(present_a ^ present_b):
        problems.append(f"{name} written by {names[0] if name in present_a else names[1]} only")
    for name in sorted(present_a & present_b):
        pa, pb = os.path.join(a_dir, name), os.path.join(b_dir, name)
        if name in outputs:
            try:
                a, b = audio_files.Contents(pa), audio_files.Contents(pb)
            except ValueError as e:
                problems.append(str(e))
                continue
            if a.format != b.format:
                problems.append(f"{name}: format {a.format[:6]} on {names[0]}, {b.format[:6]} on {names[1]}")
                continue
            if a.data == b.data:
                continue
            at, count = first_difference(a, b)
            if at is None:
                problems.append(f"{name}: {a.frames()} frames on {names[0]}, {b.frames()} on {names[1]}")
                continue
            frame, channel = at
            va, ha = a.sample(frame, channel)
            vb, hb = b.sample(frame, channel)
            problems.append(f"{name}: {count} of {max(a.frames(), b.frames())} frames differ, the first at frame "
                            f"{frame} channel {channel + 1}: {names[0]} {va!r} ({ha}), {names[1]} {vb!r} ({hb})")
        else:
            with open(pa, "rb") as fa, open(pb, "rb") as fb:
                ra, rb = fa.read(), fb.read()
            if ra != rb:
                at = next((k for k in range(min(len(ra), len(rb))) if ra[k] != rb[k]), min(len(ra), len(rb)))
                problems.append(f"{name}: {len(ra)} bytes on {names[0]}, {len(rb)} on {names[1]}, "
                                f"first difference at byte {at}")
    for name in sorted(outputs - present_a - present_b):
        problems.append(f"{name}: written by neither side")
    return problems


class Case:
    """A scenario or the demo: its steps and what they write. `outputs(side
    folder)` names the float outputs of each step's folder; every other file
    but the `ignored` ones is compared byte for byte."""

    def __init__(self, label, folder, steps, outputs, ignored, prepare, again=None):
        self.label, self.folder, self.steps = label, folder, steps
        self.outputs, self.ignored, self.prepare, self.again = outputs, ignored, prepare, again


def scenario_case(s, work, again):
    folder = os.path.join(work, f"s{s.index:04d}")

    def prepare(side_names):
        for f in s.files:
            f.write(os.path.join(folder, f.name))
        for name in side_names:
            os.makedirs(os.path.join(folder, name))
            if s.patch:
                with open(os.path.join(folder, name, "patch.json"), "w") as out:
                    json.dump(s.patch_json(), out, indent=1)

    return Case(f"scenario {s.index} ({s.title})", folder, [Step("", s.arguments())], lambda _: s.outputs,
                ("patch.json",), prepare, again + ["--only", str(s.index)])


def demo_case(work, again):
    """`demo` writes the built-in patch and its results; `run` runs that
    patch again in a folder of its own."""
    def outputs(side_folder):
        with open(os.path.join(side_folder, "demo", "demo-patch.json")) as f:
            patch = json.load(f)
        return {file for i in patch["instances"].values() for file in i.get("out", {}).values()}

    steps = [Step("demo", ["demo", "--out", ".", "--quiet"]),
             Step("run", ["run", "demo-patch.json", "--quiet"],
                  copies=[("demo/demo-patch.json", "run/demo-patch.json")])]
    return Case("demo patch", os.path.join(work, "demo"), steps, outputs,
                ("demo.png", "demo-log.txt", "demo-patch.json"), lambda names: None, again + ["--only", "demo"])


def run_case(case, pair, keep):
    """Runs a case on both sides; None when they agree, else the report."""
    shutil.rmtree(case.folder, ignore_errors=True)
    os.makedirs(case.folder)
    case.prepare([side.name for side in pair])
    failures = [f for f in (run_steps(case.folder, side, case.steps) for side in pair) if f]
    problems = failures
    if not failures:
        outputs = case.outputs(os.path.join(case.folder, pair[0].name))
        for step in case.steps:
            dirs = [step.folder(case.folder, side) for side in pair]
            problems += compare_folders(*dirs, [side.name for side in pair], outputs, case.ignored)
    if not problems:
        if not keep:
            shutil.rmtree(case.folder, ignore_errors=True)
        return None
    lines = [f"FAIL {case.label}"] + [f"  {p}" for p in problems] + [f"  files kept in {case.folder}"]
    for side in pair:
        for step in case.steps:
            lines.append(f"  {side.name}: " + shell_line(step.folder(case.folder, side), side.command(step.arguments)))
    if case.again:
        lines.append(f"  again: {shlex.join(case.again)}")
    return "\n".join(lines)


def main():
    root = os.environ.get("QV_BUILD_ROOT", os.path.join(SOURCE_DIR, "build"))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    parser.add_argument("--count", type=int, default=DEFAULT_COUNT, help="number of scenarios")
    parser.add_argument("--only", help="run only these scenarios of the seed and, when named, the demo (3,17,demo)")
    parser.add_argument("--linux-build", default=os.path.join(root, "linux"))
    parser.add_argument("--win32-build", default=os.path.join(root, "win32"))
    parser.add_argument("--work", help="folder for the scenarios' files (default: WIN32_BUILD/tests/crossbuild/work)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--keep", action="store_true", help="keep the files of scenarios that agree too")
    args = parser.parse_args()

    linux_build, win32_build = os.path.abspath(args.linux_build), os.path.abspath(args.win32_build)
    pair = sides(linux_build, win32_build)
    lacking = [path for side in pair for path in side.missing()]
    if lacking:
        print("cross-build comparison needs both builds (bash scripts/build.sh linux win32); missing:")
        for path in lacking:
            print(f"  {path}")
        return 1
    work = os.path.abspath(args.work or os.path.join(win32_build, "tests", "crossbuild", "work"))
    os.makedirs(work, exist_ok=True)
    if not args.only:
        # A whole run leaves only its own differences behind.
        for name in os.listdir(work):
            if re.fullmatch(r"s\d{4,}|demo", name):
                shutil.rmtree(os.path.join(work, name), ignore_errors=True)

    again = [sys.executable, os.path.abspath(__file__), "--seed", str(args.seed), "--linux-build", linux_build,
             "--win32-build", win32_build, "--work", work]
    only = args.only.split(",") if args.only else [str(i) for i in range(args.count)] + ["demo"]
    try:
        indices = [int(i) for i in only if i != "demo"]
    except ValueError:
        parser.error(f"--only {args.only}: expected scenario numbers and demo")
    cases = [scenario_case(scenarios.make(args.seed, i), work, again) for i in indices]
    if "demo" in only:
        cases.append(demo_case(work, again))
    started = time.monotonic()
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for report in pool.map(lambda c: run_case(c, pair, args.keep), cases):
            if report:
                failed += 1
                print(report, flush=True)
    what = f"{len(indices)} scenarios of seed {args.seed}" + (" and the demo patch" if "demo" in only else "")
    print(f"cross-build: {what} on {pair[0].name} and {pair[1].name}: "
          f"{len(cases) - failed} agree, {failed} differ ({time.monotonic() - started:.0f} s)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
