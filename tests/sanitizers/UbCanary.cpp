// Overflows a signed integer on purpose, so that the sanitizer build shows
// that undefined behaviour ends the run instead of being reported and passed.
#include <climits>
#include <cstdio>
#include <cstdlib>

int main(int argc, char**) {
  volatile int big = INT_MAX - 1 + argc; // INT_MAX with no argument
  const int sum = big + 1;
  std::printf("survived with %d\n", sum);
  return EXIT_SUCCESS;
}
