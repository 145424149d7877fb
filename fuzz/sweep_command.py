#!/usr/bin/env python3
"""Runs the `ondule` command, as a careless user or an attacker would, on
mutated copies of the seed images: cut short, bytes changed, bytes repeated,
headers' numbers made huge. Each run must end with status 0 or 1, a failure
must be one line naming the input or the output, no sanitizer may report anything, and no
temporary file may stay behind.

  fuzz/sweep_command.py ONDULE SEED_DIR [COUNT] [JOBS]

Use the sanitizer build's ondule (build-sanitize/bin/ondule) with
ASAN_OPTIONS=detect_leaks=1. Prints a line per kind of mutation: how many
runs, how many decoded, how many were refused, and any fault.
"""
import collections
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile


def mutate(data, rng):
    kind = rng.choice(["cut", "flip", "repeat", "huge_number"])
    data = bytearray(data)
    if kind == "cut":
        data = data[: rng.randrange(1, len(data))]
    elif kind == "flip":
        for _ in range(rng.randrange(1, 8)):
            data[rng.randrange(len(data))] = rng.randrange(256)
    elif kind == "repeat":
        at = rng.randrange(len(data))
        data[at:at] = data[at : at + rng.randrange(1, 64)] * rng.randrange(2, 50)
    else:  # a 16- or 32-bit field in the first 200 bytes set to a large value
        at = rng.randrange(min(len(data) - 4, 200))
        width = rng.choice([2, 4])
        data[at : at + width] = rng.choice([b"\xff" * width, b"\x7f" + b"\xff" * (width - 1), b"\x00\x01" * (width // 2)])
    return kind, bytes(data)


def run_one(ondule, seed_path, index, work):
    rng = random.Random(index)
    with open(seed_path, "rb") as f:
        kind, data = mutate(f.read(), rng)
    folder = tempfile.mkdtemp(dir=work)
    name = os.path.join(folder, "in" + os.path.splitext(seed_path)[1])
    with open(name, "wb") as f:
        f.write(data)
    out = os.path.join(folder, "out.png")
    try:
        r = subprocess.run([ondule, "--quiet", "--threads", "1", name, out], capture_output=True, timeout=120,
                           stdin=subprocess.DEVNULL)
        status, err = r.returncode, r.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        status, err = "timeout", ""
    left = sorted(set(os.listdir(folder)) - {os.path.basename(name), "out.png"})
    fault = None
    if status not in (0, 1):
        fault = f"status {status}"
    elif "Sanitizer" in err or "runtime error" in err:
        fault = "sanitizer: " + err.splitlines()[0] if err else "sanitizer"
    elif status == 1 and (err.count("\n") != 1 or (name not in err and out not in err)):
        fault = "message: " + err.strip()[:200]
    elif left:
        fault = "left behind: " + " ".join(left)
    if fault:
        keep = os.path.join(work, f"fault-{index}{os.path.splitext(seed_path)[1]}")
        with open(keep, "wb") as f:
            f.write(data)
        fault += f" (kept as {keep})"
    for entry in os.listdir(folder):
        os.unlink(os.path.join(folder, entry))
    os.rmdir(folder)
    return os.path.splitext(seed_path)[1], kind, status, fault


def main():
    ondule, seeds = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    jobs = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    files = sorted(os.path.join(seeds, f) for f in os.listdir(seeds)
                   if os.path.splitext(f)[1] in (".png", ".jpg", ".tif") and not f.startswith("bomb"))
    work = tempfile.mkdtemp(prefix="ondule-sweep-")
    tally = collections.defaultdict(lambda: [0, 0, 0])
    faults = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        futures = [pool.submit(run_one, ondule, files[i % len(files)], i, work) for i in range(count)]
        for future in concurrent.futures.as_completed(futures):
            extension, kind, status, fault = future.result()
            row = tally[(extension, kind)]
            row[0] += 1
            row[1 if status == 0 else 2] += 1
            if fault:
                faults.append(fault)
    for (extension, kind), (runs, decoded, refused) in sorted(tally.items()):
        print(f"{extension:5} {kind:12} {runs:6} runs {decoded:6} decoded {refused:6} refused")
    print(f"{len(faults)} faults" + ("" if not faults else ":"))
    for fault in faults[:30]:
        print("  " + fault)
    if not faults:
        os.rmdir(work)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
