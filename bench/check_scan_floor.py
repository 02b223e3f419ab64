"""Holds the scan floor to vortalix's work: runs both on score sheets, each in a folder of its
own, and fails unless the floor's bulletin is byte for byte vortalix's whenever vortalix
completes, and the floor fails wherever vortalix fails. A floor that skipped work would
otherwise look cheaper than it can be, and one whose layouts drifted from vortalix's would
measure another program.

    python3 bench/check_scan_floor.py VORTALIX SCAN_FLOOR WORK_FOLDER KEEP_FOLDER

Two sets of sheets: a table of bound cases, each with the outcome vortalix must give (every
line empty, at its bound and past it, every length across the fixed columns, every way a
layout can fail), so that no bound is left to chance; and random sheets from a fixed seed, so
that every run checks the same ones. A bound case whose outcome vortalix no longer gives fails
too: it no longer tests what it is named for. Prints one line for each of the first 30
failing sheets, which it keeps in KEEP_FOLDER, the addresses vortalix reported, and
"N passed, M failed" last."""
import concurrent.futures
import os
import pathlib
import random
import shutil
import subprocess
import sys

SEED = 20261216
RANDOM_SHEETS = 360
SHOWN_FAILURES = 30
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


LONGEST = 32767
# Where vortalix reads each line of the sheet: lines 5 to 14 share one read.
READ_AT = {1: "0020", 2: "0028", 3: "0030", 4: "0038", **{n: "0040" for n in range(5, 15)},
           15: "0048", 16: "0050", 17: "0058", 18: "0060", 19: "0068", 20: "0070"}
CONVERTS = "converts"
# Text without a space, colon, "w", "p" or "0", so that only the marks put into a line are
# markers; 59 bytes long, a prime, so that no column cut lines up with its repeats.
PLAIN = bytes(c for c in b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvxyz123456789"
              if c not in b"wp")
assert len(PLAIN) == 59


