#!/usr/bin/env python3
"""The core's cost figures, measured through ostrel-bridge as a black box.

    bench/core_figures.py [--bridge build/default/bin/ostrel-bridge] [--only NAMES]

Prints, each as the median of --reps repetitions:
  ingest-out    M lines/s and CPU s per M lines, 2M lines of 80 bytes in 64 KiB writes
  ingest-alt    the same with one write per line, stdout and stderr alternating
  start         start request -> process running (the command's own clock at main), starts
                spaced 100 ms apart as a person's are
  memory        PSS with 20 and 100 idle commands; RSS and PSS with 100 commands that each
                printed 5000 lines of 80 bytes
  idle          CPU % of the core with 20 quiet commands, over 10 s
"Own processes" are the bridge and its job helpers (the commands themselves are left out). For
the same figures side by side with other supervisors, run ../shared/bench-peers/run.sh.
"""

import argparse
import os
import statistics
import sys
import time

from bridge_client import Bridge, BridgeError
from proc_stats import cpu_seconds, memory_kib, thread_runtime_ns, tree_without

HERE = os.path.dirname(os.path.abspath(__file__))
WORKLOAD = {"ostrel-bench-load", "sleep", "sh", "dash", "bash"}


def define(bridge, name, argv):
    text = "exec " + " ".join("'" + a.replace("'", "'\\''") + "'" for a in argv)
    bridge.call("save_command", {"def": {"id": name, "name": name, "command": text,
                                         "shell": "cmd"}})


def own_pids(bridge):
    """The bridge and its job helpers; the commands themselves are left out."""
    return tree_without(bridge.proc.pid, WORKLOAD)


def has_line(batches, text):
    return any(text in line["text"] for batch in batches for line in batch["lines"])


def ingest(bridge_path, load, mode, lines):
    bridge = Bridge(bridge_path)
    try:
        define(bridge, "flood", [load, "flood", str(lines), mode])
        last = f"L{lines - 1:010d} "
        before_last = f"L{lines - 2:010d} "
        own = own_pids(bridge)
        cpu0 = cpu_seconds(own)
        start = time.monotonic()
        bridge.call("start_command", {"id": "flood"})
        helpers = []
        seen = set()
        # Both streams' last lines must have been shown (in "alt" they are on different streams).
        while len(seen) < (2 if mode == "alt" else 1):
            at, payload = bridge.wait_event(lambda n, p: n == "logs")
            for text, key in ((last, "last"), (before_last, "before")):
                if has_line(payload, text) and (mode == "alt" or key == "last"):
                    seen.add(key)
            if not helpers:
                helpers = own_pids(bridge)
        wall = at - start
        cpu = cpu_seconds(set(own) | set(helpers)) - cpu0
        return lines / wall / 1e6, cpu / (lines / 1e6)
    finally:
        bridge.close()


def start_latency(bridge_path, load, count, spacing):
    bridge = Bridge(bridge_path)
    try:
        define(bridge, "hello", [load, "hello"])
        samples = []
        for i in range(count + 1):
            time.sleep(spacing)
            bridge.drain_events()
            request = time.monotonic_ns()
            bridge.call("start_command", {"id": "hello"})
            _, payload = bridge.wait_event(lambda n, p: n == "logs" and has_line(p, "hello "))
            stamp = next(int(line["text"].split()[1]) for batch in payload
                         for line in batch["lines"] if line["text"].startswith("hello "))
            if i > 0:  # the first one warms the caches
                samples.append((stamp - request) / 1e6)
            bridge.call("stop_command", {"id": "hello"})
            bridge.wait_event(lambda n, p: n == "status" and p["id"] == "hello"
                              and p["state"] in ("stopped", "exited", "failed"))
        return statistics.median(samples)
    finally:
        bridge.close()


def start_many(bridge, load, count, argv_for):
    for i in range(count):
        define(bridge, f"c{i}", argv_for(i))
    for i in range(count):
        bridge.call("start_command", {"id": f"c{i}"})


def memory(bridge_path, load, settle):
    out = {}
    for count in (20, 100):
        bridge = Bridge(bridge_path)
        try:
            start_many(bridge, load, count, lambda i: ["/bin/sleep", "1000"])
            time.sleep(settle)
            out[f"pss{count}"] = memory_kib(own_pids(bridge))[1] / 1024
        finally:
            bridge.close()
    bridge = Bridge(bridge_path)
    try:
        start_many(bridge, load, 100, lambda i: [load, "print", "5000"])
        done = set()  # commands whose last line has been shown
        while len(done) < 100:
            _, payload = bridge.wait_event(lambda n, p: n == "logs")
            done.update(b["id"] for b in payload if has_line([b], "L0000004999 "))
        time.sleep(settle)
        rss, pss = memory_kib(own_pids(bridge))
        out["full_rss"], out["full_pss"] = rss / 1024, pss / 1024
    finally:
        bridge.close()
    return out


def idle(bridge_path, load, window, settle):
    bridge = Bridge(bridge_path)
    try:
        start_many(bridge, load, 20, lambda i: ["/bin/sleep", "1000"])
        time.sleep(settle)
        pids = own_pids(bridge)
        before, t0 = thread_runtime_ns(pids), time.monotonic()
        time.sleep(window)
        used, elapsed = thread_runtime_ns(pids) - before, time.monotonic() - t0
        return 100 * used / 1e9 / elapsed
    finally:
        bridge.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    default_bin = os.path.join(HERE, "..", "build", "default", "bin")
    parser.add_argument("--bridge", default=os.path.join(default_bin, "ostrel-bridge"))
    parser.add_argument("--load", default=None, help="ostrel-bench-load (default: beside the bridge)")
    parser.add_argument("--only", default="ingest-out,ingest-alt,start,memory,idle")
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--lines", type=int, default=2_000_000)
    parser.add_argument("--starts", type=int, default=30)
    parser.add_argument("--spacing", type=float, default=0.5, help="seconds between starts")
    parser.add_argument("--idle", type=float, default=10)
    parser.add_argument("--settle", type=float, default=3)
    args = parser.parse_args()
    bridge = os.path.abspath(args.bridge)
    load = os.path.abspath(args.load or os.path.join(os.path.dirname(bridge), "ostrel-bench-load"))
    only = set(args.only.split(","))
    med = statistics.median

    for mode in ("out", "alt"):
        if f"ingest-{mode}" in only:
            runs = [ingest(bridge, load, mode, args.lines) for _ in range(args.reps)]
            print(f"ingestion {mode}: {med(r[0] for r in runs):.2f} M lines/s, "
                  f"{med(r[1] for r in runs):.3f} CPU s per M lines")
    if "start" in only:
        runs = [start_latency(bridge, load, args.starts, args.spacing) for _ in range(args.reps)]
        print(f"start request -> process running: {med(runs):.2f} ms")
    if "memory" in only:
        runs = [memory(bridge, load, args.settle) for _ in range(args.reps)]
        print(f"PSS with 20 idle commands: {med(r['pss20'] for r in runs):.1f} MiB; "
              f"with 100: {med(r['pss100'] for r in runs):.1f} MiB")
        print(f"100 commands x 5000 lines of 80 bytes: RSS {med(r['full_rss'] for r in runs):.1f}"
              f" MiB, PSS {med(r['full_pss'] for r in runs):.1f} MiB")
    if "idle" in only:
        runs = [idle(bridge, load, args.idle, args.settle) for _ in range(args.reps)]
        print(f"idle CPU with 20 quiet commands: {med(runs):.4f} %")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BridgeError as error:
        sys.exit(f"core_figures: {error}")
