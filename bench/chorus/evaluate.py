#!/usr/bin/env python3
"""Runs chorus-find on generated songs and prints how well it does.

    evaluate.py --bin BUILD/bin [--songs DIR | --count N --seed S] [--encode] [--jobs J]

Without --songs it makes the songs first (with make-songs, into a temporary folder). With
--encode, every fourth song is also encoded to M4A, MP3, MP4 (with a picture) or MKV by the
ffmpeg tool and that copy is what the finder gets, so decoding of those formats counts in
the figures. Prints one line per song, then the hit rate (answer within 2 s of the start of
any chorus), the share of 15 s clips lying at least 75% inside a chorus, the 'none' answers on
songs with and without a chorus, and the median and slowest time per song (the finder runs
on one core).
"""
import argparse
import concurrent.futures
import json
import os
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CLIP = 15.0
TOLERANCE = 2.0


def encode(wav, out_dir, index):
    kinds = [
        ("m4a", ["-c:a", "aac", "-b:a", "128k"]),
        ("mp3", ["-c:a", "libmp3lame", "-b:a", "128k"]),
        ("mp4", None),
        ("mkv", ["-c:a", "libvorbis", "-q:a", "4"]),
    ]
    ext, args = kinds[index % len(kinds)]
    base = os.path.splitext(os.path.basename(wav))[0]
    out = os.path.join(out_dir, f"{base}.{ext}")
    if args is None:
        cmd = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
               "color=c=navy:s=320x180:r=25", "-i", wav, "-shortest",
               "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-b:a", "128k", out]
    else:
        cmd = ["ffmpeg", "-v", "error", "-y", "-i", wav] + args + [out]
    subprocess.run(cmd, check=True)
    return out


CPUS = queue.Queue()


def run_finder(finder, path):
    # Each run gets a core of its own, so the times are those of one core.
    cpu = CPUS.get()
    try:
        return time_finder(finder, path, cpu)
    finally:
        CPUS.put(cpu)


FINDER_ARGS = []


def param_flags(settings):
    """chorus-find's arguments for NAME=VALUE settings."""
    return [a for s in settings for a in ("--param", s)]


def finder_answer(cmd):
    """Runs a chorus-find command: (the answer, None for "none"; the error, "" when none)."""
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        return None, r.stderr.strip()
    out = r.stdout.strip().splitlines()[-1]
    return (None if out == "none" else float(out)), ""


def time_finder(finder, path, cpu):
    cmd = [finder] + FINDER_ARGS + [path]
    if shutil.which("taskset"):
        cmd = ["taskset", "-c", str(cpu)] + cmd
    start = time.perf_counter()
    answer, err = finder_answer(cmd)
    return answer, time.perf_counter() - start, err


def inside_share(start, choruses, length=CLIP):
    end = start + length
    covered = 0.0
    for a, b in choruses:
        covered += max(0.0, min(end, b) - max(start, a))
    return covered / length


def song_truths(folder):
    """The truth files of a folder of generated songs (from make-songs), in name order."""
    truths = []
    for name in sorted(f for f in os.listdir(folder) if f.endswith(".json")):
        with open(os.path.join(folder, name)) as f:
            truths.append(json.load(f))
    return truths


def judge_song(truth, answer):
    """A generated song's verdict: (hit, share of the 15 s clip inside a chorus, nearest chorus
    start); hit and share are None without a chorus or without an answer."""
    choruses = truth["choruses"]
    if not choruses or answer is None:
        return None, None, None
    hit = any(abs(answer - a) <= TOLERANCE for a, _ in choruses)
    nearest = min((a for a, _ in choruses), key=lambda a: abs(a - answer))
    return hit, inside_share(answer, choruses), nearest


def run_real(finder, path, extra):
    """The answer and the top candidates of one real piece, from --explain: the family search's
    families (occurrence starts) or the window search's best windows (their length and
    occurrence starts)."""
    r = subprocess.run([finder, "--explain"] + extra + [path], capture_output=True, text=True)
    if r.returncode != 0:
        return None, [], r.stderr.strip()[-200:]
    candidates = []
    for line in r.stderr.splitlines():
        if line.startswith("family ") and " at " in line:
            candidates.append(("family", 0.0, [float(x) for x in line.split(" at ")[1].split()]))
        elif line.startswith("candidate ") and " at " in line:
            span = line.split(": ", 1)[1].split(" s,")[0].split(" - ")
            length = float(span[1]) - float(span[0])
            candidates.append(("window", length, [float(x) for x in line.split(" at ")[1].split()]))
    out = r.stdout.strip().splitlines()[-1]
    return (None if out == "none" else float(out)), candidates, ""


