#!/usr/bin/env python3
"""Compares what each tool restored from one scenario image with the scenario's manifest.

Usage: compare.py SCENARIO_DIR   (after generate.sh and run_tools.py)
Writes SCENARIO_DIR/results/summary.json and SCENARIO_DIR/results/report.txt, prints the report.

Restored files are matched to the manifest by SHA-256. Per tool:
  identical   deleted files (gone from the file system, bytes still on the disk) restored
              byte-identical
  named       of those, restored under their own name and folders
  also        files whose bytes were partly overwritten or scattered, restored anyway
For our modes also:
  excellent_wrong  files rated Excellent (100) whose bytes are not the file's: not any version
                   written under the listed path, or (for a name that is no written path) not
                   any file written at all
And per scenario:
  missed      files (not live) that tsk_recover or photorec restore byte-identical and no mode
              of ours restores, but for plain text that only photorec's text carving finds
              (text_only: reported, not a fault)
"""
import hashlib
import json
import os
import re
import sys

OUR_MODES = ("default", "deep", "raw", "smart")
PEERS = ("tsk", "photorec")


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def load_manifest(path):
    files = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            volume, fpath, size, sha, state, notes = line.rstrip("\n").split("\t")
            files.append({"volume": volume, "path": fpath, "size": int(size), "sha256": sha,
                          "state": state, "notes": notes})
    return files


def read_text(path):
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def restored_files(folder):
    """{relative path: sha256} of every file below folder."""
    out = {}
    for root, _dirs, names in os.walk(folder):
        for name in names:
            full = os.path.join(root, name)
            if os.path.isfile(full) and not os.path.islink(full):
                out[os.path.relpath(full, folder)] = sha256(full)
    return out


NUMBERED = re.compile(r"\(\d+\)(?=\.[^.]*$|$)")


def same_component(restored, original):
    """A name as a tool gives it back: any case; a FAT short name's lost first character shown as
    '_' (or '?', '!'); a number "(1)" added when the name was taken."""
    r, o = restored.casefold(), original.casefold()
    for candidate in (r, NUMBERED.sub("", r, count=1)):
        if candidate == o:
            return True
        if candidate and o and candidate[0] in "_?!" and candidate[1:] == o[1:]:
            return True
    return False


def path_matches(restored_rel, original):
    """restored_rel (below the tool's own folder) is `original` ("/A/b.txt") with every folder."""
    r = [c for c in restored_rel.replace("\\", "/").split("/") if c]
    o = [c for c in original.split("/") if c]
    return len(r) == len(o) and all(same_component(a, b) for a, b in zip(r, o))


def parse_ours(stdout_text, stderr_text, files_folder):
    """{restored path relative to files_folder: (status code or None, listed path)}.

    Kept in this one function because the listing's shape may change: the status is the first
    field ending in "(N)" (the plain listing: position, "Excellent (100)", size, dates, path) or a
    JSON object's `status`; the listed path is the last field (or `path`). Restored files are
    paired with listed entries by path (the restore keeps the listed folders below the
    destination, a drive letter dropped), else by the order of the "Restored successfully" lines.
    """
    entries = []
    text = stdout_text.strip()
    if text.startswith("["):
        try:
            for obj in json.loads(text):
                entries.append((obj.get("status"), str(obj.get("path", obj.get("name", "")))))
        except (ValueError, AttributeError):
            entries = []
    if not entries:
        for line in stdout_text.splitlines():
            fields = line.split("\t")
            status = None
            for field in fields:
                m = re.search(r"\((-?\d+)\)\s*$", field)
                if m:
                    status = int(m.group(1))
                    break
            if status is not None and len(fields) >= 3:
                entries.append((status, fields[-1]))

    def listed_rel(path):
        path = re.sub(r"^[A-Za-z]:\\", "", path).replace("\\", "/")
        return path.strip("/")

    successes = []
    for line in stderr_text.splitlines():
        m = re.match(r"Restored successfully: (.*)$", line)
        if m:
            successes.append(os.path.relpath(os.path.abspath(m.group(1)), files_folder)
                             if os.path.isabs(m.group(1)) else m.group(1))
    by_listed = {}
    for status, path in entries:
        by_listed.setdefault(listed_rel(path).casefold(), []).append((status, path))
    out = {}
    for index, rel in enumerate(successes):
        key = NUMBERED.sub("", rel, count=1).casefold()
        candidates = by_listed.get(rel.casefold()) or by_listed.get(key)
        if candidates:
            out[rel] = candidates[0]
        elif len(successes) == len(entries):
            out[rel] = entries[index]
        else:
            out[rel] = (None, "")
    return out


