#!/usr/bin/python3
"""Times a whole recap against the encode floor.

Makes (once, cached) ten source videos of 40-90 s: 720p, 1080p and 4K, 24-60 fps, H.264
and HEVC, one portrait phone clip (rotated by its display matrix), one without sound.
Lays out a project folder (spreadsheet, options.yaml, background picture, fonts), runs the
built `recap` program on it, then runs `bench_encode_floor` for the same output length and
rate with the same encoder settings, and prints both wall times, peak memory and ratios.

    bench/render/run.py [--clips 10|100] [--kinds] [--quality] [--segments N] [--repeat N]
                        [--build DIR] [--cache DIR] [--keep]

--segments N has every recap drawn and encoded in N parts side by side (the environment
variable RECAP_SEGMENTS; 1: in one part) instead of as many as the machine makes worth it.

With --quality it measures instead what the parts cost in quality: the ten-clip recap is
rendered (by `bench_render_variant`) losslessly, in one part, and in parts (--segments N, or
the machine's choice), as MP4 and as WebM; each lossy render is compared with the lossless
one (PSNR over all frames, and over the frames within half a second of each joint, found as
the key frames the parts' render has and the one-part render has not), and the sizes, frame
counts and durations are compared. Every render must decode without an error. Targets:
PSNR within 0.1 dB of the one-part render's, overall and at the joints; size within +2 %.

With --kinds it times instead a recap of five clips of the kinds that need converting (a PAL
16:9 clip with wide pixels, an NTSC BT.601 clip, a 1080i clip, a 4K HLG clip and a 1080p
PQ clip) against the same recap of their plain twins (square pixels, untagged, progressive,
SDR), and prints what the conversions add.

The ten-clip job also renders the same recap without its captions and prints what the
subtitles add, and makes its preview (`recap --preview`, 640 x 360) and prints how many
times faster than the full render that is. With --clips 100 it runs the ten-clip job first and then a hundred 3-second
clips cut from the same sources, and prints the ratio of their peak memory as well.
Each is run --repeat times, alternating, and the best wall time counts, since other work on
the machine slows whichever runs beside it; the subtitles' cost is the median of the
pairs' ratios, wall and cpu, and so is the preview's speed-up. Targets: recap <= 1.2 x floor
wall time; recap peak <= 1.5 x floor peak; 100-clip peak <= 1.3 x 10-clip peak; subtitles
<= 5 % of the render time; the preview >= 5 x faster than the full render; every core
busy, wall <= 1.1 x cpu / cores (the cores the bench may run on: pin it with taskset). On a
shared virtual machine the host takes some of those cores' time ("steal"); each recap run
prints that share and the ratio over the time that was left.
"""

import argparse
import concurrent.futures
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]

# name, size, rate, codec, seconds, sound (None: no sound stream), portrait
SOURCES = [
    ("s01 720p25.mp4", "1280x720", "25", "libx264", 60, (440, 0.3, 44100, 2), False),
    ("s02 1080p30.mp4", "1920x1080", "30", "libx264", 75, (550, 0.05, 48000, 2), False),
    ("s03 2160p30 hevc.mp4", "3840x2160", "30", "libx265", 40, (660, 0.5, 48000, 2), False),
    ("s04 1080p60 hevc.mp4", "1920x1080", "60", "libx265", 50, (330, 0.2, 44100, 1), False),
    ("s05 720p60.mp4", "1280x720", "60", "libx264", 45, (770, 0.8, 48000, 2), False),
    ("s06 1080p2997.mp4", "1920x1080", "30000/1001", "libx264", 90, (880, 0.1, 48000, 2), False),
    ("s07 phone.mp4", "1920x1080", "30", "libx264", 45, (990, 0.3, 48000, 1), True),
    ("s08 2160p25.mp4", "3840x2160", "25", "libx264", 40, (220, 0.4, 48000, 2), False),
    ("s09 1080p50 hevc mute.mp4", "1920x1080", "50", "libx265", 60, None, False),
    ("s10 720p24.mp4", "1280x720", "24", "libx264", 80, (300, 0.6, 44100, 2), False),
]


# name, size, rate, seconds, filters, encoder arguments: the kind, then its plain twin.
HDR = ["-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-tag:v", "hvc1",
       "-x265-params", "log-level=error:colorprim=bt2020:colormatrix=bt2020nc:transfer="]
