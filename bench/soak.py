#!/usr/bin/env python3
"""A long run of ostrel-bridge as a busy user would give it.

N commands of four kinds (quiet; chatty, ten lines a second; crashing keep-alive, which ends with
code 3 within a second and is restarted; daemonising, which leaves a setsid'd double-forked
sleeper and a background one behind its shell) are saved and started, then for the given time
starts, stops, restarts, saves and deletes come at random. Every minute it prints the bridge's
open fds, threads, RSS and PSS, its run cgroups, the zombies below it and the commands running.

It fails when a stopped command leaves any process behind for longer than STOP_LIMIT_S (each
command's processes carry its id in their environment; how long the slowest took is printed),
when the bridge ends or stops answering, when after "stop_all" at the end fds, threads, cgroups
or zombies do not come back to where they were before the first start within END_LIMIT_S, or
when RSS grew by more than a quarter (plus 20 MiB) over the second half of the run.

usage: bench/soak.py [--bridge build/default/bin/ostrel-bridge] [--commands 200] [--minutes 10]
                     [--seed 1]
"""
import argparse
import json
import os
import random
import sys
import time

from bridge_client import Bridge, BridgeError
from proc_stats import descendants, memory_kib, stat_fields

KINDS = ("quiet", "chatty", "crashing", "daemon")
COMMANDS = {
    "quiet": "sleep 100000",
    "chatty": "while :; do echo chatty line $$ $(date +%N); sleep 0.1; done",
    "crashing": "echo up; sleep 0.$((RANDOM % 9 + 1)); exit 3",
    "daemon": "(setsid sh -c 'sleep 100000' &) ; sleep 100000 & echo forked; sleep 100000",
}
# A stopped tree is looked for after STOP_CHECK_S and must be gone within STOP_LIMIT_S; the end
# state after "stop_all" is awaited as long as END_LIMIT_S.
STOP_CHECK_S = 2.0
STOP_LIMIT_S = 15.0
END_LIMIT_S = 60.0
END_SLACK = {"fds": 8, "threads": 8, "cgroups": 0, "zombies": 0}


def definition(index, kind, revision=0):
    return {
        "id": f"soak-{index}",
        "name": f"{kind} {index}",
        "command": COMMANDS[kind],
        "shell": "sh",
        "env": f"OSTREL_SOAK_ID=soak-{index}",
        "notes": f"revision {revision}",
        "autoRestart": kind == "crashing",
    }


