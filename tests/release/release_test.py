#!/usr/bin/env python3
"""Makes the release zip from a win32 build with scripts/release.sh and checks
it as a user gets it: one zip named with the version, the expected files and
nothing else, sums that verify, the shipped .qvm files themselves, a version
resource with the expected strings in each (read back by windres, not by our
own reader), and qvhost.exe validate passing on the unpacked files."""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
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
    expected |= {f"{folder}/{n}" for n in ("INSTALL.txt", "MODULES.md", "CHANGES.md", "SHA256SUMS")}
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
        numbers = ",".join(number.split(".") + ["0"])
        for m in MODULES:
            qvm = f"{m}.qvm"
            with open(os.path.join(args.build_dir, "plugins", qvm), "rb") as f:
                check(read(qvm) == f.read(), f"{qvm} is not the shipped file of the build")
            check(re.search(rf"^{re.escape(qvm)} +\S", install, re.M), f"INSTALL.txt has no line for {qvm}")
            check(f"### {m}\n" in reference, f"MODULES.md has no section for {m}")
            file_numbers, strings = resource_strings(args.windres, os.path.join(base, qvm))
            check(file_numbers == numbers, f"{qvm}: FILEVERSION {file_numbers}, expected {numbers}")
            wanted = {"FileVersion": version, "ProductVersion": version, "ProductName": "qvmodules",
                      "InternalName": m, "OriginalFilename": qvm}
            for key, value in wanted.items():
                check(strings.get(key) == value, f"{qvm}: {key} is {strings.get(key)!r}, expected {value!r}")
            check(strings.get("LegalCopyright", "").startswith("Copyright"), f"{qvm}: no LegalCopyright")
            description = strings.get("FileDescription", "")
            check(description and description in install, f"{qvm}: FileDescription {description!r} not in INSTALL.txt")
        check(reference.count(f" Version {version}.") == len(MODULES), f"MODULES.md does not give version {version}")

        validate = subprocess.run(
            [os.path.join(args.source_dir, "cmake", "wine-run.sh"),
             os.path.join(args.build_dir, "tools", "qvhost", "qvhost.exe"), "validate", "--seed", "20261225",
             "--iterations", "1", "--jobs", "4"] + ["Z:" + os.path.join(base, f"{m}.qvm") for m in MODULES])
        check(validate.returncode == 0, f"qvhost.exe validate on the unpacked files exited {validate.returncode}")
    finally:
        shutil.rmtree(unpacked, ignore_errors=True)


if __name__ == "__main__":
    main()
    print(f"release_test: {len(failures)} failed check(s)" if failures else "release_test: ok")
    sys.exit(1 if failures else 0)
