#!/usr/bin/env python3
"""Scores chorus-find on the real recordings and on versions of them that must give the same
answer (or the answer moved by the trim): re-encoded, louder, quieter, with the opening cut off.

    bench/chorus/variants.py REALMUSIC [--bin build/bin] [--scratch DIR] [--jobs 6] [--only SUBSTR]
                                 [--param NAME=VALUE]...

REALMUSIC is the folder with `evaluate`, `truth.json` and `files/`. The versions are made once
with the ffmpeg tool into the scratch folder (outside the clone) and reused. Prints, per version,
each recording's signed error against its nearest chorus start, then the hit and loose counts of
every version, and for each recording how far its answers spread once the trim is undone.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

TRIM = 7.0

# name: (extension, ffmpeg arguments between input and output, seconds cut from the start)
VARIANTS = {
    "given": None,
    "mp3-mono-128k": (".mp3", ["-ac", "1", "-c:a", "libmp3lame", "-b:a", "128k"], 0.0),
    "aac-128k": (".m4a", ["-c:a", "aac", "-b:a", "128k"], 0.0),
    "opus-96k": (".opus", ["-c:a", "libopus", "-b:a", "96k"], 0.0),
    # float samples, so that the louder version is not clipped
    "gain+6dB": (".wav", ["-af", "volume=6dB", "-c:a", "pcm_f32le"], 0.0),
    "gain-6dB": (".wav", ["-af", "volume=-6dB", "-c:a", "pcm_f32le"], 0.0),
    "trim-7s": (".wav", ["-c:a", "pcm_s16le"], TRIM),
}


def make(src, dst, args, trim):
    if os.path.exists(dst):
        return
    cmd = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y"]
    if trim:
        cmd += ["-ss", str(trim)]
    cmd += ["-i", src, "-map", "0:a:0", "-vn"] + args + [dst + ".part" + os.path.splitext(dst)[1]]
    subprocess.run(cmd, check=True)
    os.rename(dst + ".part" + os.path.splitext(dst)[1], dst)


def shifted(entry, trim):
    e = dict(entry)
    e["duration"] = entry["duration"] - trim
    e["chorus"] = [[a - trim, b - trim] for a, b in entry["chorus"] if b - trim > 0]
    e["chorus"] = [[max(0.0, a), b] for a, b in e["chorus"]]
    e["sections"] = [dict(s, start=max(0.0, s["start"] - trim), end=s["end"] - trim)
                     for s in entry["sections"] if s["end"] - trim > 0]
    return e


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("realmusic")
    ap.add_argument("--bin", default="build/bin")
    ap.add_argument("--scratch", default=os.path.join(tempfile.gettempdir(), "chorus-variants"))
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--only", default="rec_")
    ap.add_argument("--variant", action="append", help="only these versions (default: all)")
    ap.add_argument("--param", action="append", default=[], help="NAME=VALUE for chorus-find")
    a = ap.parse_args()
    with open(os.path.join(a.realmusic, "truth.json"), encoding="utf-8") as fh:
        truth = json.load(fh)
    songs = {n: e for n, e in truth["songs"].items() if a.only in n}
    finder = os.path.abspath(os.path.join(a.bin, "chorus-find"))
    names = a.variant or list(VARIANTS)

    jobs = []
    for v in names:
        if VARIANTS[v] is None:
            continue
        ext, args, trim = VARIANTS[v]
        os.makedirs(os.path.join(a.scratch, v), exist_ok=True)
        for n in songs:
            dst = os.path.join(a.scratch, v, os.path.splitext(n)[0] + ext)
            jobs.append((os.path.join(a.realmusic, "files", n), dst, args, trim))
    with ThreadPoolExecutor(max_workers=max(1, a.jobs)) as ex:
        list(ex.map(lambda j: make(*j), jobs))

    summary, answers = [], {}
    for v in names:
        recipe = VARIANTS[v]
        trim = recipe[2] if recipe else 0.0
        with tempfile.TemporaryDirectory() as tmp:
            t = dict(truth)
            t["songs"] = {}
            for n, e in songs.items():
                key = n if recipe is None else os.path.splitext(n)[0] + recipe[0]
                t["songs"][key] = shifted(e, trim)
            tp, jp = os.path.join(tmp, "truth.json"), os.path.join(tmp, "out.json")
            with open(tp, "w", encoding="utf-8") as fh:
                json.dump(t, fh)
            media = os.path.join(a.realmusic, "files") if recipe is None else os.path.join(a.scratch, v)
            # The pieces without a chorus go through evaluate, which the score keeper cannot take.
            p = subprocess.run([sys.executable, os.path.join(a.realmusic, "evaluate"), "-j", str(a.jobs),
                                "--truth", tp, "--media", media, "--json", jp, "--", finder]
                               + [x for p in a.param for x in ("--param", p)] + ["{path}"],
                               stdout=subprocess.PIPE, universal_newlines=True, check=True)
            lines = p.stdout.rstrip("\n").split("\n")
            with open(jp, encoding="utf-8") as fh:
                rows = json.load(fh)["results"]
        print("== %s" % v)
        for r in rows:
            base = os.path.splitext(r["song"])[0]
            val = r["answer"]
            answers.setdefault(base, {})[v] = None if val is None else val + trim
            print("  %-40s %8s %7s %s" % (base[:40], "%.2f" % val if val is not None else r["status"],
                                          "%+.2f" % r["delta"] if r["delta"] is not None else "-",
                                          "hit" if r["hit"] else ("loose" if r["loose"] else "")))
        inside = False
        for ln in lines[:-1]:
            inside = inside or ln.startswith("no-chorus")
            if inside:
                print("  " + ln.strip())
        summary.append((v, lines[-1]))
    print()
    for v, line in summary:
        print("%-14s %s" % (v, line))
    print()
    print("spread of each recording's answers, the trim undone (max - min, s):")
    for base, per in sorted(answers.items()):
        vals = [x for x in per.values() if x is not None]
        spread = max(vals) - min(vals) if vals else 0.0
        print("  %-40s %6.2f  %s" % (base[:40], spread,
                                     " ".join("%s" % ("none" if per.get(v) is None else "%.1f" % per[v])
                                              for v in names if v in per)))


if __name__ == "__main__":
    main()
