#!/usr/bin/env python3
"""Prints one table of every pair of a benchmark run: ours beside its baseline, the ratio,
the goal and whether it holds.

Usage: bench_table.py GOALS.tsv RESULTS_DIR [FILTER]

RESULTS_DIR holds one Google Benchmark JSON file per program (bench_x.json, written with
--benchmark_out). FILTER, an extended regular expression on program names (what scripts/bench
was given), limits the table to the pairs of the matching programs; without it every pair of
GOALS.tsv is shown. GOALS.tsv has one pair a line, tab-separated:

    label   ours    baseline    goal    [where the goal comes from]

where ours and baseline name a result as PROGRAM:BENCHMARK (the JSON "name"), optionally
followed by #COUNTER to take a user counter instead of the real time, and goal is "<=X" or
">=X" on the ratio ours/baseline (times: lower is better, so "<="; rates: ">="), or "-" for
a pair shown without a goal.
Where a benchmark ran with repetitions its median is taken. A program that ran in several
processes (bench_x.json, then bench_x.run2.json, bench_x.run3.json, ...) has each of its pairs
shown from the process of the pair's median ratio, with the lowest and highest ratio of all
its processes beside the verdict; a pair found in only one process is shown from that one.
Every pair is printed: one whose
program did not run (not built, or left out of the run) or whose result is missing or failed
is shown as missing with the reason, so a broken benchmark does not vanish from the table.
The table ends with one line: pairs held, short, missing, and shown without a goal.
"""
import json
import os
import re
import statistics
import sys

TIME_UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load_results(folder):
    """{program: [{name: [entries]}, ...]}: one map for each process the program ran in, the
    first from bench_x.json and the later ones from bench_x.runN.json in the order of N."""
    out = {}
    for f in os.listdir(folder):
        m = re.fullmatch(r"(.+?)(?:\.run([0-9]+))?\.json", f)
        if not m:
            continue
        try:
            with open(os.path.join(folder, f)) as fh:
                data = json.load(fh)
        except (OSError, ValueError):
            data = {}
        runs = {}
        for b in data.get("benchmarks", []):
            runs.setdefault(b.get("run_name", b["name"]), []).append(b)
            if b["name"] != b.get("run_name", b["name"]):
                runs.setdefault(b["name"], []).append(b)
        out.setdefault(m.group(1), []).append((int(m.group(2) or 1), runs))
    return {program: [runs for _, runs in sorted(found, key=lambda r: r[0])] for program, found in out.items()}


def value(results, ref, process=0):
    """The figure a reference names (ns for times) in one of its program's processes, or an
    explanation why there is none."""
    program, _, rest = ref.partition(":")
    name, _, counter = rest.partition("#")
    if program not in results:
        return None, "not run"
    if process >= len(results[program]):
        return None, "missing"
    entries = results[program][process].get(name)
    if not entries:
        return None, "missing"
    if any(e.get("error_occurred") for e in entries):
        msg = next(e.get("error_message", "") for e in entries if e.get("error_occurred"))
        return None, "error: " + msg
    medians = [e for e in entries if e.get("aggregate_name") == "median"]
    iterations = [e for e in entries if e.get("run_type", "iteration") == "iteration"]
    chosen = medians or iterations or entries

    def figure(e):
        if counter:
            return e.get(counter)
        return e["real_time"] * TIME_UNITS.get(e.get("time_unit", "ns"), 1.0)

    figures = [figure(e) for e in chosen if figure(e) is not None]
    if not figures:
        return None, "no " + (counter or "time")
    return statistics.median(figures), None


