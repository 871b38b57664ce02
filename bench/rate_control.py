#!/usr/bin/env python3
r"""Measures how well rate control keeps to its bit rate and its buffer.

The goals: a rate within 10% of the target, and a leaky bucket that never runs empty. The bucket is replayed
from the sizes of the delivered pictures. It holds one second at the maximum rate and starts 80% full; each
picture is taken out at once, and then one picture's time of bits flows in. A fill below 0 is a shortfall.

A hard case, with a cut every two seconds between flat and noisy scenes:

  ffmpeg -f lavfi -i "testsrc2=size=1280x720:rate=25,noise=alls=20:allf=t,
      drawbox=color=gray:thickness=fill:enable='lt(mod(n,100),50)'" -frames:v 300 -pix_fmt yuv420p cuts.y4m
"""

import itertools
from pathlib import Path
from tempfile import TemporaryDirectory
from typing import NamedTuple

import common

INITIAL_FILL = 0.8
TOLERANCE = 0.1
PATTERN_LENGTH = 48  # as the example encoder's own pattern


class Case(NamedTuple):
    bit_rate: int
    max_bit_rate: int
    threads: int
    b_pictures: bool


def cases(bit_rates):
    for bit_rate, threads, b_pictures in itertools.product(bit_rates, [1, 8], [True, False]):
        yield Case(bit_rate, bit_rate, threads, b_pictures)
    middle = bit_rates[len(bit_rates) // 2]
    yield Case(middle, 2 * middle, 8, True)


def picture_sizes(build, source, case, stream):
    """In bytes and in the order of delivery."""
    pattern = ("I" + ("BBP" if case.b_pictures else "P") * PATTERN_LENGTH)[:PATTERN_LENGTH]
    rates = [f"--bitrate={case.bit_rate}", f"--max-bitrate={case.max_bit_rate}"]
    others = [f"--threads={case.threads}", f"--gop={pattern}"]
    common.run(build / "qxhevc-encode", source, stream, *rates, *others)
    return [int(fields[0]) for fields in common.probe(stream, "packet=size")]


def bucket_fills(sizes, max_bit_rate, frame_rate):
    """The share of the bucket that is left after each picture is taken out."""
    fill = INITIAL_FILL
    for size in sizes:
        fill -= 8 * size / max_bit_rate
        yield fill
        fill = min(max(fill, 0) + 1 / frame_rate, 1)


def table_row(clip, case, sizes):
    rate = clip.bit_rate(sum(sizes))
    error = rate / case.bit_rate - 1
    fills = list(bucket_fills(sizes, case.max_bit_rate, clip.frame_rate))
    shortfalls = sum(fill < 0 for fill in fills)
    return [
        case.bit_rate // 1000,
        case.max_bit_rate // 1000,
        case.threads,
        "yes" if case.b_pictures else "no",
        f"{rate / 1000:.0f}",
        f"{error:+.1%}" + (" MISSED" if abs(error) > TOLERANCE else ""),
        f"{min(fills):.0%}" + (f" EMPTY x{shortfalls}" if shortfalls else ""),
    ]


def main():
    parser = common.argument_parser(__doc__)
    parser.add_argument(
        "--kbps", nargs="+", type=common.positive, default=[500, 1500, 4000], help="default: %(default)s"
    )
    arguments = parser.parse_args()
    clip = common.Clip(arguments.clip, arguments.pictures)
    print(f"{clip}\n", flush=True)

    # One encode at a time: with several threads, the result depends on how they are scheduled.
    with TemporaryDirectory() as name:
        source = clip.file(Path(name))
        rows = [
            table_row(clip, case, picture_sizes(arguments.build, source, case, Path(name) / "stream.hevc"))
            for case in cases([1000 * kbps for kbps in arguments.kbps])
        ]
    header = ["kbit/s", "maximum", "threads", "B pictures", "achieved", "error", "lowest fill"]
    common.print_table(header, rows)


if __name__ == "__main__":
    main()
