/* The floor of the benchmark: the least a program can do for the same job, copying score.txt to
   score.ans in blocks of 512 bytes. Built static, as vortalix is. */
#include <fcntl.h>
#include <unistd.h>

int main(void) {
  char block[512];
  int in = open("score.txt", O_RDONLY);
  int out = open("score.ans", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0) return 1;
  ssize_t count;
  while ((count = read(in, block, sizeof block)) > 0) {
    if (write(out, block, (size_t)count) != count) return 1;
  }
  return close(in) != 0 || close(out) != 0;
}
