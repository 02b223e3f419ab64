"""Writes the benchmark's score sheets into the subfolders of the folder given, from the examples
folder: the sample, with an old bulletin beside it (old.ans, put in place as score.ans before
every run); the sample again with an old bulletin that has a second name (a hard link, which
--keep-old writes in place; prepare.sh puts both back before every run); three sheets vortalix
refuses, each with the old bulletin (none at all, the sample
with line 17 lacking a lower-case "p" behind its "w", and the sample's first 19 lines, whose
line 19 holds a colon); the largest sheet that converts completely; and a 1 GB sheet without a
line end.

    python3 bench/make_inputs.py WORK_FOLDER EXAMPLES_FOLDER"""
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


def without_p_behind_w(line: bytes) -> bytes:
    w = line.index(b"w")
    return line[:w] + line[w:].replace(b"p", b"P")


def main() -> None:
    work, examples = (pathlib.Path(p) for p in sys.argv[1:3])
    sample = (examples / "score.txt").read_bytes()
    old = (examples / "score.ans").read_bytes()
    lines = sample.split(b"\r\n")
    sheets = {
        "sample": sample,
        "line17": b"\r\n".join(lines[:16] + [without_p_behind_w(lines[16])] + lines[17:]),
        "short": b"".join(line + b"\r\n" for line in lines[:19]),
    }
    for name in ("sample", "missing", "line17", "short"):
        (work / name).mkdir(parents=True, exist_ok=True)
        (work / name / "old.ans").write_bytes(old)
        if name in sheets:
            (work / name / "score.txt").write_bytes(sheets[name])
    (work / "linked").mkdir(parents=True, exist_ok=True)
    (work / "linked" / "score.txt").write_bytes(sample)
    (work / "linked" / "old.ans").write_bytes(old)
    (work / "linked" / "prepare.sh").write_text(
        "rm -f score.ans other.ans && cp old.ans score.ans && ln score.ans other.ans\n")
    for name in ("worst", "huge"):
        (work / name).mkdir(parents=True, exist_ok=True)
    (work / "worst" / "score.txt").write_bytes(worst_case())
    with open(work / "huge" / "score.txt", "wb") as out:
        chunk = b"x" * (1 << 20)
        for _ in range(1024):
            out.write(chunk)


main()
