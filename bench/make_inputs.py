"""Writes the benchmark's score sheets into the folders given: the sample, the largest sheet
that converts completely, and a 1 GB sheet without a line end."""
import pathlib
import sys

LONGEST = 32767


def padded(prefix: str, suffix: str, length: int) -> str:
    return prefix + "x" * (length - len(prefix) - len(suffix)) + suffix


def worst_case() -> bytes:
    # Every line as long as its layout can colour it without passing 32767 bytes.
    lines = [padded("", "", LONGEST)] * 3
    lines.append(padded("", "", LONGEST - 5))  # the banner adds its 5-byte prefix
    lines += [padded("", "", LONGEST)] * 11
    lines.append(padded("Dragon slayer: ", " with 412 dragons", LONGEST - 25))
    lines.append(padded("Greatest haul: ", " with 9 plunder", LONGEST - 25))
    lines.append(padded("", "", LONGEST))
    lines.append(padded("Next season starts:", " soon", LONGEST - 10))
    lines.append(padded("Champions crowned so far: 0", "", LONGEST))
    return b"".join(line.encode() + b"\r\n" for line in lines)


def main() -> None:
    sample, worst, huge, example = (pathlib.Path(p) for p in sys.argv[1:5])
    (sample / "score.txt").write_bytes(example.read_bytes())
    (worst / "score.txt").write_bytes(worst_case())
    with open(huge / "score.txt", "wb") as out:
        chunk = b"x" * (1 << 20)
        for _ in range(1024):
            out.write(chunk)


main()
