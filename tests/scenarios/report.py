#!/usr/bin/env python3
"""The total table over scenarios compared by compare.py.

Usage: report.py [--check] SCENARIO_DIR...
Prints one row per scenario and a total row. Columns: the deleted files whose bytes are all on the
disk (files), how many each tool restored byte-identical (our four modes, any of them, tsk_recover,
photorec), how many came back under their own names and folders (ours: the best of our modes; tsk),
files we rated Excellent whose bytes are wrong (wrong), files a peer restores that no mode of
ours restores (missed), and plain text that only photorec's text carving restores (text: our
carving has no text type; reported, not a failure). With --check the exit status is 1 when any scenario has a wrong or a
missed file, or was not compared.
"""
import json
import os
import sys

COLUMNS = [("scenario", 9), ("fs", 6), ("layout", 15), ("sect", 5), ("files", 6), ("def", 5),
           ("deep", 5), ("raw", 5), ("smart", 6), ("any", 5), ("tsk", 5), ("prec", 5),
           ("named", 6), ("tsk-n", 6), ("wrong", 6), ("missed", 7), ("text", 5)]


def row_of(summary):
    desc = dict(line.split(" ", 1) for line in summary["description"].splitlines() if " " in line)
    tools = summary["tools"]
    return {
        "scenario": summary["scenario"], "fs": desc.get("fs", "?"), "layout": desc.get("layout", "?"),
        "sect": desc.get("sector_bytes", "?"), "files": summary["targets"],
        "def": tools["ours-default"]["identical"], "deep": tools["ours-deep"]["identical"],
        "raw": tools["ours-raw"]["identical"], "smart": tools["ours-smart"]["identical"],
        "any": summary["ours_any"], "tsk": tools["tsk"]["identical"],
        "prec": tools["photorec"]["identical"],
        "named": max(tools[f"ours-{m}"]["named"] for m in ("default", "deep", "raw", "smart")),
        "tsk-n": tools["tsk"]["named"], "wrong": summary["excellent_wrong"],
        "missed": len(summary["missed"]), "text": len(summary.get("text_only", [])),
    }


def format_row(row):
    return "".join(f"{str(row[name]):<{width}}" for name, width in COLUMNS).rstrip()


def main():
    args = sys.argv[1:]
    check = "--check" in args
    folders = [a for a in args if a != "--check"]
    rows, failures = [], []
    for folder in folders:
        path = os.path.join(folder, "results", "summary.json")
        if not os.path.exists(path):
            failures.append(f"{os.path.basename(folder)}: not compared (see its log)")
            continue
        with open(path, encoding="utf-8") as f:
            summary = json.load(f)
        row = row_of(summary)
        rows.append(row)
        if row["wrong"] or row["missed"]:
            failures.append(f"{row['scenario']}: {row['wrong']} wrong rated Excellent, "
                            f"{row['missed']} missed (see {folder}/results/report.txt)")
    print(format_row({name: name for name, _ in COLUMNS}))
    for row in rows:
        print(format_row(row))
    if rows:
        total = {name: sum(r[name] for r in rows) for name, _ in COLUMNS
                 if isinstance(rows[0][name], int)}
        total.update(scenario="total", fs="", layout=f"{len(rows)} scenarios", sect="")
        print(format_row(total))
    for failure in failures:
        print("FAIL " + failure)
    if check and failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
