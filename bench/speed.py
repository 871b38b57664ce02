#!/usr/bin/env python3
"""Measures speed, scaling and memory on a clip, with one I picture and BBP groups at QPs 25, 27 and 29.

Every round runs all that is compared back to back, so a change in the machine's load hits both sides of
a ratio, and each figure is the median over the rounds. Reading the file counts for neither encoder.
The scaling and memory rows code 200 pictures, or all of a longer clip: a shorter one is played forwards,
then backwards and so on. The goals for scaling, memory and picture size are meant for a 1920x1080 clip and
8 processors.
"""

import resource
import sys
from statistics import median

from common import LONGEST_PATTERN, Clip, argument_parser, positive, print_table, run, yardstick_options

THREADS = 8
SCALING_PICTURES = 200  # enough to hide the filling and draining of the pipeline
ROWS = ["fast", "thorough", "scaling", "size"]


def cpu_seconds_of(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    run(*command)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime


def yardstick_speed(clip):
    """Pictures per CPU second."""
    discard = ["-threads", 1, "-f", "null", "-"]
    reading = cpu_seconds_of([*clip.ffmpeg(), *discard])
    return clip.pictures / (cpu_seconds_of([*clip.ffmpeg(), *yardstick_options(27), *discard]) - reading)


class Encoder:
    def __init__(self, build, clip):
        self.program = build / "qxhevc-timed-encode"
        self.clip = clip
        self.hashes = {}

    def measure(self, **options):
        """The figures that the program prints, by name."""
        options = {"quality": 0, "threads": 1, "pictures": self.clip.pictures, **options}
        words = [f"--{name}={value}" for name, value in options.items()]
        figures = dict(field.split("=") for field in run(self.program, self.clip.path, *words).split())
        stream_hash = figures.pop("hash")
        if self.hashes.setdefault(" ".join(words), stream_hash) != stream_hash:
            sys.exit(f"two runs with {' '.join(words)} gave different streams")
        return {name: float(value) for name, value in figures.items()}

    def speed(self, **options):
        """Pictures per CPU second."""
        figures = self.measure(**options)
        return figures["pictures"] / figures["cpu_seconds"]


def measure_round(encoder, clip, rows):
    """Yields each row's name, our figure, the figure it is held against, and the bound on their ratio."""
    if "fast" in rows or "size" in rows:
        fast = encoder.speed()
    if "fast" in rows or "thorough" in rows:
        yardstick = yardstick_speed(clip)
    if "fast" in rows:
        yield "quality 0, one thread, against the yardstick: pictures/CPU s", fast, yardstick, ">=", 1.5
    if "thorough" in rows:
        thorough = encoder.speed(quality=6)
        yield "quality 6, one thread, against the yardstick: pictures/CPU s", thorough, yardstick, ">=", 0.5
    if "size" in rows:
        nanoseconds = 1e9 / (clip.width * clip.height)
        tiled = nanoseconds / (4 * encoder.speed(tiles=2))
        yield "tiled 2x2, against the clip itself: CPU ns/sample", tiled, nanoseconds / fast, "<=", 1.15
    if "scaling" in rows:
        pictures = max(clip.pictures, SCALING_PICTURES)
        threaded = encoder.measure(threads=THREADS, pictures=pictures)
        apart = encoder.measure(encoders=THREADS, pictures=pictures)
        name = f"quality 0, {THREADS} threads, against {THREADS} encoders: pictures/s"
        yield name, threaded["pictures_per_second"], apart["pictures_per_second"], ">=", 0.85
        name = f"peak memory, {THREADS} threads, against the estimate for 1080p: MB"
        yield name, threaded["peak_mb"], 669, "<=", 1


def summarise(rounds):
    """One line of the table from the same row of every round."""
    names, ours, others, relations, bounds = zip(*rounds)
    ratios = [own / other for own, other in zip(ours, others)]
    ratio = median(ratios)
    reached = ratio >= bounds[0] if relations[0] == ">=" else ratio <= bounds[0]
    return [
        names[0],
        f"{median(ours):.1f}",
        f"{median(others):.1f}",
        f"{ratio:.2f} ({min(ratios):.2f} to {max(ratios):.2f})",
        f"{relations[0]} {bounds[0]}" + ("" if reached else " MISSED"),
    ]


def main():
    parser = argument_parser(__doc__)
    parser.add_argument("--rounds", type=positive, default=3, help="default: %(default)s")
    parser.add_argument("--rows", nargs="+", choices=ROWS, default=ROWS, help="default: all")
    arguments = parser.parse_args()

    clip = Clip(arguments.clip, min(arguments.pictures or LONGEST_PATTERN, LONGEST_PATTERN))
    encoder = Encoder(arguments.build, clip)
    print(f"{clip}\n", flush=True)
    rounds = [list(measure_round(encoder, clip, arguments.rows)) for _ in range(arguments.rounds)]
    print_table(["", "ours", "other", "ratio", "goal"], [summarise(row) for row in zip(*rounds)])
    print()
    print_table(["stream", "hash"], encoder.hashes.items())


if __name__ == "__main__":
    main()