def compare(scenario):
    results = os.path.join(scenario, "results")
    manifest = load_manifest(os.path.join(scenario, "manifest.tsv"))
    description = read_text(os.path.join(scenario, "scenario.txt"))
    targets = {}  # sha -> manifest entries, deleted and intact, not empty
    others = {}   # sha -> entries overwritten
    versions_by_path = {}
    all_shas = set()
    for f in manifest:
        all_shas.add(f["sha256"])
        versions_by_path.setdefault(f["path"].casefold(), set()).add(f["sha256"])
        if f["size"] == 0 or f["state"] == "live":
            continue
        (targets if f["state"] == "deleted" else others).setdefault(f["sha256"], []).append(f)
    summary = {"scenario": os.path.basename(os.path.abspath(scenario)), "targets": len(targets),
               "description": description, "tools": {}}
    restored_by_tool = {}
    for tool in [f"ours-{m}" for m in OUR_MODES] + list(PEERS):
        folder = os.path.join(results, tool, "files")
        files = restored_files(folder) if os.path.isdir(folder) else {}
        status = read_text(os.path.join(results, tool, "tool.status")).split("\n")[0] or "not run"
        shas = {}
        for rel, sha in files.items():
            shas.setdefault(sha, []).append(rel)
        restored_by_tool[tool] = shas
        named_rel = lambda rel: rel.split("/", 1)[1] if tool == "tsk" and "/" in rel else rel
        identical = [s for s in targets if s in shas]
        named = [s for s in identical
                 if any(path_matches(named_rel(rel), f["path"]) for rel in shas[s] for f in targets[s])]
        row = {"status": status, "restored": len(files), "identical": len(identical),
               "named": len(named), "also": len([s for s in others if s in shas]),
               "not_found": sorted(f["path"] for s in targets if s not in shas for f in targets[s][:1])}
        if tool.startswith("ours-"):
            parsed = parse_ours(read_text(os.path.join(results, tool, "stdout.txt")),
                                read_text(os.path.join(results, tool, "stderr.txt")),
                                os.path.abspath(folder))
            wrong = []
            for rel, sha in files.items():
                code, listed = parsed.get(rel, (None, ""))
                if code != 100:
                    continue
                listed_path = "/" + re.sub(r"^[A-Za-z]:\\", "", listed).replace("\\", "/").strip("/")
                expected = set()
                for path, vers in versions_by_path.items():
                    if path_matches(listed_path.strip("/"), path) or path_matches(rel, path):
                        expected |= vers
                if sha not in (expected or all_shas):
                    wrong.append(rel)
            row["excellent_wrong"] = sorted(wrong)
            row["rated"] = sum(1 for v in parsed.values() if v[0] is not None)
        summary["tools"][tool] = row
    ours_any = set()
    for m in OUR_MODES:
        ours_any |= set(restored_by_tool[f"ours-{m}"])
    missed = []
    text_only = []
    for s, entries in list(targets.items()) + list(others.items()):
        peers = [p for p in PEERS if s in restored_by_tool[p]]
        if not peers or s in ours_any:
            continue
        found = {"path": entries[0]["path"], "volume": entries[0]["volume"],
                 "state": entries[0]["state"], "peers": peers}
        # Plain text has no signature: photorec finds it by its bytes alone, which our carving
        # (the listed file types) does not do. Reported apart, not as a fault of ours.
        if peers == ["photorec"] and all(rel.lower().endswith(".txt")
                                         for rel in restored_by_tool["photorec"][s]):
            text_only.append(found)
        else:
            missed.append(found)
    summary["ours_any"] = len([s for s in targets if s in ours_any])
    summary["missed"] = missed
    summary["text_only"] = text_only
    summary["excellent_wrong"] = sum(len(summary["tools"][f"ours-{m}"]["excellent_wrong"])
                                     for m in OUR_MODES)
    return summary


def format_report(summary):
    lines = [f"scenario {summary['scenario']}"]
    lines += ["  " + line for line in summary["description"].strip().splitlines()
              if not line.startswith("seed ")]
    lines.append(f"  deleted files whose bytes are all still on the disk: {summary['targets']}")
    lines.append(f"  {'tool':<14}{'restored':>9}{'identical':>10}{'named':>7}{'also':>6}"
                 f"{'excellent-wrong':>17}  run")
    for tool, row in summary["tools"].items():
        wrong = len(row["excellent_wrong"]) if "excellent_wrong" in row else "-"
        lines.append(f"  {tool:<14}{row['restored']:>9}{row['identical']:>10}{row['named']:>7}"
                     f"{row['also']:>6}{wrong:>17}  {row['status']}")
    lines.append(f"  any mode of ours: {summary['ours_any']} of {summary['targets']} identical")
    for tool, row in summary["tools"].items():
        for rel in row.get("excellent_wrong", []):
            lines.append(f"  WRONG BYTES rated Excellent by {tool}: {rel}")
    for m in summary["missed"]:
        lines.append(f"  MISSED by every mode of ours, restored by {'+'.join(m['peers'])}: "
                     f"{m['volume']}:{m['path']} ({m['state']})")
    for m in summary.get("text_only", []):
        lines.append(f"  plain text carved by photorec alone (no carving type of ours): "
                     f"{m['volume']}:{m['path']} ({m['state']})")
    return "\n".join(lines) + "\n"


def main():
    scenario = sys.argv[1]
    summary = compare(scenario)
    results = os.path.join(scenario, "results")
    with open(os.path.join(results, "summary.json"), "w", encoding="utf-8") as f:
        json.dump(summary, f, indent=1, ensure_ascii=False)
    report = format_report(summary)
    with open(os.path.join(results, "report.txt"), "w", encoding="utf-8") as f:
        f.write(report)
    sys.stdout.write(report)


if __name__ == "__main__":
    main()
