#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the ratios ours/peer of a bench/run results table as an SVG chart.

  chart.py RESULTS.md CHART.svg

One bar group per scenario, one bar per peer (coloured by the tool; a second
command of the same tool in a group is hatched), on a log scale with a line
at 1.0. Where the table has a "1 thread/peer" column, a black tick on each
bar marks the ratio with VEMDA_THREADS=1.
"""
import re
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402 (the backend is chosen first)
from matplotlib.patches import Patch  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402

SMALLEST = 0.005  # a ratio printed as 0.00 still gets a visible bar


def cells(line):
    """The cells of a Markdown table row; "\\|" is a bar inside a cell."""
    parts = re.split(r"(?<!\\)\|", line.strip())[1:-1]
    return [p.strip().replace("\\|", "|") for p in parts]


def ratio_table(path):
    """Rows of the first table with an ours/peer column, as dicts by header."""
    header, rows = None, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("|"):
                if header:
                    break
                continue
            row = cells(line)
            if header is None:
                if "ours/peer" in row:
                    header = row
            elif not set(line.strip()) <= set("|-: "):
                rows.append(dict(zip(header, row)))
    return rows


def number(cell):
    match = re.match(r"[0-9.]+", cell or "")
    return max(float(match.group()), SMALLEST) if match else None


def tool(label):
    return label.split()[0]


def groups(rows):
    """[(scenario, [(tool, ratio, one-thread ratio)])] in table order."""
    out = []
    for row in rows:
        if not out or out[-1][0] != row["scenario"]:
            out.append((row["scenario"], []))
        out[-1][1].append((tool(row["peer"]), number(row["ours/peer"]),
                           number(row.get("1 thread/peer"))))
    return out


def draw(scenarios, path):
    tools = list(dict.fromkeys(t for _, bars in scenarios for t, _, _ in bars))
    colours = dict(zip(tools, plt.get_cmap("tab10").colors))
    width, gap = 1.0, 1.5
    bars_total = sum(len(bars) for _, bars in scenarios)
    fig, ax = plt.subplots(figsize=(max(12, 0.16 * bars_total + 0.2 * len(scenarios)), 7))
    x, centres, has_ticks, has_hatch = 0.0, [], False, False
    for _, bars in scenarios:
        seen = set()
        start = x
        for name, ratio, one in bars:
            ax.bar(x, ratio, width, color=colours[name], hatch="///" if name in seen else None,
                   edgecolor="white", linewidth=0.3)
            has_hatch |= name in seen
            seen.add(name)
            if one is not None:
                ax.plot(x, one, marker="_", color="black", markersize=7, markeredgewidth=1.5)
                has_ticks = True
            x += width
        centres.append((start + x - width) / 2)
        x += gap
    ax.axhline(1.0, color="black", linewidth=1)
    ax.set_yscale("log")
    ax.set_ylim(bottom=SMALLEST / 2)
    ax.set_xlim(-width, x - gap + width)
    ax.set_xticks(centres, [name for name, _ in scenarios], rotation=60, ha="right", fontsize=8)
    ax.set_ylabel("time ours / time peer (log scale; below 1 is faster)")
    ax.grid(axis="y", which="major", linewidth=0.3)
    handles = [Patch(color=colours[t], label=t) for t in tools]
    if has_hatch:
        handles.append(Patch(facecolor="grey", hatch="///", edgecolor="white",
                             label="second command of the same tool"))
    if has_ticks:
        handles.append(Line2D([], [], marker="_", color="black", linestyle="none",
                              markersize=7, markeredgewidth=1.5, label="VEMDA_THREADS=1"))
    ax.legend(handles=handles, fontsize=8, loc="upper left", bbox_to_anchor=(1.005, 1))
    ax.set_title("Ratios ours/peer per scenario (bench/RESULTS.md)")
    fig.tight_layout()
    # a fixed id salt and no date keep the file the same for the same figures
    plt.rcParams["svg.hashsalt"] = "vemda"
    fig.savefig(path, format="svg", metadata={"Date": None})


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: chart.py RESULTS.md CHART.svg")
    scenarios = groups(ratio_table(argv[1]))
    if not scenarios:
        sys.exit("chart.py: no table with an ours/peer column in " + argv[1])
    draw(scenarios, argv[2])


if __name__ == "__main__":
    main(sys.argv)
