#!/usr/bin/env python3
"""Side by side: one large zstd payload extracted by `gvc cat` (read, XXH64, zstd) and by
`zstd -d -c > /dev/null` plus `xxhsum -H64` on the same stored bytes, as a ratio of wall
times; then GetFile in-process on the same container (gvcread_bench).

    bench/porovnanie_extrakcie.py BUILD_DIR [MIB] [RUNS]

BUILD_DIR is a build configured with -DGREVANOR3D_BENCH=ON (it holds gvc and
bench/gvcread_bench). The data is MIB MiB (default 256) of synthetic point-cloud records.
Every command runs once to warm the page cache, then RUNS times (default 7); the median
wall time counts.
"""
import os
import sqlite3
import statistics
import struct
import subprocess
import sys
import tempfile
import time


def median_wall(cmd, runs):
    subprocess.run(cmd, shell=True, check=True)
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(cmd, shell=True, check=True)
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def stored_bytes(gvc_path, payload, out_path):
    """Copies the payload's stored bytes out of the container, read with plain SQLite."""
    with open(gvc_path, "rb") as f:
        data = f.read()
    off = struct.unpack("<q", data[-16:-8])[0]
    with tempfile.NamedTemporaryFile(suffix=".sqlite") as db:
        db.write(data[off:-16])
        db.flush()
        con = sqlite3.connect(db.name)
        ofset, dlzka = con.execute("SELECT ofset, dlzka FROM payloady WHERE cesta = ?", (payload,)).fetchone()
        con.close()
    with open(out_path, "wb") as f:
        f.write(data[ofset:ofset + dlzka])
    return dlzka


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 256
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    gvc = os.path.join(build, "gvc")
    bench = os.path.join(build, "bench", "gvcread_bench")
    with tempfile.TemporaryDirectory(prefix="gvc-porovnanie-") as tmp:
        os.mkdir(os.path.join(tmp, "d"))
        subprocess.run([bench, "data", os.path.join(tmp, "d", "mracno.bin"), str(mib)], check=True)
        job = os.path.join(tmp, "job.gvc")
        subprocess.run([gvc, "pack", "-o", job, os.path.join(tmp, "d")], check=True)
        os.remove(os.path.join(tmp, "d", "mracno.bin"))
        zst = os.path.join(tmp, "stored.zst")
        dlzka = stored_bytes(job, "mracno.bin", zst)

        ours = median_wall(f"'{gvc}' cat '{job}' mracno.bin > /dev/null", runs)
        zstd = median_wall(f"zstd -q -d -c '{zst}' > /dev/null", runs)
        xxh = median_wall(f"xxhsum -H64 '{zst}' > /dev/null 2>&1", runs)
        raw = mib << 20
        print(f"payload: {mib} MiB raw, {dlzka / 2**20:.1f} MiB stored (zstd level 3)")
        print(f"gvc cat (open + read + XXH64 + zstd):  {ours * 1000:8.1f} ms  {raw / ours / 1e6:7.0f} MB/s")
        print(f"zstd -d -c > /dev/null:                {zstd * 1000:8.1f} ms  {raw / zstd / 1e6:7.0f} MB/s")
        print(f"xxhsum -H64 (stored bytes):            {xxh * 1000:8.1f} ms")
        print(f"ratio gvc cat / (zstd -d + xxhsum):    {ours / (zstd + xxh):8.3f}")
        env = dict(os.environ, GVC_BENCH_SUBOR=job, GVC_BENCH_CESTA="mracno.bin")
        subprocess.run([bench, "--benchmark_filter=GetFileVelky"], env=env, check=True)


if __name__ == "__main__":
    main()
