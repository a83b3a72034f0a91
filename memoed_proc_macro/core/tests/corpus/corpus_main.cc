// Parses every function item under a directory of Rust sources.
#include <cstdio>

int main() {
  std::fputs("memoed-corpus: not implemented yet\n", stderr);
  return 0;
}
