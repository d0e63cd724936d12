#!/usr/bin/env python3
"""Runs every recovery tool on one scenario image, each into a folder of its own.

Usage: run_tools.py SCENARIO_DIR KESTORY_CLI

  ours-MODE/   kestory-cli recover --image IMG --mode MODE --to ours-MODE/files, as a new user:
               HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR in a fresh temp folder,
               no option beyond the mode (default, deep, raw, smart). stdout, stderr and the exit
               status are kept beside the files.
  tsk/         tsk_recover (deleted files, the tool's default) per volume, at the offsets mmls
               lists; on a disk whose partition table is gone, at every sector holding a FAT or NTFS
               boot sector that fsstat accepts (what a user finds with a partition search).
  photorec/    photorec /cmd IMG search (the tool's defaults: its own choice of partition).

Each tool gets its own timeout; a tool that times out or fails leaves a note in its folder
(`tool.status`) and the comparison counts what it restored until then.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

MODES = ("default", "deep", "raw", "smart")
TIMEOUT = int(os.environ.get("SCENARIO_TOOL_TIMEOUT", "900"))


def run(cmd, cwd=None, env=None, stdout=None, stderr=None):
    start = time.monotonic()
    try:
        rc = subprocess.run(cmd, cwd=cwd, env=env, stdout=stdout, stderr=stderr,
                            stdin=subprocess.DEVNULL, timeout=TIMEOUT).returncode
    except subprocess.TimeoutExpired:
        rc = "timeout"
    return rc, time.monotonic() - start


def write_status(folder, rc, seconds):
    with open(os.path.join(folder, "tool.status"), "w") as f:
        f.write(f"exit {rc}\nseconds {seconds:.1f}\n")


def run_ours(image, cli, out):
    for mode in MODES:
        folder = os.path.join(out, f"ours-{mode}")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        with tempfile.TemporaryDirectory(prefix="kestory-user-") as home:
            env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
            env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                       XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                       XDG_RUNTIME_DIR=os.path.join(home, "run"))
            os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
            with open(os.path.join(folder, "stdout.txt"), "wb") as so, \
                    open(os.path.join(folder, "stderr.txt"), "wb") as se:
                rc, seconds = run([cli, "recover", "--image", image, "--mode", mode, "--to",
                                   os.path.join(folder, "files")], cwd=home, env=env,
                                  stdout=so, stderr=se)
        write_status(folder, rc, seconds)


def mmls_offsets(image):
    """Start sectors of the volumes mmls lists (not its table and unallocated rows)."""
    r = subprocess.run(["mmls", image], capture_output=True, text=True)
    if r.returncode != 0:
        return None
    offsets = []
    for line in r.stdout.splitlines():
        m = re.match(r"\s*\d+:\s+(\d+:\d+|Meta|-------)\s+(\d+)\s+(\d+)\s+(\d+)\s+(.*)", line)
        if m and m.group(1) not in ("Meta", "-------"):
            offsets.append(int(m.group(2)))
    return offsets


def boot_sector_volume(sector):
    """Sectors of the volume a FAT or NTFS boot sector describes, or None."""
    if len(sector) < 512 or sector[510:512] != b"\x55\xaa":
        return None
    bytes_per_sector = struct.unpack_from("<H", sector, 11)[0]
    if bytes_per_sector not in (512, 1024, 2048, 4096):
        return None
    if sector[3:11] == b"NTFS    ":
        return struct.unpack_from("<Q", sector, 0x28)[0] * bytes_per_sector // 512
    if sector[0x36:0x3B] == b"FAT12" or sector[0x36:0x3B] == b"FAT16" or sector[0x52:0x57] == b"FAT32":
        total = struct.unpack_from("<H", sector, 0x13)[0] or struct.unpack_from("<I", sector, 0x20)[0]
        return total * bytes_per_sector // 512
    return None


def fat32_backup_alone(f, number, sector):
    """A FAT32 backup boot sector (its volume's sector 6) whose volume's first sector is zeros:
    the tables are counted from the real start, so TSK cannot read the volume from here. A
    primary boot sector has its table's first entry (media byte, FF FF 0F) after its reserved
    sectors; the backup, 6 sectors later, has not."""
    if sector[0x52:0x57] != b"FAT32" or struct.unpack_from("<H", sector, 0x32)[0] != 6:
        return False
    units = struct.unpack_from("<H", sector, 11)[0] // 512
    start = number - 6 * units
    if start < 0:
        return False
    here = f.tell()
    f.seek(start * 512)
    first = f.read(512)
    f.seek((number + struct.unpack_from("<H", sector, 14)[0] * units) * 512)
    table = f.read(4)
    f.seek(here)
    return first == bytes(512) and table[1:4] != b"\xff\xff\x0f"


def searched_offsets(image):
    """Volumes found by their boot sectors, first come first kept, none inside another."""
    offsets, end = [], 0
    with open(image, "rb") as f:
        number = 0
        while True:
            sector = f.read(512)
            if len(sector) < 512:
                break
            if number >= end and not fat32_backup_alone(f, number, sector):
                length = boot_sector_volume(sector)
                if length and subprocess.run(["fsstat", "-o", str(number), image],
                                             capture_output=True).returncode == 0:
                    offsets.append(number)
                    end = number + length
            number += 1
    return offsets


def run_tsk(image, out):
    folder = os.path.join(out, "tsk")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    offsets = mmls_offsets(image)
    how = "mmls"
    if not offsets:
        offsets = [0] if subprocess.run(["fsstat", image], capture_output=True).returncode == 0 else []
        how = "bare volume"
    if not offsets:
        offsets = searched_offsets(image)
        how = "boot sector search"
    total = 0.0
    with open(os.path.join(folder, "volumes.txt"), "w") as f:
        f.write(f"found by {how}: {' '.join(map(str, offsets)) or 'none'}\n")
    for offset in offsets:
        with open(os.path.join(folder, f"log-{offset}.txt"), "wb") as log:
            rc, seconds = run(["tsk_recover", "-o", str(offset), image,
                               os.path.join(folder, "files", f"at-{offset}")], stdout=log, stderr=log)
        total += seconds
    write_status(folder, "ok" if offsets else "no volume", total)


def run_photorec(image, out):
    folder = os.path.join(out, "photorec")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "files"))
    # photorec keeps its log and session file in the working folder.
    with open(os.path.join(folder, "screen.txt"), "wb") as screen:
        rc, seconds = run(["photorec", "/log", "/d", os.path.join(folder, "files", "recup"),
                           "/cmd", image, "search"], cwd=folder, stdout=screen, stderr=screen)
    write_status(folder, rc, seconds)


def main():
    scenario, cli = sys.argv[1], os.path.abspath(sys.argv[2])
    image = os.path.join(os.path.abspath(scenario), "image.img")
    out = os.path.join(os.path.abspath(scenario), "results")
    os.makedirs(out, exist_ok=True)
    run_ours(image, cli, out)
    run_tsk(image, out)
    run_photorec(image, out)


if __name__ == "__main__":
    main()
