#!/usr/bin/env python3
"""Checks the built library against its public headers.

- Every name declared with TLW_API in include/*.h is a dynamic symbol of
  the library, and the library exports nothing else.
- The library runs no code of its own at load time: no static or
  thread-local initialisers, no registered destructors, no guarded
  function-local statics, and .init_array holds at most the toolchain's
  own entry.
"""
import glob
import os
import re
import subprocess
import sys


def header_names(incdir):
    names = set()
    for path in sorted(glob.glob(os.path.join(incdir, "*.h"))):
        text = open(path, encoding="utf-8").read()
        text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
        text = re.sub(r"//[^\n]*", " ", text)
        text = re.sub(r"^\s*#.*$", " ", text, flags=re.M)
        for decl in text.split(";"):
            if "TLW_API" not in decl:
                continue
            decl = " ".join(decl.split())
            decl = decl[decl.index("TLW_API"):]
            decl = re.sub(r"__attribute__\s*\(\(.*?\)\)", " ", decl)
            m = re.search(r"\b(\w+)\s*\(", decl)
            if m and not decl.startswith("TLW_API extern"):
                names.add(m.group(1))
                continue
            m = re.search(r"\b(\w+)\s*(\[[^\]]*\])?\s*(=.*)?$", decl)
            if m:
                names.add(m.group(1))
            else:
                sys.exit(f"cannot parse declaration in {path}: {decl}")
    return names


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def main():
    lib, incdir = sys.argv[1], sys.argv[2]
    failures = []

    declared = header_names(incdir)
    exported = set()
    for line in run(["nm", "-D", "--defined-only", lib]).splitlines():
        parts = line.split()
        if len(parts) >= 3:
            exported.add(parts[2].split("@")[0])
    missing = sorted(declared - exported)
    extra = sorted(exported - declared)
    if missing:
        failures.append("declared but not exported: " + " ".join(missing))
    if extra:
        failures.append("exported but not declared: " + " ".join(extra))

    allsyms = run(["nm", lib]).split()
    for pat in ("_GLOBAL__sub_I", "_GLOBAL__D_", "_ZTH", "_ZTW"):
        hits = sorted({s for s in allsyms if s.startswith(pat)})
        if hits:
            failures.append("load-time initialisers: " + " ".join(hits))
    undef = run(["nm", "-D", "--undefined-only", lib])
    for sym in ("__cxa_atexit", "__cxa_guard_acquire", "__cxa_thread_atexit_impl"):
        if re.search(r"\b" + sym + r"\b", undef):
            failures.append("uses " + sym + " (a global or static with dynamic "
                            "initialisation or a destructor)")
    sections = run(["readelf", "-W", "-S", lib])
    for sec in (".init_array", ".ctors", ".preinit_array"):
        m = re.search(r"\s" + re.escape(sec) + r"\s+\S+\s+\S+\s+\S+\s+([0-9a-f]+)", sections)
        if m and int(m.group(1), 16) > (8 if sec == ".init_array" else 0):
            failures.append(f"{sec} has {int(m.group(1), 16)} bytes")

    for f in failures:
        print("FAIL:", f)
    print(f"{len(declared)} declared names checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
