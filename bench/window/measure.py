#!/usr/bin/env python3
"""Start time to the page's first script and idle memory (PSS of every process of the program)
for kestrune-manager and a bare WebKitGTK window, side by side. Run inside a display and a
session bus (run.sh does that)."""
import json, os, shutil, signal, statistics, subprocess, sys, tempfile, time

def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(parent, []).append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found

def pss_kib(pid):
    total = 0
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total

def one_run(command, marker, idle_seconds):
    home = tempfile.mkdtemp(prefix="ka-bench-home-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
               XDG_CACHE_HOME=f"{home}/.cache", NO_AT_BRIDGE="1")
    start = time.monotonic()
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    first = None
    try:
        for line in proc.stdout:
            if marker in line:
                first = time.monotonic() - start
                break
        if first is None:
            raise RuntimeError(f"{command[0]} ended before its page's first script")
        time.sleep(idle_seconds)
        pss = pss_kib(proc.pid)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        shutil.rmtree(home, ignore_errors=True)
    return first * 1000.0, pss / 1024.0

def main():
    manager, bare, runs, idle = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    results = {"manager": [], "bare": []}
    # One discarded start of each first: the session's accessibility bus and the font caches
    # come up on first use, and every measured run should find them alike.
    one_run([manager], "first page call", 1)
    one_run([bare], "first page script", 1)
    for _ in range(runs):  # alternate so both see the same machine load
        results["manager"].append(one_run([manager], "first page call", idle))
        results["bare"].append(one_run([bare], "first page script", idle))
    summary = {}
    for name, samples in results.items():
        summary[name] = {"start_ms": statistics.median(s[0] for s in samples),
                         "pss_mib": statistics.median(s[1] for s in samples)}
    m, b = summary["manager"], summary["bare"]
    start_ratio = m["start_ms"] / b["start_ms"]
    pss_limit = 1.2 * b["pss_mib"] + 20
    print(f"runs={runs} idle={idle}s (medians)")
    print(f"bare window : start {b['start_ms']:7.0f} ms   idle PSS {b['pss_mib']:6.1f} MiB")
    print(f"manager     : start {m['start_ms']:7.0f} ms   idle PSS {m['pss_mib']:6.1f} MiB")
    print(f"start ratio {start_ratio:.2f} (target <= 1.30): {'ok' if start_ratio <= 1.3 else 'OVER'}")
    print(f"PSS {m['pss_mib']:.1f} MiB vs limit {pss_limit:.1f} MiB (1.2 x bare + 20): "
          f"{'ok' if m['pss_mib'] <= pss_limit else 'OVER'}")
    print(json.dumps({"summary": summary, "samples": results}))

if __name__ == "__main__":
    main()
