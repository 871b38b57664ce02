#!/usr/bin/env python3
"""Measures bit rate and luma PSNR at QP 22, 27, 32 and 37, and the BD-rate against the H.264 yardstick.

The encoder runs at quality 6 with hierarchical B pictures and SAO, one I picture, BBBP groups and the QPs
N-2, N and N+2. The PSNR is the mean over the pictures that ffmpeg decodes from each stream.

Beware of a clip that was decoded from H.264 at a low rate: the yardstick finds that stream's blocks and
transforms again, and does far better than it would on camera footage. To take that away, move the
picture off the block grid, such as with ffmpeg's -vf crop=iw-16:ih-16:6:6.

With --anchor, a second build of this encoder takes the yardstick's place, with the same settings; with
--option, both builds get one more option of qxhevc-encode, such as --option=--ctu=16.
"""

import math
import sys
from pathlib import Path
from statistics import mean
from tempfile import TemporaryDirectory

import common
from common import FFMPEG, LONGEST_PATTERN, run

QPS = [22, 27, 32, 37]
LOSSLESS_PSNR = 100


def encode(build, source, qp, stream, extra_options):
    pattern = ("I" + "BBBP" * LONGEST_PATTERN)[:LONGEST_PATTERN]
    options = ["--quality=6", "--hierarchical-b", "--sao", "--threads=1", f"--gop={pattern}", *extra_options]
    run(build / "qxhevc-encode", source, stream, *options, f"--qp={qp - 2},{qp},{qp + 2}")


def encode_with_yardstick(clip, qp, stream):
    without_sei = ["-bsf:v", "filter_units=remove_types=6"]  # the text in which it names its settings
    run(*clip.ffmpeg(), *common.yardstick_options(qp), "-threads", 1, *without_sei, stream)


def luma_psnr(clip, source, stream):
    by_number = "extractplanes=y,settb=1,setpts=N"  # a bare stream need not have the source's timing
    graph = f"[0]{by_number}[a];[1]{by_number}[b];[a][b]psnr=shortest=1,metadata=print:file=-"
    report = run(*FFMPEG, "-xerror", "-i", stream, "-i", source, "-lavfi", graph, "-f", "null", "-")
    values = [float(line.split("=")[1]) for line in report.split() if line.startswith("lavfi.psnr.psnr.y=")]
    if len(values) != clip.pictures:
        sys.exit(f"{stream.name} decodes to {len(values)} pictures, not {clip.pictures}")
    return mean(min(value, LOSSLESS_PSNR) for value in values)


def log_rate_at(curve, psnr):
    """On the cubic through a curve's four (bit rate, PSNR) points."""
    return sum(
        math.log(rate) * math.prod((psnr - other) / (own - other) for _, other in curve if other != own)
        for rate, own in curve
    )


def bd_rate(curve, anchor):
    """Bjontegaard's mean change of bit rate, over the PSNRs that both curves cover."""
    psnrs = [{psnr for _, psnr in points} for points in (curve, anchor)]
    low, high = max(map(min, psnrs)), min(map(max, psnrs))
    if low >= high or any(len(distinct) < len(QPS) for distinct in psnrs):
        sys.exit("there is no BD-rate: a curve is flat, or the two share no range of PSNR")
    gaps = [log_rate_at(curve, psnr) - log_rate_at(anchor, psnr) for psnr in (low, (low + high) / 2, high)]
    return math.expm1((gaps[0] + 4 * gaps[1] + gaps[2]) / 6)  # Simpson's rule is exact for a cubic


def main():
    parser = common.argument_parser(__doc__)
    parser.add_argument("--anchor", type=Path, help="a build to measure against in place of the yardstick")
    parser.add_argument("--option", action="append", default=[], help="for qxhevc-encode in both builds")
    arguments = parser.parse_args()
    anchor = "anchor" if arguments.anchor else "yardstick"
    clip = common.Clip(arguments.clip, min(arguments.pictures or LONGEST_PATTERN, LONGEST_PATTERN))
    print(f"{clip}\n", flush=True)

    with TemporaryDirectory() as name:
        folder = Path(name)
        source = clip.file(folder)

        def measure(qp):
            other = f"{qp}.anchor.hevc" if arguments.anchor else f"{qp}.h264"
            streams = [folder / f"{qp}.hevc", folder / other]
            encode(arguments.build, source, qp, streams[0], arguments.option)
            if arguments.anchor:
                encode(arguments.anchor, source, qp, streams[1], arguments.option)
            else:
                encode_with_yardstick(clip, qp, streams[1])
            return [(clip.bit_rate(path.stat().st_size), luma_psnr(clip, source, path)) for path in streams]

        ours, others = zip(*common.map_on_all_processors(measure, QPS))

    def cells(rate, psnr):
        return f"{rate / 1000:.1f}", f"{psnr:.3f}"

    common.print_table(
        ["QP", "kbit/s", "luma PSNR", f"{anchor} kbit/s", f"{anchor} PSNR"],
        [[qp, *cells(*own), *cells(*other)] for qp, own, other in zip(QPS, ours, others)],
    )
    goal = "" if arguments.anchor else " (goal: -15% or lower)"
    print(f"\nBD-rate against the {anchor}: {bd_rate(ours, others):+.2%}{goal}")


if __name__ == "__main__":
    main()