def plain(length: int, shift: int = 0) -> bytes:
    """length bytes of PLAIN from its shift-th byte on, repeated."""
    turned = PLAIN[shift % len(PLAIN):] + PLAIN[:shift % len(PLAIN)]
    return (turned * (length // len(turned) + 1))[:length]


def placed(length: int, marks: dict[int, bytes], shift: int = 0) -> bytes:
    """A plain line of length bytes with each mark at its column (1-based)."""
    line = bytearray(plain(length, shift))
    for column, mark in marks.items():
        line[column - 1:column] = mark
    return bytes(line)


def sample_lines() -> list[bytes]:
    sample = pathlib.Path(__file__).resolve().parent.parent.joinpath("examples", "score.txt")
    return sample.read_bytes().split(CR + LF)[:20]


def bound_cases() -> list[tuple[str, bytes, str]]:
    """Sheets at the bounds of the rules, each a change to the sample, with vortalix's outcome:
    CONVERTS, or the address its report names."""
    lines = sample_lines()
    def sheet(changes: dict[int, bytes], end: bytes = CR + LF, count: int = 20) -> bytes:
        return b"".join(changes.get(n, line) + end for n, line in enumerate(lines[:count], 1))
    cases = [
        ("the sample", sheet({}), CONVERTS),
        ("CR line ends only", sheet({}, CR), CONVERTS),
        ("LF line ends: one line", sheet({}, LF), READ_AT[2]),
        ("LF CR line ends: one line", sheet({}, LF + CR), READ_AT[2]),
        ("line 2 of 32768 bytes, one a NUL", sheet({2: b"x" * 16000 + NUL + b"x" * 16767}),
         CONVERTS),
        ("line 19 without a colon", sheet({19: b"The end is nigh", 20: b"ignored"}), CONVERTS),
        ("line 20 blinking", sheet({20: b"Champions crowned so far: 0 of 9"}), CONVERTS),
        ("line 20 with 26 characters", sheet({20: b"Champions crowned so far: "}), CONVERTS),
        ("line 17 without a w",
         sheet({17: b"Greatest haul: Vexa Nightshade    9,870 plunder"}), CONVERTS),
        ("line 17 with its p right behind the w", sheet({17: b"Greatest haul: Vexa withp"}),
         CONVERTS),
        ("Ctrl-Z in line 10", sheet({10: b"  9. Brakk\x1a"}), READ_AT[11]),
        ("NUL after the last line end", sheet({}) + NUL, CONVERTS),
        ("CR after the last line end", sheet({19: b"The end"}, CR) + CR, CONVERTS),
        ("empty sheet", b"", READ_AT[1]),
        ("Ctrl-Z only", CTRL_Z, READ_AT[1]),
    ]

    # Every line empty, as long as it may be, and one byte longer; and every sheet that ends
    # before one of its lines. Line 19 holds a colon in the sample, so line 20 is read.
    for n in range(1, 21):
        cases.append((f"line {n} empty", sheet({n: b""}),
                      {16: "0150", 17: "0164"}.get(n, CONVERTS)))
        cases.append((f"the sheet ends before line {n}", sheet({}, count=n - 1), READ_AT[n]))
        cases.append((f"line {n} of 32768 bytes", sheet({n: plain(LONGEST + 1, n)}), READ_AT[n]))
        if n not in (4, 16, 17, 19, 20):
            cases.append((f"line {n} of 32767 bytes", sheet({n: plain(LONGEST, n)}), CONVERTS))
    # The lines whose output passes 32767 bytes before their input does.
    cases += [
        ("banner of 32762 bytes", sheet({4: plain(LONGEST - 5)}), CONVERTS),
        ("banner of 32763 bytes", sheet({4: plain(LONGEST - 4)}), "0121"),
        # Line 16 makes 32 bytes more than the column of its last space.
        ("line 16 of 32767 bytes, its output 32767",
         sheet({16: placed(LONGEST, {14: b":", 32720: b" ", 32735: b" "})}), CONVERTS),
        ("line 16 past the bound at its tail",
         sheet({16: placed(LONGEST, {14: b":", 32720: b" ", 32736: b" "})}), "0155"),
        ("line 16 past the bound at its last word",
         sheet({16: placed(32760, {2: b":", 32740: b" ", 32750: b" "})}), "0154"),
        ("line 16 past the bound at its \" with \"",
         sheet({16: placed(32760, {2: b":", 32753: b" ", 32755: b" "})}), "0153"),
        ("line 16 with its colon at 32767",
         sheet({16: placed(LONGEST, {1: b" ", 3: b" ", LONGEST: b":"})}), "0151"),
        ("line 16 of spaces", sheet({16: b"   "}), "0150"),
        ("line 16 with one space", sheet({16: b"Dragon slayer:Grimnar"}), "0152"),
        ("line 16 with its second-last space too close to the colon",
         sheet({16: b"Dragon slayer: Grimnar 412"}), "0152"),
        # Line 17 makes 31 bytes more than the column of its "p".
        ("line 17 of 32767 bytes, its output 32767",
         sheet({17: placed(LONGEST, {14: b":", 20: b"w", 32736: b"p"})}), CONVERTS),
        ("line 17 past the bound at its tail",
         sheet({17: placed(LONGEST, {14: b":", 20: b"w", 32737: b"p"})}), "0165"),
        ("line 17 past the bound before its p",
         sheet({17: placed(LONGEST, {14: b":", 20: b"w", 32750: b"p"})}), "0164"),
        ("line 17 without a p", sheet({17: b"Greatest haul: Vexa with 9,870 Plunder"}), "0164"),
        ("line 17 with its p too close to the w", sheet({17: b"Greatest haul: Vexa wip"}),
         "0164"),
        ("line 17 past the bound at its \"with\"",
         sheet({17: placed(LONGEST, {2: b":", 32755: b"w", 32760: b"p"})}), "0163"),
        ("line 17 past the bound before its w",
         sheet({17: placed(LONGEST, {2: b":", 32759: b"w", 32765: b"p"})}), "0162"),
        ("line 17 with its w inside the label", sheet({17: b"Best wizard: Vexa with 9 points"}),
         "0162"),
        ("line 17 with its colon at 32767", sheet({17: placed(LONGEST, {LONGEST: b":"})}), "0161"),
        # A colon split makes 10 bytes more than its line.
        ("line 19 without a colon, of 32767 bytes", sheet({19: plain(LONGEST)}, count=19),
         CONVERTS),
        ("line 19 colon split at the bound", sheet({19: placed(LONGEST - 10, {20: b":"})}),
         CONVERTS),
        ("line 19 colon split past the bound", sheet({19: placed(LONGEST - 9, {20: b":"})}),
         "0172"),
        ("line 19 colon split with its colon at the end, past the bound",
         sheet({19: placed(LONGEST - 9, {LONGEST - 9: b":"})}), "0172"),
        ("line 19 with its last colon at 32763",
         sheet({19: placed(32763, {20: b":", 32763: b":"})}), "0171"),
        ("line 20 blinking, of 32767 bytes", sheet({20: placed(LONGEST, {27: b"0"})}), CONVERTS),
        ("line 20 colon split at the bound", sheet({20: placed(LONGEST - 10, {20: b":"})}),
         CONVERTS),
        ("line 20 colon split past the bound", sheet({20: placed(LONGEST - 9, {20: b":"})}),
         "017A"),
        ("line 20 with its first colon at 32763",
         sheet({20: placed(32763, {32763: b":"})}), "0179"),
    ]

    # Every length across the columns of the fixed layouts, up to past their last characters:
    # the lines of the fixed layouts and the copied lines all of that length, each with other
    # text, and line 19 without a colon in the blinking layout; then line 20 of that length
    # behind the sample's line 19, blinking from 27 characters on.
    for length in range(81):
        fixed = {n: plain(length, 7 * n) for n in (*range(1, 16), 18, 19)}
        cases.append((f"lines 1 to 15, 18 and 19 of {length} bytes", sheet(fixed, count=19),
                      CONVERTS))
        twentieth = placed(length, {27: b"0"} if length >= 27 else {}, 20)
        cases.append((f"line 20 of {length} bytes", sheet({20: twentieth}), CONVERTS))
    return cases


def random_sheets() -> list[tuple[str, bytes, str | None]]:
    """The random sheets, whose outcome is whatever vortalix gives."""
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
        sheets.append((f"random sheet {number} ({kind})", sheet, None))
    return sheets


def run(program: str, folder: pathlib.Path, sheet: bytes) -> tuple[int, bytes | None, str]:
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "score.txt").write_bytes(sheet)
    done = subprocess.run([program], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=20, check=False)
    bulletin = folder / "score.ans"
    return done.returncode, bulletin.read_bytes() if bulletin.exists() else None, \
        done.stdout.decode(errors="replace").strip()


def faults(vortalix: str, floor: str, folder: pathlib.Path, sheet: bytes,
           expected: str | None) -> tuple[int, str, list[str]]:
    """Runs both programs on the sheet, each in a folder of its own, which goes afterwards;
    gives vortalix's status and report, and what is wrong."""
    status, bulletin, report = run(vortalix, folder / "vortalix", sheet)
    floor_status, floor_bulletin, _ = run(floor, folder / "floor", sheet)
    shutil.rmtree(folder)
    found = []
    if status not in (0, 1):
        found.append(f"vortalix ended with status {status}: {report}")
    elif status == 0 and floor_status != 0:
        found.append(f"vortalix converts, the floor fails with status {floor_status}")
    elif status == 0 and floor_bulletin != bulletin:
        at = next((i for i, (a, b) in enumerate(zip(bulletin, floor_bulletin)) if a != b),
                  min(len(bulletin), len(floor_bulletin)))
        found.append(f"bulletins differ from byte {at} (vortalix {len(bulletin)} bytes, "
                     f"floor {len(floor_bulletin)})")
    elif status != 0 and floor_status == 0:
        found.append(f"the floor completes where vortalix reports: {report}")
    if expected == CONVERTS and status != 0:
        found.append(f"vortalix should convert it but reports: {report}")
    elif expected not in (None, CONVERTS) and f"address 0001:{expected} " not in report + " ":
        found.append(f"vortalix should report at 0001:{expected} but "
                     + (f"reports: {report}" if report else "converts"))
    return status, report, found


def main() -> int:
    vortalix, floor = (os.path.abspath(p) for p in sys.argv[1:3])
    work, keep = pathlib.Path(sys.argv[3]), pathlib.Path(sys.argv[4])
    sheets = bound_cases() + random_sheets()
    # The runs are independent: a few at a time, and the findings in the order of the sheets.
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
        results = list(pool.map(lambda numbered: faults(vortalix, floor, work / str(numbered[0]),
                                                        numbered[1][1], numbered[1][2]),
                                enumerate(sheets)))
    passed = failed = 0
    outcomes = {"converted": 0, "too short": 0, "refused at line 16 or 17": 0}
    sites = set()
    for (name, sheet, _), (status, report, found) in zip(sheets, results):
        if status == 0:
            outcomes["converted"] += 1
        elif "Input past end of file" in report:
            outcomes["too short"] += 1
        elif "Illegal function call" in report and any(f"0001:01{n}" in report for n in "56"):
            outcomes["refused at line 16 or 17"] += 1
        if " at address " in report:
            sites.add(report.rsplit(" ", 1)[1])
        if not found:
            passed += 1
            continue
        failed += 1
        # A drifted layout fails hundreds of sheets alike: the first ones tell.
        if failed <= SHOWN_FAILURES:
            kept = keep / f"{failed}.txt"
            kept.write_bytes(sheet)
            print(f"FAIL {name}: {'; '.join(found)} (sheet kept as {kept})")
    if failed > SHOWN_FAILURES:
        print(f"FAIL {failed - SHOWN_FAILURES} more sheets, not shown")
    print("outcomes: " + ", ".join(f"{count} {what}" for what, count in outcomes.items()))
    print(f"addresses reported: {' '.join(sorted(sites))}")
    # A check whose sheets all end alike proves little: every outcome must occur.
    for what, count in outcomes.items():
        if count == 0:
            print(f"FAIL the sheets give no run that ends {what}")
            failed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


sys.exit(main())
