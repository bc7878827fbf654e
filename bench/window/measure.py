#!/usr/bin/env python3
"""kestrune-manager against a bare WebKitGTK window, side by side in interleaved rounds: start to
the page's first script, CPU and PSS of every process of the program while idle, and CPU while
the window is hidden. Run inside a display and a session bus (run.sh does that).

    measure.py MANAGER BARE CLOSE_TOOL [--runs N] [--idle S] [--hidden S] [--threads]
               [--variant "NAME:VAR=VALUE,VAR=VALUE[ ARG...]" ...]

A variant is the manager started with extra environment variables (and arguments after a
space), measured in the same rounds."""
import argparse, json, os, shutil, signal, statistics, subprocess, sys, tempfile, time

TICK = os.sysconf("SC_CLK_TCK")
PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024


def children_map():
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
    return children


def descendants(pid):
    children = children_map()
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def stat_fields(path):
    with open(path) as f:
        text = f.read()
    name = text[text.index("(") + 1:text.rindex(")")]
    return name, text.rsplit(")", 1)[1].split()


def cpu_seconds(pid):
    """CPU time of the program and every process it started, including reaped helpers."""
    total = 0
    for p in descendants(pid):
        try:
            _, fields = stat_fields(f"/proc/{p}/stat")
            # utime, stime, cutime, cstime (fields 14-17 of stat; 12-15 after the name)
            total += sum(int(fields[i]) for i in (11, 12, 13, 14))
        except (OSError, IndexError, ValueError):
            pass
    return total / TICK


def thread_cpu(pid):
    """CPU seconds per (process name, thread name) over the whole tree."""
    result = {}
    for p in descendants(pid):
        try:
            process, _ = stat_fields(f"/proc/{p}/stat")
            for task in os.listdir(f"/proc/{p}/task"):
                name, fields = stat_fields(f"/proc/{p}/task/{task}/stat")
                key = f"{process}/{name}"
                result[key] = result.get(key, 0) + (int(fields[11]) + int(fields[12])) / TICK
        except (OSError, IndexError, ValueError):
            pass
    return result


def memory(pid):
    """PSS of the tree and the anonymous PSS per process name, in MiB."""
    total, anon = 0, {}
    for p in descendants(pid):
        try:
            name, _ = stat_fields(f"/proc/{p}/stat")
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                    elif line.startswith("Pss_Anon:"):
                        anon[name] = anon.get(name, 0) + int(line.split()[1]) / 1024
        except OSError:
            pass
    return total / 1024, anon


