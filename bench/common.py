"""What the benchmark scripts share: their arguments, running programs, the yardstick and tables."""

import argparse
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from fractions import Fraction
from pathlib import Path

LONGEST_PATTERN = 399  # letters in a GOP pattern, and so pictures in a stream with one I picture

FFMPEG = ["ffmpeg", "-nostdin", "-v", "error", "-y"]


def argument_parser(description):
    parser = argparse.ArgumentParser(
        description=description, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("clip", type=Path, help="8-bit 4:2:0 Y4M file")
    parser.add_argument(
        "--build",
        type=Path,
        default=Path(__file__).resolve().parent.parent / "build",
        help="a release build without the tests, as scripts/encode.sh makes it (default: %(default)s)",
    )
    parser.add_argument("--pictures", type=positive, help="use no more than this many of the clip's pictures")
    return parser


def positive(text):
    if int(text) < 1:
        raise ValueError(text)
    return int(text)


def run(*command):
    """Returns the standard output of a program; its failure ends the script."""
    words = [str(word) for word in command]
    try:
        result = subprocess.run(words, capture_output=True, text=True, check=False)
    except OSError as error:
        sys.exit(f"cannot run {words[0]}: {error.strerror}")
    if result.returncode != 0:
        sys.exit(f"{shlex.join(words)} failed with status {result.returncode}:\n{result.stderr}")
    return result.stdout


def map_on_all_processors(function, items):
    with ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        return list(pool.map(function, items))


def probe(path, entries, *options):
    """One list of values for each stream or packet."""
    lines = run("ffprobe", "-v", "error", *options, "-show_entries", entries, "-of", "csv=p=0", path)
    return [line.split(",") for line in lines.split()]


class Clip:
    def __init__(self, path, most_pictures=None):
        fields = probe(path, "stream=width,height,r_frame_rate,nb_read_packets", "-count_packets")[0]
        self.path = path
        self.width, self.height = int(fields[0]), int(fields[1])
        self.frame_rate = float(Fraction(fields[2]))
        self.pictures_in_file = int(fields[3])
        self.pictures = min(self.pictures_in_file, most_pictures or sys.maxsize)

    def __str__(self):
        return (
            f"{self.path.name}: {self.width}x{self.height}, "
            f"{self.pictures} pictures at {self.frame_rate:.4g} per second"
        )

    def bit_rate(self, stream_bytes):
        return 8 * stream_bytes * self.frame_rate / self.pictures

    def ffmpeg(self):
        """The start of a command that reads the pictures."""
        return [*FFMPEG, "-i", self.path, "-frames:v", self.pictures]

    def file(self, folder):
        """A file of just the pictures in use; if it has to be made, then in this folder."""
        if self.pictures == self.pictures_in_file:
            return self.path
        run(*self.ffmpeg(), folder / "cut.y4m")
        return folder / "cut.y4m"


def yardstick_options(qp):
    """For ffmpeg: the H.264 encoder that we measure ourselves against."""
    return ["-c:v", "libx264", "-preset", "medium", "-tune", "psnr", "-qp", qp]


def print_table(header, rows):
    """In Markdown, aligned so that it reads well on a terminal too."""
    lines = [[str(cell) for cell in line] for line in [header, *rows]]
    widths = [max(len(cell) for cell in column) for column in zip(*lines)]
    lines.insert(1, ["-" * width for width in widths])
    for line in lines:
        print("| " + " | ".join(cell.ljust(width) for cell, width in zip(line, widths)) + " |")
