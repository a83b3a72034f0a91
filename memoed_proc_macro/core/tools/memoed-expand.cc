// Prints what the macros write for each annotated function of a .rs file.
//
//   memoed-expand [--plain] FILE.rs
//
// Each function carrying `#[memoed]`, `#[once]` or `#[io_memoed]` is expanded
// as the compiler would. Its generated items are printed formatted by rustfmt
// when rustfmt is on the PATH (plain tokens, one item per line, otherwise or
// with --plain) on stdout; a failed expansion, or a file that does not lex,
// prints `FILE:LINE:COLUMN: message` per error on stderr, pointing where the
// compiler would. The exit status is 1 when any
// function failed to expand, 2 on a usage or file error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "tools/expand_source.h"

namespace {

struct Position {
  size_t line = 1;
  size_t column = 1;
};

// Line and column (in characters, both from 1) of a byte offset.
Position position_of(std::string_view source, size_t offset) {
  Position p;
  for (size_t i = 0; i < offset && i < source.size(); ++i) {
    auto byte = static_cast<unsigned char>(source[i]);
    if (byte == '\n') {
      ++p.line;
      p.column = 1;
    } else if ((byte & 0xC0) != 0x80) {  // not a UTF-8 continuation byte
      ++p.column;
    }
  }
  return p;
}

// `text` formatted by rustfmt, or nothing when rustfmt is missing or refuses.
std::optional<std::string> rustfmt(const std::string& text) {
  char path[] = "/tmp/memoed-expand-XXXXXX.rs";
  int fd = mkstemps(path, 3);
  if (fd < 0) return std::nullopt;
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  std::optional<std::string> formatted;
  if (written) {
    std::string command =
        std::string("rustfmt --edition 2021 --emit stdout --quiet ") + path + " 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
      std::string out;
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
      if (pclose(pipe) == 0 && !out.empty()) formatted = std::move(out);
    }
  }
  std::remove(path);
  return formatted;
}

}  // namespace

int main(int argc, char** argv) {
  bool plain = false;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--plain") {
      plain = true;
    } else if (file == nullptr) {
      file = argv[i];
    } else {
      file = nullptr;
      break;
    }
  }
  if (file == nullptr) {
    std::fputs("usage: memoed-expand [--plain] FILE.rs\n", stderr);
    return 2;
  }
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "memoed-expand: cannot read %s\n", file);
      return 2;
    }
    std::ostringstream read;
    read << in.rdbuf();
    const std::string source = read.str();
    memoed::SourceExpansion expansion = memoed::expand_functions(source);
    if (expansion.lex_error) {
      Position p = position_of(source, expansion.lex_error_offset);
      std::cerr << file << ":" << p.line << ":" << p.column << ": " << *expansion.lex_error << "\n";
      return 1;
    }
    bool failed = false;
    bool first = true;
    for (const memoed::FunctionExpansion& f : expansion.functions) {
      if (!first) std::cout << "\n";
      first = false;
      if (f.kind == memoed::FunctionExpansion::Kind::kItems) {
        std::string items;
        for (const std::string& item : f.texts) items += item + "\n";
        std::optional<std::string> formatted = plain ? std::nullopt : rustfmt(items);
        std::cout << (formatted ? *formatted : items);
        continue;
      }
      failed = true;
      for (size_t i = 0; i < f.texts.size(); ++i) {
        Position p = position_of(source, i < f.offsets.size() ? f.offsets[i] : 0);
        std::cerr << file << ":" << p.line << ":" << p.column << ": " << f.texts[i] << "\n";
      }
    }
    return failed ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "memoed-expand: %s\n", e.what());
    return 2;
  }
}
