#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the benchmark inputs from text found on this machine.

  mkinputs.py corpus FILE MB [tabs]
                               ordinary text: printable ASCII lines under 134 characters;
                               with "tabs", the tabs of the text are kept (about one
                               line in five holds one) instead of expanded
  mkinputs.py blanks FILE SOURCE
                               SOURCE with every tab made a blank
  mkinputs.py repeat FILE SOURCE COUNT
                               SOURCE written COUNT times
  mkinputs.py badbytes FILE MB lines full of control bytes and bytes above 127
  mkinputs.py records FILE N CORPUS [numeric]
                               N lines drawn from the corpus, without "&" or "~";
                               with "numeric", each starts with a 16-bit integer

The output depends only on the files found and the arguments (fixed seeds), so
the same machine always builds the same inputs.
"""
import gzip
import os
import random
import sys

WIDTH = 100          # longest line written, newline not counted
BASE_LIMIT = 96 << 20  # text gathered before the base is repeated


def text_files():
    for top in ("/usr/share/doc", "/usr/share/man/man1", "/usr/share/man/man3",
                "/usr/share/man/man5", "/usr/share/man/man7", "/usr/share/man/man8",
                "/usr/share/common-licenses", "/usr/share/dict"):
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for name in sorted(filenames):
                yield os.path.join(dirpath, name)


def read_text(path):
    try:
        if path.endswith(".gz"):
            with gzip.open(path, "rb") as f:
                return f.read()
        if path.endswith((".bz2", ".xz", ".zst", ".png", ".jpg", ".gif", ".pdf")):
            return b""
        with open(path, "rb") as f:
            return f.read()
    except (OSError, EOFError, gzip.BadGzipFile):
        return b""


def wrap(line):
    """Splits a line at blanks so that no piece is longer than WIDTH."""
    while len(line) > WIDTH:
        cut = line.rfind(b" ", 0, WIDTH + 1)
        if cut <= 0:
            cut = WIDTH
        yield line[:cut].rstrip(b" ")
        line = line[cut:].lstrip(b" ")
    yield line


def clean_lines(data, keep_tabs):
    """Printable ASCII lines only, tabs kept or expanded, other text dropped."""
    if b"\0" in data[:4096]:
        return
    for raw in data.split(b"\n"):
        line = raw.rstrip(b"\r")
        if not keep_tabs:
            line = line.expandtabs(8)
        line = line.rstrip(b" ")
        if any((c < 32 and c != 9) or c > 126 for c in line):
            continue
        for piece in wrap(line):
            # a leading "&" would join the line to the one before it
            yield b"+" + piece[1:] if piece.startswith(b"&") else piece


def base_text(keep_tabs):
    out, size = [], 0
    for path in text_files():
        for line in clean_lines(read_text(path), keep_tabs):
            out.append(line)
            size += len(line) + 1
        if size >= BASE_LIMIT:
            break
    return b"\n".join(out) + b"\n"


def corpus(path, mb, keep_tabs):
    base = base_text(keep_tabs)
    want = mb << 20
    with open(path, "wb") as f:
        written = 0
        while written < want:
            # the last copy ends at the first line end past the size asked for
            end = base.find(b"\n", want - written) + 1 or len(base)
            f.write(base[:end])
            written += end


def copies(path, source, count, table=None):
    with open(path, "wb") as out:
        for _ in range(count):
            with open(source, "rb") as f:
                while block := f.read(64 << 20):
                    out.write(block.translate(table) if table else block)


def badbytes(path, mb):
    rng = random.Random(8)
    # every byte but NUL (the peers would call the file binary), CR (dropped
    # by the text stream), Ctrl-Z (ends it) and newline (ends the line)
    alphabet = bytes(b for b in range(1, 256) if b not in (0x0A, 0x0D, 0x1A))
    line_lengths = [40, 80, 120, 133, 200, 600]
    want = mb << 20
    with open(path, "wb") as f:
        written = 0
        while written < want:
            chunk = bytearray()
            for _ in range(4096):
                n = rng.choice(line_lengths)
                chunk += bytes(rng.choices(alphabet, k=n)) + b"\n"
            f.write(chunk)
            written += len(chunk)


def records(path, count, corpus_path, numeric):
    rng = random.Random(3)
    with open(corpus_path, "rb") as f:
        head = f.read(16 << 20)
    lines = [l for l in head.split(b"\n")[:-1]
             if l and b"&" not in l and b"~" not in l]
    picked = rng.sample(lines, count * 9 // 10)
    picked += rng.choices(picked, k=count - len(picked))  # duplicates for -u
    rng.shuffle(picked)
    with open(path, "wb") as f:
        for line in picked:
            if numeric:
                line = b"%d %s" % (rng.randint(-32768, 32767), line[:WIDTH - 7])
            f.write(line + b"\n")


def main(argv):
    kind = argv[1]
    if kind == "corpus":
        corpus(argv[2], int(argv[3]), len(argv) > 4 and argv[4] == "tabs")
    elif kind == "blanks":
        copies(argv[2], argv[3], 1, bytes.maketrans(b"\t", b" "))
    elif kind == "repeat":
        copies(argv[2], argv[3], int(argv[4]))
    elif kind == "badbytes":
        badbytes(argv[2], int(argv[3]))
    elif kind == "records":
        records(argv[2], int(argv[3]), argv[4], len(argv) > 5 and argv[5] == "numeric")
    else:
        sys.exit("mkinputs.py: unknown input kind " + kind)


if __name__ == "__main__":
    main(sys.argv)
