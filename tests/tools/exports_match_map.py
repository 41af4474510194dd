#!/usr/bin/env python3
"""Checks that a shared library exports exactly the names its version script lists as global: a name
exported beside the list widens what other modules may come to rely on, a listed name it lacks is a map
that no longer says what the library offers.

Usage: exports_match_map.py LIBRARY MAP
"""
import re
import subprocess
import sys


def listed(map_text):
    text = re.sub(r"/\*.*?\*/", " ", map_text, flags=re.S)
    found = re.search(r"global\s*:(.*?)local\s*:", text, flags=re.S)
    if not found:
        raise SystemExit("no global: ... local: block in the map")
    return {name.strip() for name in found.group(1).split(";") if name.strip()}


def exported(library):
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        # The map's own version node is no symbol of the code.
        if len(fields) == 3 and fields[1] != "A":
            names.add(fields[2].split("@")[0])
    return names


def siblings(name):
    """The other variant of a constructor or destructor (complete and base object, C1/C2 and D1/D2): a
    compiler may define only one of two that are alike, and callers then link to that one."""
    swaps = {"C1E": "C2E", "C2E": "C1E", "D1E": "D2E", "D2E": "D1E"}
    for at in range(len(name) - 2):
        if name[at:at + 3] in swaps:
            yield name[:at] + swaps[name[at:at + 3]] + name[at + 3:]


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    library, map_file = sys.argv[1], sys.argv[2]
    with open(map_file, encoding="utf-8") as f:
        want = listed(f.read())
    have = exported(library)
    want = {name for name in want if name in have or not any(other in have for other in siblings(name))}
    demangle = lambda names: subprocess.run(["c++filt"], input="\n".join(sorted(names)), capture_output=True,
                                            text=True).stdout
    ok = True
    if have - want:
        ok = False
        print("exported, but not in the map:\n" + demangle(have - want))
    if want - have:
        ok = False
        print("in the map, but not exported:\n" + demangle(want - have))
    if ok:
        print(f"{len(have)} names, as the map lists them")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