X264 = ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"]
KINDS = [
    (("k1 pal wide pixels.mp4", "720x576", "25", 40, "setsar=64/45",
      X264 + ["-colorspace", "bt470bg", "-color_primaries", "bt470bg", "-color_trc", "gamma28"]),
     ("t1 pal.mp4", "1024x576", "25", 40, None, X264)),
    (("k2 ntsc bt601.mp4", "720x480", "30000/1001", 40, "setsar=8/9",
      X264 + ["-colorspace", "smpte170m", "-color_primaries", "smpte170m"]),
     ("t2 ntsc.mp4", "640x480", "30000/1001", 40, None, X264)),
    (("k3 1080i.mp4", "1920x1080", "50", 40, "interlace=scan=tff",
      X264 + ["-flags", "+ildct+ilme", "-top", "1"]),
     ("t3 1080p25.mp4", "1920x1080", "25", 40, None, X264)),
    (("k4 2160p hlg.mp4", "3840x2160", "30", 40, None,
      HDR[:-1] + [HDR[-1] + "arib-std-b67", "-color_trc", "arib-std-b67"]),
     ("t4 2160p.mp4", "3840x2160", "30", 40, None, HDR[:-1] + ["log-level=error"])),
    (("k5 1080p pq.mp4", "1920x1080", "30", 40, None,
      HDR[:-1] + [HDR[-1] + "smpte2084", "-color_trc", "smpte2084"]),
     ("t5 1080p.mp4", "1920x1080", "30", 40, None, HDR[:-1] + ["log-level=error"])),
]


def run_quiet(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)
    if r.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(map(str, cmd)), r.stderr[-2000:]))
    return r


def make_source(cache, source):
    name, size, rate, codec, seconds, sound, portrait = source
    out = cache / name
    if out.exists():
        return out
    tmp = cache / ("tmp-" + name)
    cmd = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi",
           "-i", "testsrc2=s=%s:r=%s:d=%d" % (size, rate, seconds)]
    if sound:
        hz, vol, sr, ch = sound
        cmd += ["-f", "lavfi", "-i", "sine=f=%d:r=%d:d=%d" % (hz, sr, seconds),
                "-filter:a", "volume=%g" % vol, "-ac", str(ch), "-c:a", "aac"]
    if codec == "libx265":
        cmd += ["-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error",
                "-tag:v", "hvc1"]
    else:
        cmd += ["-c:v", "libx264", "-preset", "veryfast"]
    cmd += ["-pix_fmt", "yuv420p", str(tmp)]
    run_quiet(cmd)
    if portrait:
        # ffmpeg 5.1 writes a phone's matrix (rotation -90) for rotate=270.
        run_quiet(["ffmpeg", "-v", "error", "-y", "-i", str(tmp), "-c", "copy",
                   "-metadata:s:v", "rotate=270", str(out)])
        tmp.unlink()
    else:
        tmp.rename(out)
    return out


def make_kind(cache, kind):
    name, size, rate, seconds, filters, encode = kind
    out = cache / name
    if not out.exists():
        tmp = cache / ("tmp-" + name)
        cmd = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi",
               "-i", "testsrc2=s=%s:r=%s:d=%d" % (size, rate, seconds), "-f", "lavfi",
               "-i", "sine=f=440:r=48000:d=%d" % seconds, "-c:a", "aac"]
        if filters:
            cmd += ["-vf", filters]
        run_quiet(cmd + encode + [str(tmp)])
        tmp.rename(out)
    return out