def holds_chorus(candidate, starts, choruses):
    """A family holds the chorus when one of its occurrences starts within the tolerance of a
    chorus start; a window, when most of its occurrences lie at least 3/4 inside choruses."""
    kind, length, occ = candidate
    if kind == "family":
        return any(abs(o - a) <= TOLERANCE for o in occ for a in starts)
    inside = sum(inside_share(o, choruses, length) >= 0.75 for o in occ)
    return 2 * inside > len(occ)


def score_real(rows_truth, answers):
    """Per piece: hit, loose, signed error, rank of the first candidate that holds the chorus."""
    rows = []
    for (name, truth), (answer, candidates, err) in zip(rows_truth, answers):
        ch = truth["chorus"]
        starts = [a for a, _ in ch]
        row = {"name": name, "answer": answer, "error": err, "hit": False, "loose": False,
               "signed": None, "rank": None, "none_right": None}
        if not ch:
            row["none_right"] = answer is None
        elif answer is not None:
            nearest = min(starts, key=lambda a: abs(a - answer))
            row["signed"] = answer - nearest
            row["hit"] = abs(answer - nearest) <= TOLERANCE
            row["loose"] = inside_share(answer, ch) >= 0.75
        for k, candidate in enumerate(candidates):
            if holds_chorus(candidate, starts, ch):
                row["rank"] = k + 1
                break
        rows.append(row)
    return rows


def totals(rows, prefix):
    sel = [r for r in rows if r["name"].startswith(prefix) and r["none_right"] is None]
    return sum(r["hit"] for r in sel), sum(r["loose"] for r in sel), len(sel)


def real_rows(finder, folder, extra, jobs, only=None):
    """The scored rows of the real pieces in `folder` (truth.json and files/), in name order,
    those whose name holds `only` when given; `extra` are chorus-find's arguments."""
    with open(os.path.join(folder, "truth.json")) as f:
        truth = json.load(f)["songs"]
    items = sorted(((n, t) for n, t in truth.items() if not only or only in n),
                   key=lambda it: it[0])
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        answers = list(pool.map(
            lambda it: run_real(finder, os.path.join(folder, "files", it[0]), extra), items))
    return score_real(items, answers)


