#!/usr/bin/env python3
"""Writes the release zip from built plug-ins; called by scripts/release.sh.

The zip holds one folder, qvmodules-<version>/, with the .qvm files,
qvhost.exe, INSTALL.txt, MODULES.md, CHANGES.md and SHA256SUMS (sums of
every other file). Entries carry one timestamp, so a package of the same files and
commit is the same zip.
"""
import argparse
import hashlib
import json
import os
import sys
import time
import zipfile

INSTALL = """qvmodules {version}
==========={underline}

Eight audio and control modules for the Quorvel modular host.

Installing
----------
Copy the eight .qvm files into the folder your Quorvel host loads .qvm
plug-ins from (its modules folder), then restart the host or let it rescan
its modules. Each file stands alone: nothing else needs installing, and
there is no uninstaller (delete the files to remove them).

The host needs
--------------
- a 32-bit Windows host that loads .qvm plug-ins;
- a CPU with SSE2;
- the Windows system libraries KERNEL32.dll and msvcrt.dll, which every
  Windows has; no other runtime.

The modules
-----------
{modules}

MODULES.md lists every module's pins; CHANGES.md what changed in this
release. Check the files with: sha256sum -c SHA256SUMS

qvhost.exe
----------
qvhost.exe is a small host of its own that runs the modules offline from a
command prompt (cmd.exe or PowerShell); it is not a plug-in, so it stays
out of the host's modules folder. In the unpacked folder:

  qvhost.exe validate *.qvm
      checks every module the way a host uses it (each check in a process
      of its own); the last line reads "N passed, 0 failed" when all is well.
      To check an install, run it in the modules folder with the full path
      of qvhost.exe: "C:\\path\\to\\qvhost.exe" validate *.qvm

  qvhost.exe render hall8 --in Input=take.wav --tail 2s --out Output=wet.wav
      plays take.wav through the Hall-8 reverb into wet.wav, with 2 s more
      for the reverb to ring out.

  qvhost.exe info hall8          a module's identity, version and pins
  qvhost.exe demo --out demo     all eight modules in one patch, no files needed
  qvhost.exe COMMAND --help      every option of a command, with examples

A module named by its name (hall8) is the one beside qvhost.exe; a path
(C:\\modules\\hall8.qvm) names any other. qvhost.exe draws no pictures
(--picture): that needs libraries only the Linux build of qvhost has.
qvhost.exe needs no runtime beyond the Windows system libraries
KERNEL32.dll, ADVAPI32.dll and msvcrt.dll.
"""


def fail(message):
    print(f"release: {message}", file=sys.stderr)
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True)
    parser.add_argument("--timestamp", type=int, required=True, help="seconds since 1970 for every entry")
    parser.add_argument("--info", required=True, help="qvhost info --json of the plug-ins")
    parser.add_argument("--reference", required=True, help="qvhost info --markdown of the plug-ins")
    parser.add_argument("--changes", required=True)
    parser.add_argument("--host", required=True, help="qvhost.exe, shipped beside the plug-ins")
    parser.add_argument("plugins", nargs="+")
    args = parser.parse_args()

    with open(args.info, encoding="utf-8") as f:
        info = {entry["plugin"]: entry for entry in json.load(f)}
    versions = {}
    lines = []
    for path in args.plugins:
        name = os.path.splitext(os.path.basename(path))[0]
        entry = info.get(name)
        if entry is None or not entry.get("version"):
            fail(f"{path} carries no version")
        versions.setdefault(entry["version"], []).append(name)
        lines.append(f"{name + '.qvm':<16} {entry['version_strings'].get('FileDescription', '')}")
    if len(versions) != 1:
        fail("the plug-ins carry different versions (rebuild them): "
             + "; ".join(f"{v}: {' '.join(n)}" for v, n in versions.items()))
    version = next(iter(versions))

    files = {}
    for path in args.plugins + [args.host]:
        with open(path, "rb") as f:
            files[os.path.basename(path)] = f.read()
    files["INSTALL.txt"] = INSTALL.format(version=version, underline="=" * len(version),
                                          modules="\n".join(lines)).encode()
    with open(args.reference, encoding="utf-8") as f:
        files["MODULES.md"] = (f"# qvmodules {version}: module reference\n\n" + f.read()).encode()
    with open(args.changes, "rb") as f:
        files["CHANGES.md"] = f.read()
    files["SHA256SUMS"] = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n"
                                  for name, data in sorted(files.items())).encode()

    folder = f"qvmodules-{version}"
    os.makedirs(args.out, exist_ok=True)
    target = os.path.join(args.out, folder + ".zip")
    partial = target + ".partial"
    stamp = time.gmtime(max(args.timestamp, 315532800))[:6]  # zip dates start in 1980
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in sorted(files):
            entry = zipfile.ZipInfo(f"{folder}/{name}", date_time=stamp)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o644 << 16
            archive.writestr(entry, files[name])
    os.replace(partial, target)
    print(f"release: {target} ({len(files)} files, version {version})")


if __name__ == "__main__":
    main()
