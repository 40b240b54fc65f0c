"""What processes use, read from /proc (Linux): the tree below a process, CPU time, memory.

A process that ends while it is read counts as not there."""

import os

TICKS = os.sysconf("SC_CLK_TCK")


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command name: [0] the state, [1] the parent,
    [11] and [12] user and system time in ticks. OSError when the process is gone."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()


def children_by_parent():
    """parent pid -> [(pid, state)] of every process."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                fields = stat_fields(entry)
            except OSError:
                continue
            children.setdefault(int(fields[1]), []).append((int(entry), fields[0]))
    return children


def descendants(root, prune=None):
    """(pid, state) of every process below root; one for which prune(pid) holds is left out, and
    everything below it with it."""
    children = children_by_parent()
    out, todo = [], [root]
    while todo:
        for pid, state in children.get(todo.pop(), []):
            if prune is None or not prune(pid):
                out.append((pid, state))
                todo.append(pid)
    return out


def tree_without(root, exe_names):
    """root and the processes below it, without those whose executable's name is in exe_names (or
    cannot be read) and what runs below them."""
    def pruned(pid):
        try:
            return os.path.basename(os.readlink(f"/proc/{pid}/exe")) in exe_names
        except OSError:
            return True

    if pruned(root):
        return []
    return [root] + [pid for pid, _ in descendants(root, pruned)]


def cpu_seconds(pids):
    """User and system CPU time of the processes together."""
    total = 0
    for pid in pids:
        try:
            fields = stat_fields(pid)
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])
    return total / TICKS


def memory_kib(pids):
    """(RSS, PSS) of the processes together, in KiB."""
    rss = pss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def thread_runtime_ns(pids):
    """Time on a CPU of every thread of the processes together (schedstat), in nanoseconds."""
    total = 0
    for pid in pids:
        try:
            for tid in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    total += int(f.read().split()[0])
        except OSError:
            pass
    return total
