#!/usr/bin/env python3
"""Makes the release zip from a win32 build with scripts/release.sh and checks
it as a user gets it: one zip named with the version, the expected files and
nothing else, sums that verify, the shipped .qvm files and qvhost.exe
themselves, a version resource with the expected strings in each (read back
by windres, not by our own reader), and the unpacked qvhost.exe, started
under wine from the unpacked folder with absolute Unix paths: info, validate
passing on the unpacked files, and a render through the reverb."""
import argparse
import hashlib
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import zipfile

MODULES = ["soundreel", "tapedeck", "delayline", "hall8", "traverser", "changepulse", "mstovolt", "levelgrab"]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print(f"FAIL {message}")
    return condition


def resource_strings(windres, path):
    """FILEVERSION numbers and the string table, as windres decompiles them."""
    rc = subprocess.run([windres, "-i", path, "-O", "rc"], capture_output=True, text=True)
    if rc.returncode != 0:
        return None, {}
    numbers = re.search(r"^\s*FILEVERSION\s+([0-9, ]+)$", rc.stdout, re.M)
    strings = dict(re.findall(r'^\s*VALUE "([^"]+)", "((?:[^"\\]|\\.)*)"\s*$', rc.stdout, re.M))
    return (numbers.group(1).replace(" ", "") if numbers else None), strings


def run_unpacked(source_dir, base, arguments, cwd):
    """The unpacked qvhost.exe under wine; its output as text with LF line ends."""
    done = subprocess.run([os.path.join(source_dir, "cmake", "wine-run.sh"), os.path.join(base, "qvhost.exe")]
                          + arguments, cwd=cwd, capture_output=True, text=True)
    return done.returncode, done.stdout.replace("\r\n", "\n"), done.stderr.replace("\r\n", "\n")


def write_take(path, rate, frames):
    """Half a second of a decaying 440 Hz tone, 16-bit mono: the user's take."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", round(20000 * math.exp(-6 * i / frames)
                                                       * math.sin(2 * math.pi * 440 * i / rate)))
                               for i in range(frames)))


def read_wav(path):
    """Rate and samples of a PCM or float WAV file, read by hand (any channel count, first channel)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        return None, []
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if kind == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif kind == b"data":
            samples = body
        at += 8 + size + (size & 1)
    if fmt is None or samples is None:
        return None, []
    tag, channels, rate, bits = fmt
    width = bits // 8
    step = width * channels
    frames = []
    for i in range(0, len(samples) - step + 1, step):
        raw = samples[i:i + width]
        if tag == 3:
            frames.append(struct.unpack("<f" if width == 4 else "<d", raw)[0])
        else:
            frames.append(int.from_bytes(raw, "little", signed=True) / float(1 << (bits - 1)))
    return rate, frames


