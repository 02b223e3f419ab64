/* The scanning floor of the benchmark: the least a program can do for vortalix's whole job while
   looking at every byte. It reads score.txt in 512-byte blocks, splits lines by the DOS text
   rules, cuts the first 19 or 20 lines into the bulletin's coloured segments and writes
   score.ans through a 512-byte buffer. Its fixed layouts are tables that repeat vortalix's row
   for row. Its bulletin is byte for byte vortalix's whenever vortalix completes, and it fails
   (status 1) wherever vortalix fails on a sheet, without reports or addresses;
   bench/check_scan_floor.sh holds it to that in the tests. Built static, as
   vortalix is:  cc -O2 -static -o scan_floor scan_floor.c */
#define _GNU_SOURCE /* memrchr */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

enum { block_size = 512, longest = 32767 };
enum { nul = 0, line_feed = 10, carriage_return = 13, end_of_file_mark = 26 };

/* One block and room behind it for a sentinel and the rest of a 64-byte round of loads. */
static unsigned char block[block_size + 64];
/* The line, and room behind both it and the output block for a short piece's fixed-size copy. */
enum { slack = 32 };
static unsigned char line[longest + slack];
static int line_length;
static unsigned char out[block_size + slack];
static int out_fill;
static int out_file;
static int out_line_length; /* the bulletin line being written, for the 32767-byte bound */

static void fail(void) {
  _exit(1);
}

#if defined(__SSE2__)
/* The bytes of the 16 at bytes that are CR, LF, NUL or Ctrl-Z, as a vector of 0xFF and 0. */
static inline __m128i specials_of(const unsigned char* bytes) {
  const __m128i v = _mm_loadu_si128((const __m128i*)bytes);
  const __m128i cr = _mm_set1_epi8(carriage_return);
  const __m128i lf = _mm_set1_epi8(line_feed);
  const __m128i eof = _mm_set1_epi8(end_of_file_mark);
  return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                      _mm_or_si128(_mm_cmpeq_epi8(v, eof), _mm_cmpeq_epi8(v, _mm_setzero_si128())));
}
#endif

/* The position of the first CR, LF, NUL or Ctrl-Z at or after from. The caller has put a NUL
   behind the block's valid bytes, so the search ends there at the latest; the buffer has room
   for the loads that pass it. */
