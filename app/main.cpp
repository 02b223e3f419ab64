// vortalix: turns the score sheet "score.txt" in the current folder into the coloured
// bulletin "score.ans". It takes no arguments.
#include "app/frame.h"

int main() {
  return vortalix::run_program();
}