def one_run(program, args):
    home = tempfile.mkdtemp(prefix="ka-bench-home-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
               XDG_CACHE_HOME=f"{home}/.cache", NO_AT_BRIDGE="1", **program["env"])
    start = time.monotonic()
    proc = subprocess.Popen(program["command"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    sample = {}
    try:
        for line in proc.stdout:
            if program["marker"] in line:
                sample["start_ms"] = (time.monotonic() - start) * 1000
                break
        if "start_ms" not in sample:
            raise RuntimeError(f"{program['name']} ended before its page's first script")
        # Keep reading so a chatty program never blocks on a full pipe.
        subprocess.Popen(["cat"], stdin=proc.stdout, stdout=subprocess.DEVNULL)
        time.sleep(max(0.0, start + args.idle - time.monotonic()))
        sample["cpu_idle_s"] = cpu_seconds(proc.pid)
        sample["pss_mib"], sample["anon_mib"] = memory(proc.pid)
        if args.threads:
            sample["threads"] = thread_cpu(proc.pid)
        if args.hidden > 0:
            subprocess.run([args.close_tool, "close", program["title"]], check=True)
            before = cpu_seconds(proc.pid)
            time.sleep(args.hidden)
            sample["cpu_hidden_s"] = cpu_seconds(proc.pid) - before
            if proc.poll() is not None:
                raise RuntimeError(f"{program['name']} ended when its window was closed")
            sample["pss_hidden_mib"], _ = memory(proc.pid)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        shutil.rmtree(home, ignore_errors=True)
    return sample


def parse_variant(text):
    name, _, rest = text.partition(":")
    assignments, *arguments = rest.split(" ")
    env = dict(item.split("=", 1) for item in assignments.split(",") if item)
    return name, env, arguments


def median(samples, key):
    values = [s[key] for s in samples if key in s]
    return statistics.median(values) if values else float("nan")


def verdict(value, limit):
    return "ok" if value <= limit else "OVER"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("manager")
    parser.add_argument("bare")
    parser.add_argument("close_tool")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=10.0, help="seconds after exec to the idle sample")
    parser.add_argument("--hidden", type=float, default=60.0, help="seconds hidden after closing the window")
    parser.add_argument("--threads", action="store_true", help="print the busiest threads")
    parser.add_argument("--variant", action="append", default=[])
    args = parser.parse_args()

    programs = [{"name": "bare", "command": [args.bare], "marker": "first page script",
                 "title": "Bare WebKitGTK Window", "env": {}},
                {"name": "manager", "command": [args.manager], "marker": "first page call",
                 "title": "Kestrune Audio Download Manager", "env": {}}]
    for text in args.variant:
        name, env, arguments = parse_variant(text)
        programs.append(dict(programs[1], name=name, env=env, command=[args.manager, *arguments]))

    # One discarded start of each first: the session's accessibility bus and the font caches
    # come up on first use, and every measured run should find them alike.
    warm = argparse.Namespace(**dict(vars(args), idle=1.0, hidden=0, threads=False))
    for program in programs:
        one_run(program, warm)
    results = {p["name"]: [] for p in programs}
    for round_index in range(args.runs):
        # Rotate the order so no program always runs right after the same one.
        shift = round_index % len(programs)
        for program in programs[shift:] + programs[:shift]:
            results[program["name"]].append(one_run(program, args))

    cpus = len(os.sched_getaffinity(0))
    print(f"bench/window: {args.runs} rounds, idle sample {args.idle:g} s after exec, "
          f"{args.hidden:g} s hidden, {cpus} cpus (medians)")
    print(f"{'program':<14}{'start ms':>10}{'idle CPU s':>12}{'PSS MiB':>10}{'hidden CPU s':>14}"
          f"{'hidden PSS':>12}   anonymous PSS MiB by process")
    for program in programs:
        samples = results[program["name"]]
        anon = {}
        for s in samples:
            for name, mib in s["anon_mib"].items():
                anon.setdefault(name, []).append(mib)
        anon_text = " ".join(f"{name} {statistics.median(v):.0f}" for name, v in sorted(anon.items()) if statistics.median(v) >= 1)
        print(f"{program['name']:<14}{median(samples, 'start_ms'):>10.0f}{median(samples, 'cpu_idle_s'):>12.2f}"
              f"{median(samples, 'pss_mib'):>10.1f}{median(samples, 'cpu_hidden_s'):>14.2f}"
              f"{median(samples, 'pss_hidden_mib'):>12.1f}   {anon_text}")
    bare = results["bare"]
    b_start, b_cpu, b_pss = median(bare, "start_ms"), median(bare, "cpu_idle_s"), median(bare, "pss_mib")
    b_hidden = median(bare, "cpu_hidden_s")
    for program in programs[1:]:
        samples = results[program["name"]]
        start = median(samples, "start_ms") / b_start
        cpu = median(samples, "cpu_idle_s") / b_cpu
        limit = 1.1 * b_pss + 20
        pss = median(samples, "pss_mib")
        print(f"{program['name']}: start {start:.2f} x bare (<= 1.2 {verdict(start, 1.2)}); "
              f"idle CPU {cpu:.2f} x bare (<= 1.2 {verdict(cpu, 1.2)}); "
              f"PSS {pss:.1f} MiB vs 1.1 x bare + 20 = {limit:.1f} MiB ({verdict(pss, limit)})", end="")
        if args.hidden > 0:
            hidden = median(samples, "cpu_hidden_s") / b_hidden if b_hidden > 0 else float("inf")
            print(f"; hidden CPU {hidden:.2f} x bare (<= 1.2 {verdict(hidden, 1.2)})", end="")
        print()
    if args.threads:
        for program in programs:
            totals = {}
            for s in results[program["name"]]:
                for key, value in s["threads"].items():
                    totals.setdefault(key, []).append(value)
            busiest = sorted(((statistics.median(v), k) for k, v in totals.items()), reverse=True)[:8]
            print(f"{program['name']} busiest threads at the idle sample (CPU s): " +
                  ", ".join(f"{k} {v:.2f}" for v, k in busiest))
    json.dump({name: [{k: v for k, v in s.items() if k != "threads"} for s in samples]
               for name, samples in results.items()}, sys.stderr)
    print(file=sys.stderr)


if __name__ == "__main__":
    main()
