"""Holds the scan floor to vortalix's work: runs both on random score sheets, each in a folder
of its own, and fails unless the floor's bulletin is byte for byte vortalix's whenever
vortalix completes, and the floor fails wherever vortalix fails. A floor that skipped work
would otherwise look cheaper than it can be.

    python3 bench/check_scan_floor.py VORTALIX SCAN_FLOOR WORK_FOLDER KEEP_FOLDER

The sheets come from a fixed seed, so every run checks the same ones. Prints one line per
failing sheet, which it keeps in KEEP_FOLDER, and "N passed, M failed" last."""
import os
import pathlib
import random
import subprocess
import sys

SEED = 20261216
RANDOM_SHEETS = 360
CR, LF, NUL, CTRL_Z = b"\r", b"\n", b"\0", b"\x1a"

# Bytes that may appear inside a line without ending it: TAB, ESC and high bytes among the text,
# a lone LF or LF CR (text by the rules), and NUL (dropped).
NOISE = [b"\t", b"\x1b", b"\x1b[31m", bytes([0xB0]), bytes([0xDB]), bytes([0xFF]), bytes([0x80]),
         LF, LF + CR, NUL, NUL + NUL]
LETTERS = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
WORDS = ["Dragon", "slayer", "Grimnar", "haul", "Vexa", "points", "wolves", "Plunder", "gold",
         "Sir", "Aldric", "Old", "Tobias", "Season", "0", "00", "12,345", "Day", "apex", "-"]


