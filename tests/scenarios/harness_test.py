#!/usr/bin/env python3
"""Checks of the scenario harness's own judgement: which restored names count as the file's own,
how our listing is paired with restored files, when a file's bytes count as still on the disk,
and the two failures scripts/test acts on. Run: python3 -m unittest tests/scenarios/harness_test.py
"""
import hashlib
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402
import manifest  # noqa: E402


def sha(data):
    return hashlib.sha256(data).hexdigest()


class PathMatching(unittest.TestCase):
    def test_table(self):
        cases = [
            ("DCIM/100CANON/IMG_0001.JPG", "/DCIM/100CANON/IMG_0001.JPG", True),
            ("DCIM/100CANON/_MG_0001.JPG", "/DCIM/100CANON/IMG_0001.JPG", True),  # FAT short name
            ("Turns/_INGLE.TXT", "/Turns/single.txt", True),  # case of a short name
            ("DCIM/100CANON/IMG_0001(1).JPG", "/DCIM/100CANON/IMG_0001.JPG", True),  # numbered
            ("DCIM/101CANON/IMG_0001.JPG", "/DCIM/100CANON/IMG_0001.JPG", False),  # other folder
            ("IMG_0001.JPG", "/DCIM/100CANON/IMG_0001.JPG", False),  # folders lost
            ("Deleted 3/IMG_0001.JPG", "/DCIM/IMG_0001.JPG", False),
            ("DCIM/_MG_0002.JPG", "/DCIM/IMG_0001.JPG", False),
        ]
        for restored, original, expected in cases:
            with self.subTest(restored=restored, original=original):
                self.assertEqual(compare.path_matches(restored, original), expected)


class ListingParse(unittest.TestCase):
    def test_plain_listing_paired_by_path_then_by_order(self):
        dest = "/tmp/dest"
        listing = ("0\tExcellent (100)\t10\t2020-01-01 00:00\t2020-01-01 00:00\tC:\\A\\photo.jpg\n"
                   "1\tOverwritten (0)\t10\t\t\tC:\\B\\photo.jpg\n"
                   "2\tGood (92)\t10\t\t\tC:\\photo.jpg\n")
        log = ("Start undelete\nRestored successfully: /tmp/dest/A/photo.jpg\n"
               "Restored successfully: /tmp/dest/B/photo.jpg\n"
               "Restored successfully: /tmp/dest/photo(1).jpg\nEnd undelete\n")
        parsed = compare.parse_ours(listing, log, dest)
        self.assertEqual(parsed["A/photo.jpg"][0], 100)
        self.assertEqual(parsed["B/photo.jpg"][0], 0)
        self.assertEqual(parsed["photo(1).jpg"][0], 92)

    def test_json_listing(self):
        listing = json.dumps([{"status": 100, "path": "C:\\Docs\\a.txt"},
                              {"status": 40, "path": "C:\\Docs\\b.txt"}])
        log = "Restored successfully: /d/Docs/b.txt\nRestored successfully: /d/Docs/a.txt\n"
        parsed = compare.parse_ours(listing, log, "/d")
        self.assertEqual(parsed["Docs/a.txt"][0], 100)
        self.assertEqual(parsed["Docs/b.txt"][0], 40)


class BytesStillOnDisk(unittest.TestCase):
    def test_table(self):
        whole = bytes(range(256)) * 18  # 4608 bytes: nine sectors, too big for a file record
        partial = b"tail-" * 150  # 750 bytes: a sector and a part
        spoiled = b"record data " * 60  # 720 bytes inside a 1 KiB file record
        big_record = b"a 4 KiB record " * 200  # 3000 bytes inside a 4 KiB record
        gone = b"overwritten " * 100
        image = bytearray(16384)
        image[512:512 + len(whole)] = whole
        image[5120:5120 + len(partial)] = partial
        image[6144:6144 + 512] = gone[:512]  # only the first sector of it is left
        record = 8192
        image[record + 100:record + 100 + len(spoiled)] = spoiled
        image[record + 510:record + 512] = b"\x07\x00"  # the update sequence number on disk
        image[record + 1022:record + 1024] = b"\x07\x00"
        record = 12288
        image[record + 200:record + 200 + len(big_record)] = big_record
        image[record + 4094:record + 4096] = b"\x03\x00"
        with tempfile.NamedTemporaryFile() as f:
            f.write(image)
            f.flush()
            disk = manifest.Image(f.name)
            for name, content, expected in [("whole sectors", whole, True),
                                            ("a partial last sector", partial, True),
                                            ("in a record, update bytes replaced", spoiled, True),
                                            ("in a 4 KiB record", big_record, True),
                                            ("a sector gone", gone, False),
                                            ("moved off its sector start", whole[1:], False)]:
                with self.subTest(name):
                    self.assertEqual(manifest.intact(disk, content), expected)


class Failures(unittest.TestCase):
    """The two failures scripts/test acts on, on a scenario folder made by hand."""

    def test_wrong_excellent_and_missed(self):
        a, b, c = b"first photo" * 100, b"second photo" * 100, b"third photo" * 100
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "manifest.tsv"), "w") as f:
                f.write("#volume\tpath\tsize\tsha256\tstate\tnotes\n")
                for path, data, state in [("/P/a.jpg", a, "deleted"), ("/P/b.jpg", b, "deleted"),
                                          ("/c.jpg", c, "deleted"), ("/live.jpg", b"x", "live")]:
                    f.write(f"-\t{path}\t{len(data)}\t{sha(data)}\t{state}\t-\n")
            with open(os.path.join(root, "scenario.txt"), "w") as f:
                f.write("fs fat32\nlayout plain\n")

            def put(tool, rel, data):
                full = os.path.join(root, "results", tool, "files", rel)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "wb") as out:
                    out.write(data)

            files = os.path.join(root, "results", "ours-default", "files")
            put("ours-default", "P/a.jpg", a)
            put("ours-default", "P/b.jpg", a)  # b's name, a's bytes
            with open(os.path.join(root, "results", "ours-default", "stdout.txt"), "w") as f:
                f.write("0\tExcellent (100)\t1\t\t\tC:\\P\\a.jpg\n1\tExcellent (100)\t1\t\t\tC:\\P\\b.jpg\n")
            with open(os.path.join(root, "results", "ours-default", "stderr.txt"), "w") as f:
                f.write(f"Restored successfully: {files}/P/a.jpg\nRestored successfully: {files}/P/b.jpg\n")
            put("tsk", "at-0/P/b.jpg", b)
            put("photorec", "recup.1/f0000100.jpg", c)
            summary = compare.compare(root)
        self.assertEqual(summary["targets"], 3)
        self.assertEqual(summary["tools"]["ours-default"]["identical"], 1)
        self.assertEqual(summary["tools"]["ours-default"]["excellent_wrong"], ["P/b.jpg"])
        self.assertEqual(summary["tools"]["tsk"]["named"], 1)
        self.assertEqual(sorted(m["path"] for m in summary["missed"]), ["/P/b.jpg", "/c.jpg"])


if __name__ == "__main__":
    unittest.main()