def processes_by_soak_id():
    """soak id -> pids of live (not zombie) processes that carry it."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if stat_fields(entry)[0] == "Z":
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        for var in environ:
            if var.startswith(b"OSTREL_SOAK_ID="):
                found.setdefault(var[15:].decode(), []).append(int(entry))
    return found


def run_cgroups(pid):
    try:
        with open(f"/proc/{pid}/cgroup") as f:
            path = next(line.split(":", 2)[2].strip() for line in f if line.startswith("0::"))
    except (OSError, StopIteration):
        return 0
    for root in ("/sys/fs/cgroup/unified", "/sys/fs/cgroup"):
        folder = root + path
        if os.path.isfile(folder + "/cgroup.procs"):
            prefix = f"ostrel-{pid}-run-"
            return sum(1 for name in os.listdir(folder) if name.startswith(prefix))
    return 0


def sample(bridge):
    pid = bridge.proc.pid
    rss, pss = memory_kib([pid])
    return {
        "fds": len(os.listdir(f"/proc/{pid}/fd")),
        "threads": len(os.listdir(f"/proc/{pid}/task")),
        "rss_kb": rss,
        "pss_kb": pss,
        "cgroups": run_cgroups(pid),
        "zombies": sum(1 for _, state in descendants(pid) if state == "Z"),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bridge", default="build/default/bin/ostrel-bridge")
    parser.add_argument("--commands", type=int, default=200)
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args()
    rng = random.Random(options.seed)
    failures = []

    bridge = Bridge(options.bridge, keep_events=False)
    kinds = [KINDS[i % len(KINDS)] for i in range(options.commands)]
    revisions = [0] * options.commands
    saved = [True] * options.commands
    for i, kind in enumerate(kinds):
        bridge.request("save_command", {"def": definition(i, kind)})
    baseline = sample(bridge)
    print("soak: before the first start:", json.dumps(baseline), flush=True)
    started = time.monotonic()
    for i in range(options.commands):
        bridge.request("start_command", {"id": f"soak-{i}"})
    print(f"soak: {options.commands} commands started in {time.monotonic() - started:.2f} s",
          flush=True)

    stopped_at = {}  # soak id -> when its stop was answered
    late = set()  # stopped ids whose trees were still seen after STOP_CHECK_S
    late_count = 0
    slowest_stop = 0.0  # seconds until the slowest of those was seen gone (to within 0.5 s)
    next_check = 0.0
    counts = dict.fromkeys(("start", "stop", "restart", "save", "delete"), 0)
    samples = []
    end = time.monotonic() + options.minutes * 60
    next_sample = time.monotonic() + 60
    while time.monotonic() < end:
        i = rng.randrange(options.commands)
        soak_id = f"soak-{i}"
        action = rng.choice(("start", "start", "stop", "stop", "restart", "save", "delete"))
        if action == "save" or (action == "start" and not saved[i]):
            revisions[i] += 1
            bridge.request("save_command", {"def": definition(i, kinds[i], revisions[i])})
            saved[i] = True
            counts["save"] += 1
        elif action == "delete":
            bridge.request("delete_command", {"id": soak_id})
            saved[i] = False
            stopped_at[soak_id] = time.monotonic()
            counts["delete"] += 1
        else:
            reply = bridge.request(f"{action}_command", {"id": soak_id})
            counts[action] += 1
            if action == "stop":
                stopped_at[soak_id] = time.monotonic()
            elif "ok" in reply:
                stopped_at.pop(soak_id, None)
        time.sleep(rng.uniform(0.0, 0.05))

        # Trees that outlive their stop: looked at again until they are gone or too late.
        now = time.monotonic()
        due = {k: t for k, t in stopped_at.items() if now - t > STOP_CHECK_S}
        if due and now >= next_check:
            next_check = now + 0.5
            live = processes_by_soak_id()
            for soak_id, when in due.items():
                if soak_id not in live:
                    del stopped_at[soak_id]
                    if soak_id in late:
                        late.discard(soak_id)
                        slowest_stop = max(slowest_stop, now - when)
                elif now - when > STOP_LIMIT_S:
                    del stopped_at[soak_id]
                    failures.append(f"{soak_id} left {live[soak_id]} running after its stop")
                elif soak_id not in late:
                    late.add(soak_id)
                    late_count += 1
        if now >= next_sample:
            next_sample += 60
            running = sum(1 for s in bridge.call("get_status") if s["state"] == "running")
            samples.append(dict(sample(bridge), running=running))
            print(f"soak: minute {len(samples)}:", json.dumps(samples[-1]), flush=True)

    bridge.request("stop_all")
    stop_all_at = time.monotonic()
    while True:
        final = sample(bridge)
        left = processes_by_soak_id()
        settled = not left and all(
            final[key] <= baseline[key] + slack for key, slack in END_SLACK.items())
        if settled or time.monotonic() - stop_all_at > END_LIMIT_S:
            break
        time.sleep(0.5)
    print(f"soak: stops checked after {STOP_CHECK_S:.0f} s: {late_count} trees still there then,"
          f" the slowest gone after {slowest_stop:.1f} s;"
          f" {time.monotonic() - stop_all_at:.1f} s to settle after stop_all", flush=True)
    print("soak: actions:", json.dumps(counts))
    print("soak: after stop_all:", json.dumps(final), flush=True)
    if left:
        failures.append(f"after stop_all still running: {left}")
    for key, slack in END_SLACK.items():
        if final[key] > baseline[key] + slack:
            failures.append(f"{key}: {baseline[key]} before the first start, {final[key]} at the end")
    if len(samples) >= 4:
        half = samples[len(samples) // 2]["rss_kb"]
        if samples[-1]["rss_kb"] > half * 1.25 + 20 * 1024:
            failures.append(f"RSS grew from {half} kB to {samples[-1]['rss_kb']} kB")
    status = bridge.close(timeout=60)
    if status != 0:
        failures.append(f"the bridge exited with {status}")
    for failure in failures:
        print("soak: FAIL:", failure)
    print("soak:", "failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BridgeError as error:
        sys.exit(f"soak: {error}")