def text(rng: random.Random, length: int, noisy: bool) -> bytes:
    """Printable text of length bytes, words and spaces, noise mixed in when noisy. A long text
    repeats its first 256 bytes, which keeps the sheets quick to make."""
    if length > 256:
        return (text(rng, 256, noisy) * (length // 256 + 1))[:length]
    out = bytearray()
    while len(out) < length:
        pick = rng.random()
        if noisy and pick < 0.08:
            out += rng.choice(NOISE)
        elif pick < 0.6:
            out += rng.choice(WORDS).encode()
        elif pick < 0.85:
            out += b" " * rng.choice([1, 1, 1, 2, 5])
        else:
            out += bytes(rng.choice(LETTERS + b":.,0") for _ in range(rng.randint(1, 6)))
    return bytes(out[:length])


def no_markers(rng: random.Random, length: int) -> bytes:
    """Text without a colon, "w" or "p", for the labels and names of lines 16 and 17."""
    allowed = LETTERS.replace(b"w", b"").replace(b"p", b"") + b" .,0"
    return bytes(rng.choice(allowed) for _ in range(length))


def length(rng: random.Random) -> int:
    pick = rng.random()
    if pick < 0.75:
        return rng.randint(0, 90)
    if pick < 0.95:
        return rng.randint(90, 1500)
    return rng.randint(1500, 32767)


def lines_that_convert(rng: random.Random, noisy: bool) -> list[bytes]:
    """The 19 or 20 lines of a sheet that converts, by the roles of the line table."""
    lines = [text(rng, length(rng), noisy) for _ in range(15)]
    # Line 16: label: name with value unit
    lines.append(no_markers(rng, rng.randint(1, 20)) + b": " + no_markers(rng, rng.randint(0, 30))
                 + b" with " + text(rng, rng.randint(0, 12), noisy).replace(b" ", b"")
                 + b" " + text(rng, rng.randint(0, 12), False).replace(b" ", b""))
    # Line 17: label: name with value points; its "w" may be missing (line 16's cut is taken).
    with_word = b" with " if rng.random() < 0.9 else b"        "
    lines.append(no_markers(rng, rng.randint(0, 20)) + b": " + no_markers(rng, rng.randint(0, 30))
                 + with_word + no_markers(rng, rng.randint(0, 8)) + b" p"
                 + text(rng, rng.randint(0, 40), noisy))
    lines.append(text(rng, length(rng), noisy))
    closing = no_markers(rng, rng.randint(0, 80))
    if rng.random() < 0.6:
        # A colon: line 20 follows, in the blinking layout when its 27th character is "0".
        cut = rng.randint(0, len(closing))
        lines.append(closing[:cut] + b":" + text(rng, rng.randint(0, 60), noisy))
        twentieth = bytearray(text(rng, length(rng), noisy))
        if rng.random() < 0.4:
            twentieth = twentieth.ljust(27, b".")
            twentieth[26:27] = b"0"
        lines.append(bytes(twentieth))
    else:
        lines.append(closing)
    return lines


def join(rng: random.Random, lines: list[bytes]) -> bytes:
    """The lines with CR or CR LF ends, the last end optional, and anything after them."""
    sheet = b"".join(line + rng.choice([CR + LF, CR + LF, CR]) for line in lines)
    if rng.random() < 0.3:
        sheet = sheet[:-1] if sheet.endswith(CR + LF) else sheet
    tail = rng.random()
    if tail < 0.2:
        sheet += junk(rng, rng.randint(1, 600))
    elif tail < 0.3:
        sheet += CTRL_Z + junk(rng, rng.randint(0, 100))
    return sheet


def junk(rng: random.Random, size: int) -> bytes:
    """Random bytes, rich in the ones the line rules treat specially."""
    special = [CR, LF, NUL, CTRL_Z, b"\t", b"\x1b", b":", b"w", b"p", b" ", b"0"]
    return b"".join(rng.choice(special) if rng.random() < 0.3 else bytes([rng.randrange(256)])
                    for _ in range(size))


def cut_short(rng: random.Random, lines: list[bytes]) -> bytes:
    """A sheet that ends before the bulletin's last line, by its end or a Ctrl-Z."""
    kept = lines[:rng.randint(0, len(lines) - 1)]
    sheet = b"".join(line + rng.choice([CR + LF, CR]) for line in kept)
    if rng.random() < 0.5:
        sheet += CTRL_Z + b"".join(line + CR + LF for line in lines[len(kept):])
    return sheet


def rejected(rng: random.Random, lines: list[bytes]) -> list[bytes]:
    """Line 16 or 17 in a form vortalix refuses."""
    lines = list(lines)
    pick = rng.randrange(4)
    if pick == 0:
        lines[15] = b" " * rng.randint(0, 5)  # a blank line 16
    elif pick == 1:
        lines[15] = b"Dragon slayer: Grimnar 412"  # the second-last space too close to the colon
    elif pick == 2:
        lines[16] = b"Greatest haul: Vexa with 9,870 Plunder"  # no lower-case "p"
    else:
        lines[16] = b"Best wizard: Vexa with 9 points"  # the "w" inside the label
    return lines


def padded_to_block_edge(rng: random.Random, lines: list[bytes]) -> bytes:
    """A sheet whose first line end (CR LF, LF CR, or a NUL) straddles a 512-byte block edge."""
    edge = rng.choice([511, 512, 1023])
    kind = rng.choice([CR + LF, LF + CR + b"x" + CR + LF, NUL + CR + LF, CR + NUL + LF])
    first = lines[0][:edge].ljust(edge - 1, b"=")
    rest = b"".join(line + CR + LF for line in lines[1:])
    return first + kind + rest


def edge_cases() -> list[tuple[str, bytes]]:
    """Sheets at the bounds of the rules, each a change to the sample."""
    sample = pathlib.Path(__file__).resolve().parent.parent.joinpath("examples", "score.txt")
    lines = sample.read_bytes().split(CR + LF)[:20]
    def sheet(changes: dict[int, bytes], end: bytes = CR + LF) -> bytes:
        return b"".join(changes.get(n, line) + end for n, line in enumerate(lines, 1))
    return [
        ("the sample", sheet({})),
        ("CR line ends only", sheet({}, CR)),
        ("LF line ends: one line", sheet({}, LF)),
        ("LF CR line ends: one line", sheet({}, LF + CR)),
        ("line 2 of 32767 bytes", sheet({2: b"x" * 32767})),
        ("line 2 of 32768 bytes", sheet({2: b"x" * 32768})),
        ("line 2 of 32768 bytes, one a NUL", sheet({2: b"x" * 16000 + NUL + b"x" * 16767})),
        ("banner of 32762 bytes", sheet({4: b"=" * 32762})),
        ("banner of 32763 bytes", sheet({4: b"=" * 32763})),
        ("line 19 without a colon", sheet({19: b"The end is nigh", 20: b"ignored"})),
        ("line 19 with a colon, no line 20", sheet({}).rsplit(CR + LF, 2)[0] + CR + LF),
        ("line 20 blinking", sheet({20: b"Champions crowned so far: 0 of 9"})),
        ("line 20 with 26 characters", sheet({20: b"Champions crowned so far: "})),
        ("line 19 colon split near the bound", sheet({19: b"x" * 32757 + b":"})),
        ("line 19 colon split past the bound", sheet({19: b"x" * 32758 + b":"})),
        ("line 16 with its colon at 32767", sheet({16: b"a b " + b"x" * 32762 + b":"})),
        ("line 17 without a w", sheet({17: b"Greatest haul: Vexa Nightshade    9,870 plunder"})),
        ("line 17 with its p right behind the w", sheet({17: b"Greatest haul: Vexa withp"})),
        ("line 17 with its p too close to the w", sheet({17: b"Greatest haul: Vexa wip"})),
        ("Ctrl-Z in line 10", sheet({10: b"  9. Brakk\x1a"})),
        ("NUL after the last line end", sheet({}) + NUL),
        ("CR after the last line end", sheet({19: b"The end"}, CR) + CR),
        ("empty sheet", b""),
        ("Ctrl-Z only", CTRL_Z),
    ]


def random_sheets() -> list[tuple[str, bytes]]:
    rng = random.Random(SEED)
    sheets = []
    for number in range(RANDOM_SHEETS):
        kind = rng.choice(["clean", "clean", "noisy", "noisy", "short", "rejected", "edge", "junk"])
        lines = lines_that_convert(rng, noisy=kind != "clean")
        if kind == "short":
            sheet = cut_short(rng, lines)
        elif kind == "rejected":
            sheet = join(rng, rejected(rng, lines))
        elif kind == "edge":
            sheet = padded_to_block_edge(rng, lines)
        elif kind == "junk":
            sheet = junk(rng, rng.randint(0, 3000))
        else:
            sheet = join(rng, lines)
        sheets.append((f"random sheet {number} ({kind})", sheet))
    return sheets


def run(program: str, folder: pathlib.Path, sheet: bytes) -> tuple[int, bytes | None, str]:
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "score.ans").unlink(missing_ok=True)
    (folder / "score.txt").write_bytes(sheet)
    done = subprocess.run([program], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=20, check=False)
    bulletin = folder / "score.ans"
    return done.returncode, bulletin.read_bytes() if bulletin.exists() else None, \
        done.stdout.decode(errors="replace").strip()


def main() -> int:
    vortalix, floor = (os.path.abspath(p) for p in sys.argv[1:3])
    work, keep = pathlib.Path(sys.argv[3]), pathlib.Path(sys.argv[4])
    passed = failed = 0
    outcomes = {"converted": 0, "too short": 0, "refused at line 16 or 17": 0}
    for name, sheet in edge_cases() + random_sheets():
        status, bulletin, report = run(vortalix, work / "vortalix", sheet)
        floor_status, floor_bulletin, _ = run(floor, work / "floor", sheet)
        if status == 0:
            outcomes["converted"] += 1
        elif "Input past end of file" in report:
            outcomes["too short"] += 1
        elif "Illegal function call" in report and any(f"0001:01{n}" in report for n in "56"):
            outcomes["refused at line 16 or 17"] += 1
        fault = None
        if status not in (0, 1):
            fault = f"vortalix ended with status {status}: {report}"
        elif status == 0 and floor_status != 0:
            fault = f"vortalix converts, the floor fails with status {floor_status}"
        elif status == 0 and floor_bulletin != bulletin:
            at = next((i for i, (a, b) in enumerate(zip(bulletin, floor_bulletin)) if a != b),
                      min(len(bulletin), len(floor_bulletin)))
            fault = (f"bulletins differ from byte {at} (vortalix {len(bulletin)} bytes, "
                     f"floor {len(floor_bulletin)})")
        elif status != 0 and floor_status == 0:
            fault = f"the floor completes where vortalix reports: {report}"
        if fault is None:
            passed += 1
            continue
        failed += 1
        kept = keep / f"{failed}.txt"
        kept.write_bytes(sheet)
        print(f"FAIL {name}: {fault} (sheet kept as {kept})")
    print("outcomes: " + ", ".join(f"{count} {what}" for what, count in outcomes.items()))
    # A check whose sheets all end alike proves little: every outcome must occur.
    for what, count in outcomes.items():
        if count == 0:
            print(f"FAIL the sheets give no run that ends {what}")
            failed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


sys.exit(main())
