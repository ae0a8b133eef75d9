#!/usr/bin/env python3
"""Scores two settings of chorus-find on the same pieces and lists every piece whose verdict
changed, so that two versions are compared song by song, not by their totals.

    compare.py --bin BUILD/bin [--real REALMUSIC] [--songs DIR ...] [--base NAME=VALUE ...]
               --step NAME=VALUE [--step ...] [--jobs J]

`--base` settings (none: the finder as built) are the "before" column, the same with every
`--step` setting added the "after" one; both runs use the same binary. For the real pieces
(`--real`, the folder with truth.json and files/): hit and loose for the recordings and the
scores, and the answer to the pieces without a chorus. For each folder of generated songs
(`--songs`, from make-songs): hit, clip and `none` on the pieces without a chorus.
"""
import argparse
import concurrent.futures
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import evaluate  # noqa: E402


def song_rows(finder, folder, params, jobs):
    truths = evaluate.song_truths(folder)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        answers = list(pool.map(lambda t: evaluate.finder_answer(
            [finder] + params + [os.path.join(folder, t["file"])]), truths))
    rows = []
    for truth, (answer, err) in zip(truths, answers):
        name = os.path.basename(folder.rstrip("/")) + "/" + truth["file"]
        if err:
            rows.append({"name": name, "answer": None, "error": err, "hit": False,
                         "clip": False, "none_right": None})
            continue
        hit, share, nearest = evaluate.judge_song(truth, answer)
        rows.append({"name": name, "answer": answer, "error": "", "hit": bool(hit),
                     "signed": None if nearest is None else answer - nearest,
                     "clip": share is not None and share >= 0.75,
                     "none_right": None if truth["choruses"] else answer is None})
    return rows


def shown(r, good):
    if r["error"]:
        return f"{'error':>7} {r['error'][-60:]}"
    ans = "none" if r["answer"] is None else f"{r['answer']:.2f}"
    if r["none_right"] is not None:
        return f"{ans:>7} {'right' if r['none_right'] else 'wrong'}"
    signed = f"{r['signed']:+.2f}" if r.get("signed") is not None else ""
    marks = ("H" if r["hit"] else ".") + ("L" if r[good] else ".")
    return f"{ans:>7} {signed:>7} {marks}"


def verdict(r, good):
    """Ordered from worse to better: hit, then mostly inside a chorus, then a right "none"."""
    return (r["hit"], r[good], bool(r["none_right"]))


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True, help="folder with chorus-find")
    ap.add_argument("--real", help="folder of real songs with truth.json and files/")
    ap.add_argument("--songs", action="append", default=[], help="a folder of generated songs")
    ap.add_argument("--base", action="append", default=[], help="NAME=VALUE of the before run")
    ap.add_argument("--step", action="append", required=True, help="NAME=VALUE of the step")
    ap.add_argument("--jobs", type=int, default=4, help="pieces analysed at once")
    args = ap.parse_args()
    finder = os.path.join(args.bin, "chorus-find")
    before_params = evaluate.param_flags(args.base)
    after_params = evaluate.param_flags(args.base + args.step)
    sets = []  # (label, rows before, rows after, the name of the "mostly inside" verdict)
    if args.real:
        before = evaluate.real_rows(finder, args.real, before_params, args.jobs)
        after = evaluate.real_rows(finder, args.real, after_params, args.jobs)
        for prefix, label in (("rec_", "recordings"), ("score_", "scores")):
            pick = [i for i, r in enumerate(before) if r["name"].startswith(prefix)]
            sets.append((label, [before[i] for i in pick], [after[i] for i in pick], "loose"))
    for folder in args.songs:
        sets.append((os.path.basename(folder.rstrip("/")),
                     song_rows(finder, folder, before_params, args.jobs),
                     song_rows(finder, folder, after_params, args.jobs), "clip"))

    def summary(rows, good):
        with_chorus = [r for r in rows if r["none_right"] is None]
        without = [r for r in rows if r["none_right"] is not None]
        text = (f"{sum(r['hit'] for r in with_chorus)}/{len(with_chorus)} hit, "
                f"{sum(r[good] for r in with_chorus)}/{len(with_chorus)} {good}")
        if without:
            text += f", none {sum(r['none_right'] for r in without)}/{len(without)}"
        return text

    print(f"before: {' '.join(args.base) or 'as built'}; after: {' '.join(args.base + args.step)}")
    print(f"{'set':12} {'before':34} after")
    for label, before, after, good in sets:
        print(f"{label:12} {summary(before, good):34} {summary(after, good)}")
    print()
    for label, before, after, good in sets:
        changed = [(b, a) for b, a in zip(before, after) if verdict(b, good) != verdict(a, good)]
        moved = [(b, a) for b, a in zip(before, after)
                 if verdict(b, good) == verdict(a, good) and b["answer"] != a["answer"]]
        for b, a in changed:
            gained = verdict(a, good) > verdict(b, good)
            print(f"{'gained' if gained else 'lost':6} {b['name'][:44]:44} {shown(b, good)}  ->"
                  f"  {shown(a, good)}")
        if moved:
            print(f"       {label}: {len(moved)} other answers moved, no verdict changed")


if __name__ == "__main__":
    main()
