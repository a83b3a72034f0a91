/* The C interface between the Rust bridge and the C++ expander.
 *
 * The bridge flattens the attribute and item token streams into two byte
 * buffers (format below), calls memoed_expand once, and hands the output
 * buffer back to memoed_free. Nothing unwinds across this interface.
 *
 * All integers are little-endian. A text is a u32 byte length then UTF-8.
 *
 * Input entries, each starting with a tag byte (enum memoed_input_tag below,
 * with the fields that follow each tag).
 *
 * The index names the bridge's stored tree; it is both the token's span handle
 * and what a reuse refers to. 0xFFFFFFFF as a span means the call site; an
 * output span with bit 31 set (and not all ones) means the call site's
 * hygiene at the place of the input tree in the lower bits.
 *
 * Output (status MEMOED_OK) is laid out for the bridge to read in place, in
 * the machine's own byte order:
 *   u32 entry count, u32 text length,
 *   the entries (memoed_output_entry below, 16 bytes each),
 *   the text: UTF-8 that the entries point into by byte offset and length.
 * Entry tags and the fields they use: enum memoed_output_tag below.
 *
 * With status MEMOED_STOP the output buffer holds, in the machine's own byte
 * order, the u32 span handles of where the stop's cause starts and ends (the
 * option that caused it, or both 0xFFFFFFFF for the attribute itself), then
 * the stop message as UTF-8. The bridge reports it as one compile error over
 * that range.
 */
#ifndef MEMOED_ABI_H_
#define MEMOED_ABI_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The numbers of the interface, written once: src/bridge.rs mirrors each of
 * these enumerators, and a test there holds its copy against this file. */

enum memoed_macro {
  MEMOED_MACRO_MEMOED = 0,
  MEMOED_MACRO_ONCE = 1,
  MEMOED_MACRO_IO_MEMOED = 2,
  /* An impl block: its item buffer sends the block's brace group, and every
   * brace group directly inside it opaque. */
  MEMOED_MACRO_MEMOED_IMPL = 3
};

enum memoed_status { MEMOED_OK = 0, MEMOED_STOP = 1 };

/* Input entry tags and the fields after each. */
enum memoed_input_tag {
  MEMOED_IN_OPEN = 0,    /* u32 index, u8 delimiter */
  MEMOED_IN_CLOSE = 1,   /* nothing */
  MEMOED_IN_IDENT = 2,   /* u32 index, u8 raw, text (without `r#`) */
  MEMOED_IN_PUNCT = 3,   /* u32 index, u8 char, u8 joint */
  MEMOED_IN_LITERAL = 4, /* u32 index, text */
  MEMOED_IN_OPAQUE = 5   /* u32 index, u8 delimiter: a group whose contents were not sent */
};

/* The delimiter byte of an open or opaque entry, in and out. */
enum memoed_delimiter {
  MEMOED_DELIM_PAREN = 0,
  MEMOED_DELIM_BRACKET = 1,
  MEMOED_DELIM_BRACE = 2,
  MEMOED_DELIM_NONE = 3
};

/* Output entry tags and the fields of memoed_output_entry each uses
 * (`detail` is the byte that tells a token of its kind apart, `flag` a
 * yes-or-no about it). */
enum memoed_output_tag {
  MEMOED_OUT_OPEN = 0,     /* detail: delimiter, flag: kept (a repeat entry names this group),
                              span */
  MEMOED_OUT_CLOSE = 1,    /* nothing */
  MEMOED_OUT_IDENT = 2,    /* detail: raw, span, text (without `r#`) */
  MEMOED_OUT_PUNCT = 3,    /* detail: char, flag: joint, span */
  MEMOED_OUT_LITERAL = 4,  /* span, text */
  MEMOED_OUT_REUSE = 5,    /* span: the index of the input tree, given back exactly as the
                              compiler gave it */
  MEMOED_OUT_TEXT_RUN = 6, /* flag: kept, text: call-site tokens written as source text */
  MEMOED_OUT_REPEAT = 7    /* span: the index of an earlier kept open or text run entry, whose
                              group or tokens come again here; detail: this is its last repeat */
};

typedef struct memoed_output_entry {
  uint8_t tag;
  uint8_t detail;
  uint8_t flag;
  uint8_t unused;
  uint32_t span;
  uint32_t text_start;
  uint32_t text_len;
} memoed_output_entry;

typedef struct memoed_output {
  uint8_t* data;
  size_t len;
} memoed_output;

/* Expands one macro invocation. Always returns a status and fills `out`
 * (possibly with an empty buffer); `out` must later go to memoed_free. */
int memoed_expand(uint32_t kind, const uint8_t* attr, size_t attr_len, const uint8_t* item,
                  size_t item_len, memoed_output* out);

/* Releases a buffer that memoed_expand allocated. Accepts an empty output. */
void memoed_free(memoed_output* out);

#ifdef __cplusplus
}
#endif

#endif /* MEMOED_ABI_H_ */
