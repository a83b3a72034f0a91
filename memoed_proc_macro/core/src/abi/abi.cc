// The only extern "C" code. Everything the expander does runs inside the
// try block below: an exception (allocation failure included) becomes a stop,
// so nothing unwinds into the compiler.
#include "memoed/abi.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "abi/wire.h"
#include "pipeline/expand.h"
#include "tokens/text_arena.h"

namespace {

static_assert(static_cast<int>(memoed::MacroKind::kMemoed) == MEMOED_MACRO_MEMOED &&
                  static_cast<int>(memoed::MacroKind::kOnce) == MEMOED_MACRO_ONCE &&
                  static_cast<int>(memoed::MacroKind::kIoMemoed) == MEMOED_MACRO_IO_MEMOED,
              "the pipeline numbers the macros as the interface does");

// Moves `bytes` into a malloc'ed buffer owned by the caller until memoed_free.
bool fill_output(const void* bytes, size_t len, memoed_output* out) {
  out->data = nullptr;
  out->len = 0;
  if (len == 0) return true;
  auto* data = static_cast<uint8_t*>(std::malloc(len));
  if (data == nullptr) return false;
  std::memcpy(data, bytes, len);
  out->data = data;
  out->len = len;
  return true;
}

// A stop's output: the span handles of where it starts and ends, then the
// message, which the bridge turns into one compile error over that range.
int report_stop(const std::string& message, memoed_output* out,
                memoed::SpanId start = memoed::kCallSite, memoed::SpanId end = memoed::kCallSite) {
  std::string bytes(2 * sizeof(uint32_t), '\0');
  std::memcpy(bytes.data(), &start, sizeof start);
  std::memcpy(bytes.data() + sizeof start, &end, sizeof end);
  bytes += message;
  fill_output(bytes.data(), bytes.size(), out);
  return MEMOED_STOP;
}

int report_stop(const memoed::Diagnostic& stop, memoed_output* out) {
  return report_stop(stop.message, out, stop.start, stop.end);
}

// For the catch blocks: allocates nothing that could throw again.
int report_internal_error(const char* what, memoed_output* out) noexcept {
  // Two call-site span handles, then the text.
  static constexpr char kPrefix[] =
      "\xff\xff\xff\xff\xff\xff\xff\xff"
      "memoed: internal error: ";
  size_t prefix_len = sizeof(kPrefix) - 1;
  size_t what_len = std::strlen(what);
  auto* data = static_cast<uint8_t*>(std::malloc(prefix_len + what_len));
  if (data != nullptr) {
    std::memcpy(data, kPrefix, prefix_len);
    std::memcpy(data + prefix_len, what, what_len);
    out->data = data;
    out->len = prefix_len + what_len;
  }
  return MEMOED_STOP;
}

int expand_or_throw(uint32_t kind, const uint8_t* attr, size_t attr_len, const uint8_t* item,
                    size_t item_len, memoed_output* out) {
  if (kind > MEMOED_MACRO_MEMOED_IMPL || (attr == nullptr && attr_len != 0) ||
      (item == nullptr && item_len != 0)) {
    return report_stop("memoed: invalid arguments to the expander", out);
  }
  // Every token of this call views text in `arena`; all of them are gone
  // before it is, since only bytes and messages leave the call.
  memoed::TextArena arena;
  memoed::TextArenaScope scope(arena);
  std::optional<memoed::TokenStream> attr_tokens = memoed::decode_input(attr, attr_len);
  std::optional<memoed::TokenStream> item_tokens = memoed::decode_input(item, item_len);
  if (!attr_tokens || !item_tokens) {
    return report_stop("memoed: malformed token buffer from the bridge", out);
  }

  memoed::Result<memoed::TokenStream> result =
      memoed::expand(static_cast<memoed::MacroKind>(kind), *attr_tokens, *item_tokens);
  if (!result.ok()) return report_stop(result.error(), out);

  memoed::OutputBytes bytes = memoed::encode_output_bytes(result.value());
  out->len = bytes.size();
  out->data = bytes.release();
  return MEMOED_OK;
}

}  // namespace

extern "C" int memoed_expand(uint32_t kind, const uint8_t* attr, size_t attr_len,
                             const uint8_t* item, size_t item_len, memoed_output* out) {
  if (out == nullptr) return MEMOED_STOP;
  out->data = nullptr;
  out->len = 0;
  try {
    return expand_or_throw(kind, attr, attr_len, item, item_len, out);
  } catch (const std::exception& e) {
    memoed_free(out);
    return report_internal_error(e.what(), out);
  } catch (...) {
    memoed_free(out);
    return report_internal_error("unknown exception", out);
  }
}

extern "C" void memoed_free(memoed_output* out) {
  if (out == nullptr) return;
  std::free(out->data);
  out->data = nullptr;
  out->len = 0;
}
