"""What the evaluation scripts share: flenn on one photo, the checker's whole-picture score, the
camera-like versions of photos and the anchor (the photo's pixels re-encoded with cjpeg)."""

import os
import re
import subprocess
import sys

from jpegfile import metadata_bytes

CAMERA_LIKE = ["-quality", "95", "-sample", "2x1"]


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, **kwargs)


def score(checker, reference, candidate):
    return float(run([checker, reference, candidate], text=True).stdout.split()[0])


def lowest_passing(score_at, floor, first=90):
    """The lowest quality from 1 to 100 whose score reaches the floor, scores rising with the
    quality (100 is taken to pass): probes aimed by interpolation between the nearest failing and
    passing qualities, halving the bracket instead when two probes in a row land on one side."""
    low, high = 0, 100  # low fails (nothing below quality 1), high passes
    low_score = high_score = None
    quality, sides = first, []
    while high - low > 1:
        score = score_at(quality)
        if score >= floor:
            high, high_score = quality, score
        else:
            low, low_score = quality, score
        sides.append(score >= floor)
        reach = 4 << len(sides)  # while only one side is known, ever longer strides
        if low_score is None:
            quality = high - reach
        elif high_score is None:
            quality = low + reach
        elif len(sides) >= 2 and sides[-1] == sides[-2]:
            quality = (low + high) // 2
        else:
            quality = round(low + (floor - low_score) / (high_score - low_score) * (high - low))
        quality = min(max(quality, low + 1), high - 1)
    return high


def anchor(checker, photo, floor, scratch, sample=None):
    """(quality, bytes, score) of the smallest `cjpeg -optimize` re-encode of the photo's pixels
    that reaches the floor, with the photo's metadata segments counted in its bytes. `sample` is
    cjpeg's -sample argument; none keeps cjpeg's default (4:2:0)."""
    pixels = os.path.join(scratch, "anchor.pnm")
    run(["djpeg", "-outfile", pixels, photo])
    encoded = os.path.join(scratch, "anchor.jpg")
    options = ["-sample", sample] if sample else []
    found = {}

    def at(quality):
        if quality not in found:
            run(["cjpeg", "-optimize", "-quality", str(quality), *options, "-outfile", encoded, pixels])
            found[quality] = (os.path.getsize(encoded), score(checker, photo, encoded))
        return found[quality]

    high = lowest_passing(lambda quality: at(quality)[1], floor)
    size, reached = at(high)
    return high, size + metadata_bytes(photo), reached


def flenn(bin_dir, preset, photo, scratch, options=()):
    """Runs flenn with one worker on one photo: a dict of the outcome, the bytes after, the checker
    runs (counted from the diagnostic lines), CPU seconds of flenn and its checker children, peak
    memory in MB, and the output's path."""
    out = os.path.join(scratch, "out")
    env = dict(os.environ, FLENN_DEBUG="1")
    timed = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", os.path.join(bin_dir, "flenn"), "--jobs", "1",
                            "--preset", preset, *options, "-o", out, photo], capture_output=True, text=True, env=env)
    if timed.returncode != 0:
        sys.exit(f"flenn failed on {photo}: {timed.stdout}{timed.stderr}")
    user, system, peak = timed.stderr.strip().splitlines()[-1].split()
    lines = timed.stdout.splitlines()
    checks = sum(1 for line in lines if line.startswith("  checker "))
    result = next(line for line in lines if not line.startswith("  "))
    output = os.path.join(out, os.path.basename(photo))
    return dict(outcome=result.split("   ")[3], after=os.path.getsize(output), checks=checks,
                cpu=float(user) + float(system), peak=int(peak) / 1024, output=output)


def camera_like(folder, made):
    """Saves every JPEG of the folder again as a camera would, into `made`; returns `made`."""
    os.makedirs(made, exist_ok=True)
    for name in sorted(os.listdir(folder)):
        if name.lower().endswith((".jpg", ".jpeg")):
            pixels = os.path.join(made, "pixels.pnm")
            run(["djpeg", "-outfile", pixels, os.path.join(folder, name)])
            run(["cjpeg", *CAMERA_LIKE, "-outfile", os.path.join(made, name), pixels])
            os.remove(pixels)
    return made