static int next_special(const unsigned char* bytes, int from) {
#if defined(__SSE2__)
  /* 64 bytes a round with one test, as lines are long and special bytes rare; the round that
     holds one is looked at again 16 bytes at a time. */
  for (;; from += 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(specials_of(bytes + from), specials_of(bytes + from + 16)),
                     _mm_or_si128(specials_of(bytes + from + 32), specials_of(bytes + from + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (;; from += 16) {
    const unsigned mask = (unsigned)_mm_movemask_epi8(specials_of(bytes + from));
    if (mask != 0) return from + __builtin_ctz(mask);
  }
#else
  for (;; ++from) {
    const unsigned char c = bytes[from];
    if (c == carriage_return || c == line_feed || c == end_of_file_mark || c == nul) return from;
  }
#endif
}

/* Bulletin bytes into the buffer, a full block written as more bytes arrive. The common case,
   room enough, is a single copy. */
static void put_across(const unsigned char* from, int count) {
  while (count > 0) {
    if (out_fill == block_size) {
      if (write(out_file, out, block_size) != block_size) fail();
      out_fill = 0;
    }
    int taken = block_size - out_fill;
    if (taken > count) taken = count;
    memcpy(out + out_fill, from, (size_t)taken);
    out_fill += taken;
    from += taken;
    count -= taken;
  }
}

static inline void put(const void* bytes, int count) {
  if (count <= block_size - out_fill) {
    memcpy(out + out_fill, bytes, (size_t)count);
    out_fill += count;
  } else {
    put_across(bytes, count);
  }
}

/* One segment: its colour prefix (a string literal), then the line's characters from start
   (1-based) on, at most count of them. A coloured line may not pass 32767 bytes, as in
   vortalix. */
#define segment(prefix, start, count) cut((prefix), sizeof(prefix) - 1, (start), (count))

static inline void cut(const char* prefix, int prefix_length, int start, int count) {
  if (start > line_length)
    count = 0;
  else if (count > line_length - start + 1)
    count = line_length - start + 1;
  if (prefix_length + count > longest - out_line_length) fail();
  out_line_length += prefix_length + count;
  put(prefix, prefix_length);
  const unsigned char* text = line + start - 1;
  if (count <= slack && count <= block_size - out_fill) {
    /* Most pieces are a few columns: one fixed copy, the bytes past count overwritten later. */
    memcpy(out + out_fill, text, slack);
    out_fill += count;
  } else {
    put(text, count);
  }
}

static int right_start(int count) {
  return count < line_length ? line_length - count + 1 : 1;
}

/* Positions as vortalix computes them: 16-bit, so a position or length past 32767 is an
   overflow, and a negative length or start below 1 an illegal call. */
static int checked(int value) {
  if (value < -32768 || value > 32767) fail();
  return value;
}
#define segment_mid(prefix, start, count)         \
  do {                                            \
    const int start_ = (start), count_ = (count); \
    if (count_ < 0 || start_ < 1) fail();         \
    segment(prefix, start_, count_);              \
  } while (0)

static int first_of(unsigned char marker) {
  const unsigned char* at = memchr(line, marker, (size_t)line_length);
  return at ? (int)(at - line) + 1 : 0;
}
static int last_of(unsigned char marker, int within) {
  const unsigned char* at = memrchr(line, marker, (size_t)within);
  return at ? (int)(at - line) + 1 : 0;
}

/* The colour prefixes, as string literals so that the marker layouts can join a literal text
   to them. */
#define BLINKING_WHITE "\x1b[5;37m"
#define RED "\x1b[31m"
#define GREEN "\x1b[32m"
#define YELLOW "\x1b[33m"
#define BLUE "\x1b[34m"
#define MAGENTA "\x1b[35m"
#define CYAN "\x1b[36m"
#define WHITE "\x1b[37m"
#define TITLE_START "\x1b[40m\x1b[2J\x1b[8C\x1b[0;1;33m"
#define CLOSING_TAIL "\x1b[0;1;35m\x1b[35m"

/* The fixed layouts, row for row the tables of convert/fixed_layouts.h: one piece per row, its
   colour and its columns, first to last, or its last characters (first 0). A piece that reaches
   past the end of the line is cut short there. */
struct piece {
  const char* colour;
  int colour_length;
  int first; /* 0 for the last characters */
  int last;  /* or how many of the last characters */
};
/* The rows break where the tool's do. */
/* clang-format off */
#define columns(colour, first, last) {colour, sizeof(colour) - 1, first, last}
#define last_characters(colour, count) {colour, sizeof(colour) - 1, 0, count}

/* Line 1, the title:  [8 columns skipped][9-24][25-40][41-47][48-58][59-61] ... [last 8] */
static const struct piece title_pieces[] = {
    columns(TITLE_START, 9, 24), columns(WHITE, 25, 40),
    columns(YELLOW, 41, 47),     columns(MAGENTA, 48, 58),
    columns(YELLOW, 59, 61),     last_characters(MAGENTA, 8)};

/* Line 3, the heading of the ranking table:  [1-14][15-41][42-50][51-63] ... [last 15] */
static const struct piece heading_pieces[] = {
    columns(CYAN, 1, 14), columns(GREEN, 15, 41), columns(RED, 42, 50),
    columns(MAGENTA, 51, 63), last_characters(BLUE, 15)};

/* Line 4:  [the whole line] */
static const struct piece banner_pieces[] = {columns(YELLOW, 1, longest)};

/* Lines 5 to 14, the ranking rows:  [1-22][23-41][42-50][51-63] ... [last 8] */
static const struct piece rank_row_pieces[] = {
    columns(CYAN, 1, 22), columns(GREEN, 23, 41), columns(RED, 42, 50),
    columns(MAGENTA, 51, 63), last_characters(BLUE, 8)};

/* Line 19 or 20, the closing line:  indent [1-24][25-31 blinking] ... [last 30]
   The indent, 4 or 7 spaces without a colour, is its first step. */
static const struct piece closing_blink_pieces[] = {columns(MAGENTA, 1, 24),
                                                    columns(BLINKING_WHITE, 25, 31),
                                                    last_characters(CLOSING_TAIL, 30)};
/* clang-format on */

/* Each piece of a table in turn. Unrolled and inlined, the constant table folds away: every
   piece becomes the call with immediate columns that a hand-written cut would make. */
#define add(pieces) add_pieces((pieces), sizeof(pieces) / sizeof((pieces)[0]))

static inline __attribute__((always_inline)) void add_pieces(const struct piece* pieces,
                                                             int count) {
#pragma GCC unroll 8
  for (int i = 0; i < count; ++i) {
    const struct piece* p = &pieces[i];
    /* The last characters take two branches, not right_start: with the count a constant in
       each, the compiler drops cut's own clamping. */
    if (p->first != 0) {
      cut(p->colour, p->colour_length, p->first, p->last - p->first + 1);
    } else if (p->last < line_length) {
      cut(p->colour, p->colour_length, line_length - p->last + 1, p->last);
    } else {
      cut(p->colour, p->colour_length, 1, line_length);
    }
  }
}

#define closing_blink(indent)  \
  do {                         \
    segment(indent, 1, 0);     \
    add(closing_blink_pieces); \
  } while (0)

#define colon_split(split, first, second)                                              \
  do {                                                                                 \
    const int split_ = (split);                                                        \
    segment(first, 1, split_);                                                         \
    segment(second, right_start(checked(line_length - split_)), line_length - split_); \
  } while (0)

static int with_mark;

/* Colours line number (1-based) into the bulletin. Returns 1 when it was the last line. */
static int convert(int number) {
  out_line_length = 0;
  if (number == 1) {
    add(title_pieces);
  } else if (number == 2 || number == 15 || number == 18) {
    put(line, line_length);
  } else if (number == 3) {
    add(heading_pieces);
  } else if (number == 4) {
    add(banner_pieces);
  } else if (number <= 14) {
    add(rank_row_pieces);
  } else if (number == 16) {
    int blank = 1;
    for (int i = 0; i < line_length && blank; ++i) blank = line[i] == ' ';
    if (blank) fail();
    const int last = last_of(' ', line_length);
    const int prev = last == 0 ? 0 : last_of(' ', last - 1);
    const int colon = first_of(':');
    with_mark = prev;
    segment(YELLOW, 1, colon);
    segment_mid(BLUE, checked(colon + 1), checked(prev - colon - 6));
    segment(YELLOW " with ", 1, 0);
    segment_mid(BLUE, checked(prev + 1), checked(last - prev));
    segment(YELLOW, right_start(7), 7);
  } else if (number == 17) {
    int w = first_of('w');
    if (w == 0) w = with_mark;
    const int p = first_of('p');
    const int colon = first_of(':');
    segment(GREEN, 1, colon);
    segment_mid(CYAN, checked(colon + 1), checked(w - colon - 1));
    segment(GREEN "with", 1, 0);
    segment_mid(CYAN, checked(w + 4), checked(p - w - 4));
    segment(GREEN, right_start(7), 7);
  } else if (number == 19) {
    const int colon = last_of(':', line_length);
    if (colon == 0) {
      closing_blink("    ");
    } else {
      colon_split(colon, RED, WHITE);
    }
    put("\r\n", 2);
    return colon == 0;
  } else {
    if (line_length >= 27 && line[26] == '0') {
      closing_blink("       ");
    } else {
      colon_split(first_of(':'), MAGENTA, CYAN);
    }
    put("\r\n", 2);
    return 1;
  }
  put("\r\n", 2);
  return 0;
}

static void append(const unsigned char* bytes, int count) {
  if (count > longest - line_length) fail();
  memcpy(line + line_length, bytes, (size_t)count);
  line_length += count;
}

int main(void) {
  const int in = open("score.txt", O_RDONLY);
  if (in < 0) fail();
  out_file = open("score.ans", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out_file < 0) fail();

  /* Where the reading stands between two bytes: no line begun yet (or the last one ended at a
     CR LF), inside a line, right behind a CR that ended a line (an LF here completes the line
     end), or right behind an LF of the line (a CR here is text). */
  enum { between, inside, behind_cr, behind_lf } state = between;
  int number = 0;
  int done = 0;  /* the bulletin's last line is written */
  int ended = 0; /* a Ctrl-Z ended the sheet */
  while (!done && !ended) {
    const ssize_t count = read(in, block, block_size);
    if (count < 0) fail();
    if (count == 0) break;
    const int n = (int)count;
    block[n] = nul;
    int pos = 0;
    while (pos < n) {
      if (state == behind_cr) {
        state = between;
        if (block[pos] == line_feed) {
          ++pos;
          continue;
        }
      }
      if (state == between) {
        if (block[pos] == end_of_file_mark) {
          ended = 1;
          break;
        }
        state = inside;
        line_length = 0;
        ++number;
      } else if (state == behind_lf) {
        state = inside;
        if (block[pos] == carriage_return) {
          append(block + pos, 1);
          ++pos;
          continue;
        }
      }
      const int special = next_special(block, pos);
      append(block + pos, special - pos);
      pos = special;
      if (pos == n) break;
      const unsigned char c = block[pos++];
      if (c == carriage_return) {
        state = behind_cr;
        if (convert(number)) {
          done = 1;
          break;
        }
      } else if (c == line_feed) {
        append(&c, 1);
        state = behind_lf;
      } else if (c == end_of_file_mark) {
        ended = 1;
        break;
      }
    }
  }
  /* The physical end or a Ctrl-Z ends the line in progress. */
  if (!done && (state == inside || state == behind_lf)) done = convert(number);
  if (!done) fail(); /* the sheet is shorter than the bulletin needs */
  if (close(in) != 0) fail();
  if (out_fill > 0 && write(out_file, out, (size_t)out_fill) != out_fill) fail();
  return close(out_file) != 0;
}
