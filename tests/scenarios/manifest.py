#!/usr/bin/env python3
"""Final state of every file a scenario wrote.

Usage: manifest.py EVENTS_MANIFEST IMAGE BLOBS_DIR > manifest.tsv

EVENTS_MANIFEST is the fixture manifest the generator kept (tests/fixtures/README.md): one `entry`
line per file ever written, `DELETED` yes once it was deleted, written over in place or its volume
formatted. BLOBS_DIR holds each written file by its SHA-256. The output has one line per file:

    volume  path  size  sha256  state  notes

state is `live` (still in its file system), `deleted` (gone from the file system, every byte
still on the disk) or `overwritten` (some of its bytes are no longer on the disk in whole
sectors). The check is independent of any recovery tool: file and volume data lie in 512-byte
sectors at multiples of 512 in the image, so a file's bytes are still there when each of its
512-byte pieces is some sector of the image (the last piece: the start of one). Small NTFS files
live inside their file record (1 KiB, or 4 KiB with 4096-byte sectors), whose last two bytes of
every sector are replaced on disk by the update sequence; those are compared with the two bytes at
every 510 and 511 mod 512 left out.
"""
import hashlib
import mmap
import os
import sys

SECTOR = 512
# File records are 1 KiB, or 4 KiB on volumes of 4096-byte sectors: data this small may be in one.
RECORD_MAX = 4096


def read_events(path):
    files = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("entry\t"):
                continue
            cols = line.rstrip("\n").split("\t")
            _, volume, kind, fpath, size, sha, deleted, _modified, note = cols[:9]
            if kind != "file":
                continue
            files.append({"volume": volume, "path": fpath, "size": int(size), "sha256": sha,
                          "deleted": deleted == "yes", "notes": note})
    return files


class Image:
    def __init__(self, path):
        self.f = open(path, "rb")
        self.data = mmap.mmap(self.f.fileno(), 0, access=mmap.ACCESS_READ)
        self.sectors = set()
        zero = bytes(SECTOR)
        for off in range(0, len(self.data) - SECTOR + 1, SECTOR):
            piece = self.data[off:off + SECTOR]
            if piece != zero:
                self.sectors.add(hashlib.blake2b(piece, digest_size=16).digest())

    def has_sector(self, piece):
        return hashlib.blake2b(piece, digest_size=16).digest() in self.sectors

    def has_prefix(self, piece):
        """A sector that starts with `piece` (a file's last, partial piece)."""
        start = 0
        while True:
            pos = self.data.find(piece, start)
            if pos < 0:
                return False
            if pos % SECTOR == 0:
                return True
            start = pos + 1

    def has_in_record(self, content):
        """`content` somewhere, except at the update-sequence bytes (510, 511 mod 512)."""
        # Anchors 100 bytes apart: an update-sequence pair spoils at most one of two neighbours,
        # so two neighbours found nowhere mean the content is not there.
        unseen = 0
        for anchor in range(0, RECORD_MAX, 100):
            piece = content[anchor:anchor + 8]
            if len(piece) < 8:
                break
            start, seen = 0, False
            for _ in range(1000):
                pos = self.data.find(piece, start)
                if pos < 0:
                    break
                seen = True
                start = pos + 1
                base = pos - anchor
                if base < 0 or base + len(content) > len(self.data):
                    continue
                window = self.data[base:base + len(content)]
                if all(window[i] == content[i] for i in range(len(content))
                       if (base + i) % SECTOR not in (510, 511)):
                    return True
            unseen = 0 if seen else unseen + 1
            if unseen == 2:
                return False
        return False


def intact(image, content):
    if not content:
        return True
    whole = len(content) // SECTOR * SECTOR
    if all(image.has_sector(content[o:o + SECTOR]) for o in range(0, whole, SECTOR)):
        tail = content[whole:]
        if not tail or image.has_prefix(tail):
            return True
    return len(content) <= RECORD_MAX and image.has_in_record(content)


def main():
    events, image_path, blobs = sys.argv[1:4]
    files = read_events(events)
    image = Image(image_path)
    print("#volume\tpath\tsize\tsha256\tstate\tnotes")
    for f in files:
        if not f["deleted"]:
            state = "live"
        else:
            with open(os.path.join(blobs, f["sha256"]), "rb") as b:
                state = "deleted" if intact(image, b.read()) else "overwritten"
        print("\t".join([f["volume"], f["path"], str(f["size"]), f["sha256"], state, f["notes"]]))


if __name__ == "__main__":
    main()