def real_main(args):
    finder = os.path.join(args.bin, "chorus-find")
    base = param_flags(args.param)
    settings = [[]]
    if args.sweep:
        name, values = args.sweep.split("=")
        settings = [param_flags([f"{name}={v}"]) for v in values.split(",")]
    by_setting = [real_rows(finder, args.real, base + extra, args.jobs, args.only)
                  for extra in settings]
    for extra, rows in zip(settings, by_setting):
        if len(settings) > 1:
            print("==", " ".join(extra))
        print(f"{'piece':34} {'answer':>7} {'signed':>7} hit loose rank")
        for r in rows:
            ans = "none" if r["answer"] is None else f"{r['answer']:.2f}"
            sg = "" if r["signed"] is None else f"{r['signed']:+.2f}"
            extra_note = r["error"] or ("" if r["none_right"] is None else
                                        ("right: none" if r["none_right"] else "no chorus: should be none"))
            print(f"{r['name'][:34]:34} {ans:>7} {sg:>7} {'yes' if r['hit'] else ' no':>3} "
                  f"{'yes' if r['loose'] else ' no':>5} {r['rank'] or '-':>4} {extra_note}")
        for prefix, label in (("rec_", "recordings"), ("score_", "scores")):
            h, l, n = totals(rows, prefix)
            if n:
                print(f"{label}: hit {h}/{n} loose {l}/{n}")
        nc = [r for r in rows if r["none_right"] is not None]
        if nc:
            print(f"no chorus: none {sum(r['none_right'] for r in nc)}/{len(nc)}")
    if len(settings) > 1:
        # Leave one piece out: each piece is scored with the value best on the others of its set
        # (ties to the first value, the default chosen beforehand).
        for prefix, label in (("rec_", "recordings"), ("score_", "scores")):
            idx = [i for i, r in enumerate(by_setting[0])
                   if r["name"].startswith(prefix) and r["none_right"] is None]
            if not idx:
                continue
            hit = loose = 0
            for i in idx:
                def score(k):
                    return sum(by_setting[k][j]["hit"] for j in idx if j != i)
                best = max(range(len(settings)), key=lambda k: (score(k), -k))
                hit += by_setting[best][i]["hit"]
                def score_l(k):
                    return sum(by_setting[k][j]["loose"] for j in idx if j != i)
                best_l = max(range(len(settings)), key=lambda k: (score_l(k), -k))
                loose += by_setting[best_l][i]["loose"]
            print(f"leave one out, {label}: hit {hit}/{len(idx)} loose {loose}/{len(idx)}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"settings": settings, "rows": by_setting}, f, indent=1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="folder with chorus-find and make-songs")
    ap.add_argument("--songs")
    ap.add_argument("--count", type=int, default=60)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--encode", action="store_true")
    ap.add_argument("--jobs", type=int, default=1, help="songs analysed at once")
    ap.add_argument("--param", action="append", default=[], help="NAME=VALUE for chorus-find")
    ap.add_argument("--real", help="folder of real songs with truth.json and files/")
    ap.add_argument("--only", help="with --real: only pieces whose name holds this")
    ap.add_argument("--sweep", help="with --real: NAME=V1,V2,... scored in and leaving one out")
    ap.add_argument("--json", help="with --real: per-piece results written here")
    args = ap.parse_args()
    if args.real:
        return real_main(args)
    FINDER_ARGS.extend(param_flags(args.param))
    finder = os.path.join(args.bin, "chorus-find")
    tmp = tempfile.mkdtemp(prefix="chorus-bench-")
    try:
        songs = args.songs
        if not songs:
            songs = os.path.join(tmp, "songs")
            subprocess.run([os.path.join(args.bin, "make-songs"), songs, "--count",
                            str(args.count), "--seed", str(args.seed)], check=True,
                           stdout=subprocess.DEVNULL)
        work = []
        for i, truth in enumerate(song_truths(songs)):
            path = os.path.join(songs, truth["file"])
            if args.encode and i % 4 == 1:
                path = encode(path, tmp, i // 4)
            work.append((truth, path))

        cpus = sorted(os.sched_getaffinity(0))
        for c in cpus[:max(1, min(args.jobs, len(cpus)))]:
            CPUS.put(c)
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = list(pool.map(lambda w: run_finder(finder, w[1]), work))

        hits = clips = with_chorus = none_with = none_without = without = errors = 0
        times = []
        per_minute = []
        for (truth, path), (answer, elapsed, err) in zip(work, results):
            choruses = truth["choruses"]
            times.append(elapsed)
            # Short pieces would magnify the start-up cost of the program.
            if truth["duration"] >= 120:
                per_minute.append(elapsed / truth["duration"] * 240)
            verdict = ""
            if err:
                errors += 1
                verdict = "ERROR " + err
            elif choruses:
                with_chorus += 1
                if answer is None:
                    none_with += 1
                    verdict = "miss (none)"
                else:
                    hit, share, nearest = judge_song(truth, answer)
                    hits += hit
                    clips += share >= 0.75
                    verdict = ("hit" if hit else "MISS") + f" (nearest chorus {nearest:.2f}, " \
                              f"{share:.0%} inside)"
            else:
                without += 1
                if answer is None:
                    none_without += 1
                    verdict = "none, right"
                else:
                    verdict = "WRONG: a chorus in a piece without one"
            shown = "none" if answer is None else f"{answer:.2f}"
            print(f"{os.path.basename(path):16} {truth['kind']:16} {truth['bpm']:5.0f} bpm "
                  f"up{truth['key_up_last']} {shown:>8}  {elapsed:5.2f} s  {verdict}")
            sys.stdout.flush()

        print()
        print(f"songs with a chorus: {with_chorus}, without: {without}, errors: {errors}")
        if with_chorus:
            print(f"hit rate (within {TOLERANCE:.0f} s of a chorus start): "
                  f"{hits}/{with_chorus} = {hits / with_chorus:.1%}")
            print(f"15 s clips at least 75% inside a chorus: "
                  f"{clips}/{with_chorus} = {clips / with_chorus:.1%}")
        print(f"'none' on songs with a chorus: {none_with}; on songs without: "
              f"{none_without}/{without}")
        if times:
            print(f"time per song: median {statistics.median(times):.3f} s, "
                  f"slowest {max(times):.3f} s")
        if per_minute:
            print(f"per 4 minutes of sound (pieces of 2 minutes or more): median "
                  f"{statistics.median(per_minute):.3f} s, worst {max(per_minute):.3f} s")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