def check_unpacked_host(source_dir, base, version):
    """info, validate and a render by the unpacked qvhost.exe, every file named by its absolute Unix path."""
    qvms = [os.path.join(base, f"{m}.qvm") for m in MODULES]
    elsewhere = os.path.dirname(base)
    code, out, err = run_unpacked(source_dir, base, ["info", "hall8"], elsewhere)
    check(code == 0 and "LSQ Hall-8" in out and f"version {version}" in out,
          f"qvhost.exe info hall8 (the module beside it) exited {code}: {err.strip()}")
    check("hall8.qvm" in out and os.path.basename(base) in out, f"qvhost.exe info hall8 named another file:\n{out}")
    code, out, err = run_unpacked(source_dir, base, ["info", "--json"] + qvms, elsewhere)
    listed = re.findall(r'"version": "([^"]*)"', out)
    check(code == 0 and listed == [version] * len(MODULES), f"qvhost.exe info --json on absolute paths: exit {code}, "
          f"versions {listed}: {err.strip()}")

    code, out, err = run_unpacked(source_dir, base, ["validate", "--seed", "20261225", "--iterations", "1",
                                                     "--jobs", "4"] + qvms, elsewhere)
    last = out.strip().splitlines()[-1] if out.strip() else ""
    check(code == 0 and re.fullmatch(r"[1-9][0-9]* passed, 0 failed", last),
          f"qvhost.exe validate on the unpacked files exited {code}, last line {last!r}: {err.strip()}")

    rate, frames = 44100, 22050
    take, wet = os.path.join(elsewhere, "take.wav"), os.path.join(elsewhere, "wet.wav")
    write_take(take, rate, frames)
    code, out, err = run_unpacked(source_dir, base, ["render", "hall8", "--in", f"Input={take}", "--tail", "2s",
                                                     "--out", f"Output={wet}"], base)
    if not check(code == 0, f"qvhost.exe render hall8 exited {code}: {err.strip()}"):
        return
    check(f"wrote {wet} " in out, f"qvhost.exe render does not name {wet}:\n{out}")
    wet_rate, samples = read_wav(wet)
    check(wet_rate == rate and len(samples) == frames + 2 * rate,
          f"wet.wav: {len(samples)} frames at {wet_rate} Hz, expected {frames + 2 * rate} at {rate}")
    check(max((abs(s) for s in samples[frames:]), default=0.0) > 1e-3, "wet.wav: the reverb does not ring past the take")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--windres", required=True)
    args = parser.parse_args()

    shutil.rmtree(args.out, ignore_errors=True)
    made = subprocess.run(["bash", os.path.join(args.source_dir, "scripts", "release.sh"), "--no-build",
                           "--build-dir", args.build_dir, "--out", args.out])
    if not check(made.returncode == 0, f"release.sh exited {made.returncode}"):
        return
    zips = sorted(os.listdir(args.out))
    if not check(len(zips) == 1, f"one zip expected in {args.out}, found {zips}"):
        return

    with open(os.path.join(args.source_dir, "VERSION")) as f:
        number = f.read().strip()
    named = re.fullmatch(r"qvmodules-(" + re.escape(number) + r"(?:-[0-9a-f]{4,}(?:-dirty)?)?)\.zip", zips[0])
    if not check(named, f"{zips[0]} is not qvmodules-{number}[-commit[-dirty]].zip"):
        return
    version = named.group(1)
    folder = f"qvmodules-{version}"

    expected = {f"{folder}/{m}.qvm" for m in MODULES}
    expected |= {f"{folder}/{n}" for n in ("qvhost.exe", "INSTALL.txt", "MODULES.md", "CHANGES.md", "SHA256SUMS")}
    unpacked = tempfile.mkdtemp(prefix="qv-release-")
    try:
        with zipfile.ZipFile(os.path.join(args.out, zips[0])) as archive:
            names = set(archive.namelist())
            check(names == expected, f"zip holds {sorted(names - expected)} extra, {sorted(expected - names)} missing")
            check(archive.testzip() is None, "a zip entry is damaged")
            archive.extractall(unpacked, members=sorted(names & expected))
        base = os.path.join(unpacked, folder)

        def read(name):
            with open(os.path.join(base, name), "rb") as f:
                return f.read()

        sums = {}
        for line in read("SHA256SUMS").decode().splitlines():
            digest, name = line.split("  ", 1)
            sums[name] = digest
        listed = {n.split("/", 1)[1] for n in expected} - {"SHA256SUMS"}
        check(set(sums) == listed, f"SHA256SUMS lists {sorted(sums)}, expected {sorted(listed)}")
        for name, digest in sums.items():
            if name in listed:
                check(hashlib.sha256(read(name)).hexdigest() == digest, f"{name}: sum does not verify")

        with open(os.path.join(args.source_dir, "CHANGES.md"), "rb") as f:
            check(read("CHANGES.md") == f.read(), "CHANGES.md differs from the tree's")
        check(f"## {number}".encode() in read("CHANGES.md"), f"CHANGES.md has no entry for {number}")
        install = read("INSTALL.txt").decode()
        reference = read("MODULES.md").decode()
        check("SSE2" in install and "32-bit Windows" in install, "INSTALL.txt does not say what the host needs")
        check(not re.search(r"[\x00-\x09\x0b-\x1f]", install), "INSTALL.txt holds control characters")
        for command in ("qvhost.exe validate *.qvm", "qvhost.exe render hall8 --in Input=take.wav"):
            check(command in install, f"INSTALL.txt does not show {command!r}")
        numbers = ",".join(number.split(".") + ["0"])
        shipped = [(f"{m}.qvm", m, os.path.join("plugins", f"{m}.qvm")) for m in MODULES]
        shipped.append(("qvhost.exe", "qvhost", os.path.join("tools", "qvhost", "qvhost.exe")))
        for name, internal, built in shipped:
            with open(os.path.join(args.build_dir, built), "rb") as f:
                check(read(name) == f.read(), f"{name} is not the shipped file of the build")
            file_numbers, strings = resource_strings(args.windres, os.path.join(base, name))
            check(file_numbers == numbers, f"{name}: FILEVERSION {file_numbers}, expected {numbers}")
            wanted = {"FileVersion": version, "ProductVersion": version, "ProductName": "qvmodules",
                      "InternalName": internal, "OriginalFilename": name}
            for key, value in wanted.items():
                check(strings.get(key) == value, f"{name}: {key} is {strings.get(key)!r}, expected {value!r}")
            check(strings.get("LegalCopyright", "").startswith("Copyright"), f"{name}: no LegalCopyright")
            check(strings.get("FileDescription"), f"{name}: no FileDescription")
        for m in MODULES:
            qvm = f"{m}.qvm"
            check(re.search(rf"^{re.escape(qvm)} +\S", install, re.M), f"INSTALL.txt has no line for {qvm}")
            check(f"### {m}\n" in reference, f"MODULES.md has no section for {m}")
            description = resource_strings(args.windres, os.path.join(base, qvm))[1].get("FileDescription", "")
            check(description and description in install, f"{qvm}: FileDescription {description!r} not in INSTALL.txt")
        check(reference.count(f" Version {version}.") == len(MODULES), f"MODULES.md does not give version {version}")

        check_unpacked_host(args.source_dir, base, version)
    finally:
        shutil.rmtree(unpacked, ignore_errors=True)


if __name__ == "__main__":
    main()
    print(f"release_test: {len(failures)} failed check(s)" if failures else "release_test: ok")
    sys.exit(1 if failures else 0)