def kinds_job(args, cache):
    """The five kinds against their plain twins, alternating, `args.repeat` times."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        list(pool.map(lambda k: make_kind(cache, k), [k for pair in KINDS for k in pair]))
    recap = args.build / "bin" / "recap"
    folders = {}
    try:
        for which in (0, 1):
            folder = pathlib.Path(tempfile.mkdtemp(prefix="recap-bench-kinds-"))
            folders[which] = folder
            (folder / "Videos").mkdir()
            names = [pair[which][0] for pair in KINDS]
            for n in names:
                os.symlink(cache / n, folder / "Videos" / n)
            fonts = folder / "Fonts"
            fonts.mkdir()
            for f in ("LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"):
                shutil.copy("/usr/share/fonts/truetype/liberation/" + f, fonts / f)
            run_quiet(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                       "color=black:s=1920x1080", "-frames:v", "1",
                       str(folder / "1920x1080-black.jpg")])
            (folder / "options.yaml").write_text("clip_selection_method: manual\n")
            script = ("import openpyxl, sys\n"
                      "wb = openpyxl.Workbook(); ws = wb.active\n"
                      "ws.append(['FILENAME', 'START', 'END'])\n"
                      "for n in sys.argv[2:]: ws.append([n, 5, 20])\n"
                      "wb.save(sys.argv[1])\n")
            run_quiet(["/usr/bin/python3", "-c", script, str(folder / "video_data.xlsx")] + names)
        print("5 clips of 15 s: the kinds that need converting, then their plain twins, %d "
              "time(s)" % args.repeat, flush=True)
        runs = {0: [], 1: []}
        for _ in range(args.repeat):
            for which, label in ((0, "kinds"), (1, "twins")):
                (folders[which] / "recap.mp4").unlink(missing_ok=True)
                runs[which].append(timed([str(recap)], folders[which], "\n"))
                print("  %s   %7.1f s wall, peak %6.0f MB, %6.1f s cpu" % (label, *runs[which][-1]),
                      flush=True)
        wall = statistics.median(k[0] / t[0] for k, t in zip(runs[0], runs[1]))
        cpu = statistics.median(k[2] / t[2] for k, t in zip(runs[0], runs[1]))
        print("  the conversions add %.1f %% wall, %.1f %% cpu (median of %d pairs); load "
              "average %.1f" % (100 * (wall - 1), 100 * (cpu - 1), args.repeat,
                                 os.getloadavg()[0]), flush=True)
    finally:
        for folder in folders.values():
            if args.keep:
                print("  kept", folder)
            else:
                shutil.rmtree(folder, ignore_errors=True)


def make_sources(cache):
    cache.mkdir(parents=True, exist_ok=True)
    missing = [s for s in SOURCES if not (cache / s[0]).exists()]
    if missing:
        print("making %d source videos in %s (once)..." % (len(missing), cache), flush=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        list(pool.map(lambda s: make_source(cache, s), SOURCES))


def clip_rows(clips):
    """(file, start, end, caption lines) for each clip, cut from the sources in turn."""
    rows = []
    length = 15 if clips <= 10 else 3
    for k in range(clips):
        name, _, _, _, seconds, _, _ = SOURCES[k % len(SOURCES)]
        room = seconds - length - 1
        start = round(1 + ((k * 7.3) % room), 1)
        rows.append((name, start, round(start + length, 1),
                     ["Song %d" % (k + 1), "Artist %d" % (k + 1)]))
    return rows


def lay_out(folder, cache, clips, captions=True):
    videos = folder / "Videos"
    videos.mkdir(parents=True)
    for source in SOURCES:
        os.symlink(cache / source[0], videos / source[0])
    fonts = folder / "Fonts"
    fonts.mkdir()
    for f in ("LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"):
        shutil.copy("/usr/share/fonts/truetype/liberation/" + f, fonts / f)
    run_quiet(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=black:s=1920x1080",
               "-frames:v", "1", str(folder / "1920x1080-black.jpg")])
    (folder / "options.yaml").write_text("clip_selection_method: manual\n")
    rows = clip_rows(clips)
    if not captions:
        rows = [(r[0], r[1], r[2], []) for r in rows]
    script = ("import openpyxl, sys, json\n"
              "wb = openpyxl.Workbook(); ws = wb.active\n"
              "ws.append(['FILENAME', 'START', 'END', 'LINE 1', 'LINE 2', 'LINE 3'])\n"
              "for r in json.loads(sys.argv[1]): ws.append([r[0], r[1], r[2]] + r[3])\n"
              "wb.save(sys.argv[2])\n")
    import json
    run_quiet(["/usr/bin/python3", "-c", script,
               json.dumps([[r[0], r[1], r[2], r[3]] for r in rows]),
               str(folder / "video_data.xlsx")])
    total = sum(r[2] - r[1] for r in rows) - (len(rows) - 1)
    return total


def timed(cmd, cwd, stdin_text=None):
    """Wall seconds, peak resident memory (MB) and cpu seconds of one child process."""
    start = time.monotonic()
    p = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    if stdin_text is not None:
        p.stdin.write(stdin_text)
    p.stdin.close()
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    out, err = p.stdout.read(), p.stderr.read()
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("failed (%d): %s\n%s\n%s" % (p.returncode, " ".join(cmd), out[-2000:],
                                                err[-2000:]))
    return wall, usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime


def core_times():
    """(steal, total) jiffies summed over the cores this process may run on."""
    mine = os.sched_getaffinity(0)
    steal = total = 0
    with open("/proc/stat") as f:
        for line in f:
            name, *fields = line.split()
            if name.startswith("cpu") and name[3:].isdigit() and int(name[3:]) in mine:
                v = [int(x) for x in fields[:8]]
                steal += v[7]
                total += sum(v)
    return steal, total


def busy_line(before, run):
    """How busy the run kept the cores it had, with the share a shared host took of them."""
    steal, total = (a - b for a, b in zip(core_times(), before))
    stolen = steal / total if total else 0.0
    cores = len(os.sched_getaffinity(0))
    wall, _, cpu = run
    return ("  cores   %.1f of %d busy: wall / (cpu / cores) %.2f (target <= 1.1); the host "
            "took %.0f %% of their time, %.2f over the rest" %
            (cpu / wall, cores, wall / (cpu / cores), 100 * stolen,
             wall / (cpu / (cores * (1 - stolen)))))


def probe_rate(path):
    r = run_quiet(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                   "stream=avg_frame_rate:format=duration", "-of", "default=nw=1", str(path)])
    fields = dict(line.split("=", 1) for line in r.stdout.split())
    num, den = fields["avg_frame_rate"].split("/")
    return int(num), int(den), float(fields["duration"])


def probe_size(path):
    r = run_quiet(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                   "stream=width,height", "-of", "csv=p=0:s=x", str(path)])
    return r.stdout.strip()


def job(args, cache, clips):
    """Runs recap and floor (and for ten clips the same recap without captions, and its
    preview) in turn, `args.repeat` times; best wall time, highest peak, and the median of
    the pairs' ratios."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="recap-bench-"))
    try:
        total = lay_out(folder, cache, clips)
        bare = None
        if clips == 10:
            # The same recap without its captions, to see what the subtitles cost.
            bare = folder / "without-captions"
            lay_out(bare, cache, clips, captions=False)
        recap = args.build / "bin" / "recap"
        floor = args.build / "bin" / "bench_encode_floor"
        print("%d clips, %.1f s of recap: %s%s, then the encode floor%s, %d time(s)" %
              (clips, total, recap, ", its preview" if bare else "",
               ", then without captions" if bare else "", args.repeat), flush=True)
        runs, floors, bare_runs, previews = [], [], [], []
        for _ in range(args.repeat):
            (folder / "recap.mp4").unlink(missing_ok=True)
            before = core_times()
            runs.append(timed([str(recap)], folder, "\n"))
            busy = busy_line(before, runs[-1])
            num, den, duration = probe_rate(folder / "recap.mp4")
            print("  recap   %7.1f s wall, peak %6.0f MB, %6.1f s cpu (%.2f s at %d/%d fps "
                  "written)" % (*runs[-1], duration, num, den), flush=True)
            print(busy, flush=True)
            if bare:
                # Its preview right after it, so that both meet the same load.
                (folder / "recap.preview.mp4").unlink(missing_ok=True)
                previews.append(timed([str(recap), "--preview"], folder, "\n"))
                pnum, pden, pduration = probe_rate(folder / "recap.preview.mp4")
                print("  preview %7.1f s wall, peak %6.0f MB, %6.1f s cpu (%.2f s at %d/%d fps, "
                      "%s)" % (*previews[-1], pduration, pnum, pden,
                               probe_size(folder / "recap.preview.mp4")), flush=True)
            floors.append(timed([str(floor), str(folder / "floor.mp4"), "%.6f" % total,
                                 str(num), str(den)], folder))
            print("  floor   %7.1f s wall, peak %6.0f MB, %6.1f s cpu" % floors[-1], flush=True)
            if bare:
                (bare / "recap.mp4").unlink(missing_ok=True)
                bare_runs.append(timed([str(recap)], bare, "\n"))
                print("  without captions %7.1f s wall, peak %6.0f MB, %6.1f s cpu" %
                      bare_runs[-1], flush=True)
        if bare:
            # Pair by pair, so that a slow spell of the machine falls on both of a pair.
            wall_ratio = statistics.median(r[0] / b[0] for r, b in zip(runs, bare_runs))
            cpu_ratio = statistics.median(r[2] / b[2] for r, b in zip(runs, bare_runs))
            print("  the subtitles add %.1f %% wall, %.1f %% cpu (median of %d pairs; "
                  "target <= 5 %%)" % (100 * (wall_ratio - 1), 100 * (cpu_ratio - 1),
                                       len(runs)), flush=True)
            speed_wall = statistics.median(r[0] / p[0] for r, p in zip(runs, previews))
            speed_cpu = statistics.median(r[2] / p[2] for r, p in zip(runs, previews))
            print("  the preview is %.1f x faster in wall time, %.1f x in cpu (median of %d "
                  "pairs; target >= 5)" % (speed_wall, speed_cpu, len(runs)), flush=True)
        wall, peak = min(r[0] for r in runs), max(r[1] for r in runs)
        fwall, fpeak = min(r[0] for r in floors), max(r[1] for r in floors)
        print("  best    recap %.1f s, floor %.1f s; peaks %.0f / %.0f MB; load average %.1f" %
              (wall, fwall, peak, fpeak, os.getloadavg()[0]))
        print("  ratios  time %.2f (target <= 1.2), memory %.2f (target <= 1.5)" %
              (wall / fwall, peak / fpeak), flush=True)
        return wall, peak, fwall, fpeak
    finally:
        if args.keep:
            print("  kept", folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)


