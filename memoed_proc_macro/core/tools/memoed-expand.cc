// Prints what the macros write for each annotated function of a .rs file.
#include <cstdio>

int main() {
  std::fputs("memoed-expand: not implemented yet\n", stderr);
  return 2;
}
