#!/usr/bin/env python3
"""Memory running out while a commit reads its output names again is said as such.

    names_at_commit_probe_test.py FAILALLOC_LIBRARY PROBE

The probe (names_at_commit_probe.cpp) writes o.img and o.hdr over an earlier pair, by relative
names noted as checked, under the preloaded failing allocator: once cleanly, to count the
allocations from its "committing" line to its end, then with each of them failing in turn (the
C library's allocations too: a current folder or a resolved path that cannot be had reports
ENOMEM through the error-code forms of std::filesystem). Each run ends with status 0 and the new
pair, or with status 1, a line on standard error and the earlier pair; its output never says
that a name leads elsewhere, which would be the name's spelling taken for its place.
"""
import os
import shutil
import subprocess
import sys
import tempfile

LIBRARY, PROBE = sys.argv[1:3]


def pair_in(folder):
    found = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name)) as f:
            found[name] = f.read()
    return found


def run(folder, failing, lines=None, count=None):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name in ("o.img", "o.hdr"):
        with open(os.path.join(folder, name), "w") as f:
            f.write("old")
    env = dict(os.environ, LD_PRELOAD=LIBRARY, NEURAKIT_FAIL_ALLOCATION=str(failing),
               NEURAKIT_FAIL_MODE="once",
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
    if lines:
        env["NEURAKIT_ALLOCATION_LINES"] = lines
    if count:
        env["NEURAKIT_ALLOCATION_COUNT"] = count
    done = subprocess.run([PROBE, folder], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, env=env, timeout=540)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def main():
    work = tempfile.mkdtemp(prefix="names_at_commit.")
    failures = []
    try:
        folder = os.path.join(work, "out")
        lines, count = os.path.join(work, "lines"), os.path.join(work, "count")
        status, out, err = run(folder, 0, lines, count)
        if status != 0:
            print("FAIL: the clean run ended with status %d\n%s%s" % (status, out, err))
            return 1
        start = next(int(line.split()[0]) for line in open(lines) if "committing" in line)
        total = int(open(count).read())
        for failing in range(start + 1, total + 1):
            status, out, err = run(folder, failing)
            where = "allocation %d" % failing
            found = pair_in(folder)
            if "leads to" in out + err:
                failures.append("%s: the name was taken to lead elsewhere:\n%s%s" % (where, out, err))
            if status == 0:
                if found != {"o.hdr": "new", "o.img": "new"}:
                    failures.append("%s: status 0, the folder holds %s" % (where, found))
            elif status != 1 or not err.strip():
                failures.append("%s: status %d and no line on standard error:\n%s" % (where, status, out))
            elif found not in ({"o.hdr": "old", "o.img": "old"}, {"o.hdr": "new", "o.img": "new"}):
                failures.append("%s: the folder holds %s" % (where, found))
        for failure in failures:
            print("FAIL: " + failure)
        print("%d allocations of the commit failed in turn, %d failures"
              % (total - start, len(failures)))
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