def packets(path):
    """(pts, key) of each picture packet, in presentation order."""
    r = run_quiet(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                   "packet=pts,flags", "-of", "csv=p=0", str(path)])
    out = []
    for line in r.stdout.split():
        pts, flags = line.split(",", 1)
        out.append((int(pts), "K" in flags))
    return sorted(out)


def frame_mse(path, reference):
    """The mean squared error of each frame of `path` against the same frame of
    `reference` (all planes), frame by frame in order whatever their time stamps."""
    stats = pathlib.Path(tempfile.mktemp(prefix="recap-psnr-", suffix=".log"))
    try:
        # Both read by the graph itself, which takes from each only what the comparison needs
        # (two inputs of the command would be read as their time stamps say, and one of them
        # buffered without bound).
        run_quiet(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                   "movie=%s,settb=1/1000,setpts=N*100[a];movie=%s,settb=1/1000,setpts=N*100[b];"
                   "[a][b]psnr=stats_file=%s[out0]" % (path, reference, stats), "-f", "null",
                   "-"])
        mse = []
        for line in stats.read_text().splitlines():
            fields = dict(f.split(":", 1) for f in line.split() if ":" in f)
            mse.append(float(fields["mse_avg"]))
        return mse
    finally:
        stats.unlink(missing_ok=True)