def pair_figures(results, ours_ref, base_ref):
    """(ours, baseline, why there is none, spread) for one pair. Where its program ran in
    several processes and the pair is in more than one, both figures come from the process of
    the median ratio (the higher middle one of an even count), and spread is (lowest ratio,
    highest ratio, processes); otherwise the first process's figures and no spread."""
    ours, why_ours = value(results, ours_ref)
    base, why_base = value(results, base_ref)
    program = ours_ref.split(":")[0]
    if why_ours or why_base or program != base_ref.split(":")[0] or len(results.get(program, [])) < 2:
        return ours, base, why_ours or why_base, None
    found = []
    for process in range(len(results[program])):
        o, why_o = value(results, ours_ref, process)
        b, why_b = value(results, base_ref, process)
        # A failure in any process is the pair's answer: a broken run must not be outvoted.
        for why in (why_o, why_b):
            if why and why.startswith("error"):
                return None, None, f"{why} (process {process + 1})", None
        if o is not None and b:
            found.append((o / b, o, b))
    if len(found) < 2:
        return ours, base, why_ours or why_base, None
    found.sort()
    _, o, b = found[len(found) // 2]
    return o, b, None, (found[0][0], found[-1][0], len(found))


def show(v, counter):
    if counter:
        return f"{v:.4g}"
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if v >= scale:
            return f"{v / scale:.4g} {unit}"
    return f"{v:.4g} ns"


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    goals_file, folder = sys.argv[1], sys.argv[2]
    wanted = re.compile(sys.argv[3]) if len(sys.argv) == 4 and sys.argv[3] else None
    results = load_results(folder)
    rows = []
    for line in open(goals_file):
        line = line.rstrip("\n")
        if not line.strip() or line.startswith("#"):
            continue
        parts = line.split("\t")
        if len(parts) < 4:
            print(f"bench_table: bad line in {goals_file}: {line!r}", file=sys.stderr)
            continue
        label, ours_ref, base_ref, goal = parts[:4]
        programs = {ours_ref.split(":")[0], base_ref.split(":")[0]}
        # A filtered run shows the pairs of the programs it was asked for, run or not.
        if wanted and not any(wanted.search(p) for p in programs):
            continue
        ours, base, why_none, spread = pair_figures(results, ours_ref, base_ref)
        across = f" ({spread[2]} processes: {spread[0]:.2f}-{spread[1]:.2f}x)" if spread else ""
        m = re.fullmatch(r"(<=|>=)\s*([0-9.]+)", goal.strip())
        shown_only = goal.strip() == "-"  # a figure to show beside the others, with no goal
        if ours is not None and base and shown_only:
            rows.append((label, show(ours, "#" in ours_ref), show(base, "#" in base_ref), f"{ours / base:.2f}x", "-",
                         "shown" + across))
            continue
        if ours is None or base is None or not base or not m:
            why = why_none or ("baseline is 0" if m else "bad goal")
            rows.append((label, show(ours, "#" in ours_ref) if ours is not None else "-",
                         show(base, "#" in base_ref) if base is not None else "-", "-", goal, "MISSING: " + why))
            continue
        ratio = ours / base
        limit = float(m.group(2))
        holds = ratio <= limit if m.group(1) == "<=" else ratio >= limit
        rows.append((label, show(ours, "#" in ours_ref), show(base, "#" in base_ref), f"{ratio:.2f}x", goal,
                     ("holds" if holds else "SHORT") + across))
    if not rows:
        print("(no pairs for this run in " + goals_file + ")")
        print("0 pairs: 0 held, 0 short, 0 missing, 0 shown without a goal")
        return
    head = ("benchmark", "ours", "baseline", "ratio", "goal", "")
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(6)]
    print("  ".join(h.ljust(w) for h, w in zip(head, widths)).rstrip())
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
    held = sum(1 for r in rows if r[5].startswith("holds"))
    short = sum(1 for r in rows if r[5].startswith("SHORT"))
    shown = sum(1 for r in rows if r[5].startswith("shown"))
    missing = len(rows) - held - short - shown
    print(f"\n{len(rows)} pairs: {held} held, {short} short, {missing} missing, {shown} shown without a goal")


if __name__ == "__main__":
    main()
