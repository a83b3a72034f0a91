// Prints what the macros write for each annotated function of a .rs file.
//
//   memoed-expand FILE.rs
//
// Each function carrying `#[memoed]`, `#[once]` or `#[io_memoed]` is expanded
// as the compiler would: one generated item per line, `error: <message>` for
// each compile error, `error (stop): <message>` when the expansion stops.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "memoed/expand_source.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: memoed-expand FILE.rs\n", stderr);
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "memoed-expand: cannot read %s\n", argv[1]);
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::cout << memoed::expand_source(text.str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "memoed-expand: %s\n", e.what());
    return 1;
  }
}