def psnr(mse):
    import math
    m = statistics.fmean(mse)
    return float("inf") if m == 0 else 10 * math.log10(255 * 255 / m)


def quality_job(args, cache):
    """The ten-clip recap in parts against the same in one part, each against the lossless
    render; MP4 and WebM."""
    tool = args.build / "bin" / "bench_render_variant"
    folder = pathlib.Path(tempfile.mkdtemp(prefix="recap-bench-quality-"))
    parts = ["--segments", str(args.segments)] if args.segments else []
    try:
        total = lay_out(folder, cache, 10)
        print("10 clips, %.1f s of recap: lossless, in one part, in %s parts" %
              (total, args.segments or "the machine's number of"), flush=True)
        reference = folder / "lossless.mkv"
        start = time.monotonic()
        # Lossless in parts is the same pictures as in one (the tests check it), and quicker.
        run_quiet([str(tool), str(reference), "--lossless", "--preset", "ultrafast"], cwd=folder)
        print("  lossless reference made in %.0f s (%.0f MB)" %
              (time.monotonic() - start, reference.stat().st_size / 1e6), flush=True)
        num, den, _ = probe_rate(reference)
        window = round(0.5 * num / den)
        for ext in (".mp4", ".webm"):
            renders = {}
            for label, extra in (("one part", ["--segments", "1"]), ("parts", parts)):
                out = folder / (label.replace(" ", "-") + ext)
                start = time.monotonic()
                run_quiet([str(tool), str(out)] + extra, cwd=folder)
                seconds = time.monotonic() - start
                errors = subprocess.run(["ffmpeg", "-v", "error", "-i", str(out), "-f", "null",
                                         "-"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True).stderr
                pk = packets(out)
                renders[label] = (out, pk, frame_mse(out, reference))
                rnum, rden, duration = probe_rate(out)
                print("  %-5s %-8s %6.0f s, %7.2f MB, %d frames, %.3f s at %d/%d fps, "
                      "%d key frames, decode errors: %s" %
                      (ext, label, seconds, out.stat().st_size / 1e6, len(pk), duration, rnum,
                       rden, sum(k for _, k in pk), repr(errors.strip()) if errors else "none"),
                      flush=True)
            one_keys = {i for i, (_, k) in enumerate(renders["one part"][1]) if k}
            joints = [i for i, (_, k) in enumerate(renders["parts"][1]) if k and i not in one_keys]
            near = sorted({f for j in joints for f in range(j - window, j + window)
                           if 0 <= f < len(renders["parts"][2])})
            one, many = renders["one part"][2], renders["parts"][2]
            size = renders["parts"][0].stat().st_size / renders["one part"][0].stat().st_size
            print("  %-5s joints at frames %s" % (ext, joints))
            print("  %-5s PSNR against lossless: one part %.3f dB, parts %.3f dB (%+.3f); "
                  "around the joints %.3f / %.3f dB (%+.3f); size %+.2f %% (targets: within "
                  "0.1 dB, size <= +2 %%)" %
                  (ext, psnr(one), psnr(many), psnr(many) - psnr(one),
                   psnr([one[f] for f in near]) if near else float("nan"),
                   psnr([many[f] for f in near]) if near else float("nan"),
                   (psnr([many[f] for f in near]) - psnr([one[f] for f in near]))
                   if near else float("nan"), 100 * (size - 1)), flush=True)
    finally:
        if args.keep:
            print("  kept", folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--clips", type=int, choices=(10, 100), default=10)
    ap.add_argument("--build", type=pathlib.Path, default=ROOT / "build")
    ap.add_argument("--cache", type=pathlib.Path,
                    default=pathlib.Path(os.environ.get("XDG_CACHE_HOME",
                                                        pathlib.Path.home() / ".cache"))
                    / "recap-bench-render")
    ap.add_argument("--kinds", action="store_true",
                    help="time the kinds of source that need converting against plain twins")
    ap.add_argument("--keep", action="store_true", help="keep the project folders")
    ap.add_argument("--quality", action="store_true",
                    help="compare the recap in parts with the recap in one part")
    ap.add_argument("--segments", type=int, default=0,
                    help="parts each recap is drawn in (default: the machine's choice)")
    ap.add_argument("--repeat", type=int, default=3,
                    help="runs of each, alternating; the best time counts (default 3)")
    args = ap.parse_args()
    args.build = args.build.resolve()
    if args.segments:
        os.environ["RECAP_SEGMENTS"] = str(args.segments)
    for tool in ("recap", "bench_encode_floor") + (("bench_render_variant",) if args.quality
                                                   else ()):
        if not (args.build / "bin" / tool).exists():
            sys.exit("no %s in %s/bin: build first (cmake --build %s)" % (tool, args.build,
                                                                           args.build))
    if args.quality:
        make_sources(args.cache)
        quality_job(args, args.cache)
        return
    if args.kinds:
        args.cache.mkdir(parents=True, exist_ok=True)
        kinds_job(args, args.cache)
        return
    make_sources(args.cache)
    ten = job(args, args.cache, 10)
    if args.clips == 100:
        hundred = job(args, args.cache, 100)
        print("peak memory 100 vs 10 clips: %.0f / %.0f MB = %.2f (target <= 1.3)" %
              (hundred[1], ten[1], hundred[1] / ten[1]))


if __name__ == "__main__":
    main()
