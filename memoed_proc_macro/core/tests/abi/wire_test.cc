/*
 * Checks the byte format in which tokens enter and leave the expander. Input buffers are assembled
 * entry by entry and decoded into token streams, while encoded streams are turned back into short
 * strings such as `reuse 10`, so that a test can compare a whole output with a list. One small
 * sample function serves most of the tests, and its indices 10 to 16 reappear in the expected
 * outputs. The last test goes through the C entry points instead, and checks stops and the release
 * of their buffers.
 */
#include "abi/wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "memoed/abi.h"
#include "tokens/lexer.h"
#include "tokens/token_dump.h"

namespace memoed {
namespace {

// Builds input buffers the way the bridge does.
class InputBuilder {
 public:
  // An entry is a tag byte followed by its fields, here the token's index and its delimiter. A
  // closing entry is the tag alone, so a group is known by the index of its opening.
  InputBuilder& open(uint32_t index, uint8_t delim) {
    bytes_.push_back(0);
    u32(index);
    bytes_.push_back(delim);
    return *this;
  }
  InputBuilder& close() {
    bytes_.push_back(1);
    return *this;
  }
  InputBuilder& ident(uint32_t index, const std::string& text, bool raw = false) {
    bytes_.push_back(2);
    u32(index);
    bytes_.push_back(raw ? 1 : 0);
    text_(text);
    return *this;
  }
  InputBuilder& punct(uint32_t index, char c, bool joint) {
    bytes_.push_back(3);
    u32(index);
    bytes_.push_back(static_cast<uint8_t>(c));
    bytes_.push_back(joint ? 1 : 0);
    return *this;
  }
  InputBuilder& literal(uint32_t index, const std::string& text) {
    bytes_.push_back(4);
    u32(index);
    text_(text);
    return *this;
  }
  // Stands for a whole group whose contents are not sent. One such entry decodes to two tokens, an
  // open and a close.
  InputBuilder& opaque(uint32_t index, uint8_t delim) {
    bytes_.push_back(5);
    u32(index);
    bytes_.push_back(delim);
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  // Low byte first, whatever the host's byte order: 300 (0x12C) becomes 2C 01 00 00.
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // The length goes first, in bytes, because the text has no terminator.
  void text_(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
  }
  std::vector<uint8_t> bytes_;
};

// fn f(r#type: u32) { <opaque> }
std::vector<uint8_t> sample_item() {
  // `bytes()` refers into the temporary builder. Returning by value copies the vector before the
  // builder is destroyed at the end of the statement.
  return InputBuilder()
      .ident(10, "fn")
      .ident(11, "f")
      .open(12, 0)
      .ident(13, "type", true)
      .punct(14, ':', false)
      .ident(15, "u32")
      .close()
      .opaque(16, 2)
      .bytes();
}

TEST(Wire, DecodeKeepsEveryTokenWithItsIndex) {
  std::vector<uint8_t> bytes = sample_item();
  std::optional<TokenStream> decoded = decode_input(bytes.data(), bytes.size());
  ASSERT_TRUE(decoded.has_value());
  const TokenStream& s = *decoded;
  // Eight entries give nine tokens, since the opaque group counts as two: tokens 7 and 8.
  ASSERT_EQ(s.size(), 9u);
  EXPECT_TRUE(s[0].is_ident("fn"));
  EXPECT_EQ(s[0].span, 10u);
  EXPECT_EQ(s[2].kind, TokenKind::kOpen);
  // The offset is relative to the open token: 2 + 4 = 6, the index of the close checked below.
  EXPECT_EQ(s[2].close_offset, 4u);
  EXPECT_TRUE(s[3].raw);
  EXPECT_EQ(s[3].text, "type");
  EXPECT_EQ(s[6].kind, TokenKind::kClose);
  EXPECT_TRUE(s[7].opaque);
  EXPECT_EQ(s[7].source, 16u);
  EXPECT_EQ(s.tree_end(7), 9u);
}

TEST(Wire, MalformedBuffersAreErrorsNotCrashes) {
  std::vector<uint8_t> good = sample_item();
  // Every truncation of a valid buffer, and some nonsense. A cut at an entry
  // boundary outside any group is a shorter valid buffer; inside one it is not.
  for (size_t len = 1; len < good.size(); ++len) {
    std::optional<TokenStream> r = decode_input(good.data(), len);
    // Success is allowed here, but only with no group left open. A cut after the 12 bytes of `fn`
    // (tag, index, raw flag, length, two letters) falls on an entry boundary, for example.
    if (r) {
      EXPECT_EQ(r->open_depth(), 0u) << len;
    }
  }
  std::vector<std::vector<uint8_t>> bad = {
      {1},                                    // close without open
      {9, 0, 0, 0, 0},                        // unknown tag
      {0, 1, 0, 0, 0, 0},                     // open never closed
      {2, 0, 0, 0, 0, 0, 255, 255, 255, 255}  // text longer than the buffer
  };
  for (const auto& b : bad) EXPECT_FALSE(decode_input(b.data(), b.size()).has_value());
}

// Reads back the entries of an output buffer as a readable list, checking
// that the buffer is laid out as its header says.
std::vector<std::string> describe_output(const std::vector<uint8_t>& out) {
  uint32_t header[2] = {0, 0};
  EXPECT_GE(out.size(), sizeof header);
  // EXPECT records a failure and carries on, so this return is what prevents the copy below from
  // reading past a short buffer.
  if (out.size() < sizeof header) return {};
  std::memcpy(header, out.data(), sizeof header);
  // header[0] counts the entries and header[1] the bytes of text after them. The three parts must
  // fill the buffer exactly, with nothing left over.
  size_t entry_bytes = header[0] * sizeof(memoed_output_entry);
  EXPECT_EQ(out.size(), sizeof header + entry_bytes + header[1]);
  if (out.size() != sizeof header + entry_bytes + header[1]) return {};
  std::vector<memoed_output_entry> table(header[0]);
  // Copied into a real array of entries, as the bytes in the buffer need not be aligned for the
  // struct.
  if (entry_bytes != 0) std::memcpy(table.data(), out.data() + sizeof header, entry_bytes);
  std::string text(reinterpret_cast<const char*>(out.data()) + sizeof header + entry_bytes,
                   header[1]);

  std::vector<std::string> entries;
  for (const memoed_output_entry& e : table) {
    // Start and length index the one text area that the entries share.
    EXPECT_LE(e.text_start + e.text_len, text.size());
    std::string entry_text = text.substr(e.text_start, e.text_len);
    std::string span = "@" + std::to_string(e.span);
    switch (e.tag) {
      case 0:
        entries.push_back("open" + span + (e.flag ? " kept" : ""));
        break;
      case 1:
        entries.push_back("close");
        break;
      case 2:
        entries.push_back("ident " + entry_text + span);
        break;
      case 3:
        entries.push_back(std::string("punct ") + static_cast<char>(e.detail) + span);
        break;
      case 4:
        entries.push_back("literal " + entry_text + span);
        break;
      // For a reuse the `span` field holds the index of an input token, and for a repeat below it
      // holds the number of the earlier kept piece, so neither is printed with `@`.
      case 5:
        entries.push_back("reuse " + std::to_string(e.span));
        break;
      case 6:
        entries.push_back("text " + entry_text + (e.flag ? " kept" : ""));
        break;
      case 7:
        entries.push_back("repeat " + std::to_string(e.span) + (e.detail ? " last" : ""));
        break;
      default:
        // An unknown tag ends the list with `?`, which matches no expected list and so fails the
        // calling test.
        entries.push_back("?");
        return entries;
    }
  }
  return entries;
}

TEST(Wire, AnEmptyOutputIsJustItsHeader) {
  std::vector<uint8_t> out = encode_output(TokenStream());
  EXPECT_EQ(out.size(), 8u);
  EXPECT_TRUE(describe_output(out).empty());
}

// `reuse 12` covers the parenthesised group from open to close, so 13, 14 and 15 do not appear.
// The opaque group goes back by its index in the same way.
TEST(Wire, InputTokensGoBackByReuseWholeGroupsAtOnce) {
  std::vector<uint8_t> bytes = sample_item();
  TokenStream s = decode_input(bytes.data(), bytes.size()).value();
  EXPECT_EQ(describe_output(encode_output(s)),
            (std::vector<std::string>{"reuse 10", "reuse 11", "reuse 12", "reuse 16"}));
}

// Mixes new tokens, input tokens and a new token with a user span, to show where one kind of entry
// stops and the next begins. The brace group made of new tokens melts into the text run, but the
// parenthesis around input tokens needs its own open and close. 4294967295 is the largest 32-bit
// value, printed for tokens pushed without a span.
TEST(Wire, CallSiteTokensTravelAsTextRuns) {
  std::vector<uint8_t> bytes = sample_item();
  TokenStream item = decode_input(bytes.data(), bytes.size()).value();
  TokenStream out;
  out.push_puncts("::");
  out.push_ident("core");
  out.push_puncts("::");
  out.push_ident("compile_error");
  out.push_punct('!');
  TokenStream inner;
  inner.push_literal("\"x\"");
  out.push_group(Delimiter::kBrace, inner);
  out.append(item, 0, 2);          // reused `fn f`
  // Span 11 is also that of `f`, yet the expected entry is `ident ok@11` and not `reuse 11`:
  // sharing a span does not make a token an input token.
  out.push_ident("ok", 11, true);  // a new token with a user span
  TokenStream args;
  // The end is exclusive: tokens 3 to 5 are `r#type : u32`, without the parentheses at 2 and 6.
  args.append(item, 3, 6);
  out.push_group(Delimiter::kParen, args);  // a new group around user tokens
  EXPECT_EQ(describe_output(encode_output(out, 3)),
            (std::vector<std::string>{"text ::core::compile_error!{\"x\"}", "reuse 10", "reuse 11",
                                      "ident ok@11", "open@4294967295", "reuse 13", "reuse 14",
                                      "reuse 15", "close"}));
}

TEST(Wire, ARunNeverEndsInAJointPunct) {
  TokenStream out;
  out.push_ident("a");
  out.push_ident("b");
  out.push_ident("c");
  // The quote is joined to the `x` after it, which has a span of its own and cannot be part of the
  // run. The quote therefore leaves the run as well and becomes a separate entry.
  out.push_punct('\'', true);
  out.push_ident("x", 3);
  std::vector<std::string> entries = describe_output(encode_output(out, 3));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], "text a b c");
  EXPECT_EQ(entries[1], "punct '@4294967295");
}

// A text run has a blank only where two tokens would fuse, and lexes back to
// the same tokens with the same spacing.
TEST(Wire, TextRunsAreCompactAndLexBackToTheSameTokens) {
  struct Case {
    const char* source;
    const char* text;
  };
  // The sources put blanks between tokens, and the expected texts keep the ones that matter. `x.0
  // .1` needs its blank because `0.1` would lex as one number, and `> >` because `>>` would make
  // the first `>` joint.
  const Case cases[] = {
      {"a . clone ( )", "a.clone()"},
      {"std :: sync :: Mutex :: new ( x )", "std::sync::Mutex::new(x)"},
      {"x . 0 . 1", "x.0 .1"},
      {"1 . max ( 2 )", "1 .max(2)"},
      {"r #x", "r #x"},
      {"b 'a'", "b 'a'"},
      {"c \"s\"", "c \"s\""},
      {"# \"s\"", "# \"s\""},
      {"& 'a T", "& 'a T"},
      {"'a : 'b", "'a: 'b"},
      {"Vec < Vec < u8 > >", "Vec<Vec<u8> >"},
      {"x = - 1 ;", "x= -1;"},
      {"fn f ( ) -> u8 { 0 }", "fn f()->u8{0}"},
      {"[ 1 , 2.0 , \"s\" ]", "[1,2.0,\"s\"]"},
      {"1 u8", "1 u8"},
      {"\"s\" #", "\"s\" #"},
      {"# [ doc = \"d\" ] pub fn g ( )", "#[doc=\"d\"]pub fn g()"},
      {"if a { b } else { c }", "if a{b}else{c}"},
  };
  for (const Case& c : cases) {
    TokenStream tokens = lex(c.source).value();
    std::vector<std::string> entries = describe_output(encode_output(tokens, 1));
    ASSERT_EQ(entries.size(), 1u) << c.source;
    std::string text = entries[0].substr(std::string("text ").size());
    EXPECT_EQ(text, c.text) << c.source;
    // The text alone could look right and still fuse two tokens, so both streams are dumped and
    // compared too.
    EXPECT_EQ(testing::dump(lex(text).value()), testing::dump(tokens)) << c.source;
  }
}

// A text run or group written before comes again as a repeat of the first,
// which is marked kept; the last repeat may take it. A group is only the
// same with the same spans and sources.
TEST(Wire, RepeatedRunsAndGroupsComeAgainAsRepeats) {
  std::vector<uint8_t> bytes = sample_item();
  TokenStream item = decode_input(bytes.data(), bytes.size()).value();
  TokenStream args;  // `r#type, r#type`, both from the input
  args.append(item, 3, 4);
  args.push_punct(',');
  args.append(item, 3, 4);
  TokenStream run = lex("x.clone();").value();
  TokenStream out;
  // Three rounds show the three forms: written out and marked kept, repeated, and repeated for the
  // last time. Repeat 0 is the text run and repeat 1 the group.
  for (int k = 0; k < 3; ++k) {
    out.append(run);
    out.push_group(Delimiter::kParen, args);
    out.append(item, 0, 1);  // ends the run
  }
  out.push_group(Delimiter::kParen, args, 7);  // another span: not the same group
  EXPECT_EQ(describe_output(encode_output(out)),
            (std::vector<std::string>{"text x.clone(); kept", "open@4294967295 kept", "reuse 13",
                                      "punct ,@4294967295", "reuse 13", "close", "reuse 10",
                                      "repeat 0", "repeat 1", "reuse 10", "repeat 0 last",
                                      "repeat 1 last", "reuse 10", "open@7", "reuse 13",
                                      "punct ,@4294967295", "reuse 13", "close"}));
}

// A stop's output: its start and end span handles, then the message.
struct StopOutput {
  SpanId start;
  SpanId end;
  std::string message;
};

// The message has no length field: it is whatever follows the two spans. It is copied out, so the
// result outlives `memoed_free`.
StopOutput read_stop(const memoed_output& out) {
  StopOutput stop{};
  if (out.data == nullptr || out.len < 2 * sizeof(SpanId)) {
    // ASSERT macros need a function returning void, so the failure is recorded by hand and a
    // zeroed result returned.
    ADD_FAILURE() << "a stop without its spans";
    return stop;
  }
  std::memcpy(&stop.start, out.data, sizeof(SpanId));
  std::memcpy(&stop.end, out.data + sizeof(SpanId), sizeof(SpanId));
  stop.message.assign(reinterpret_cast<const char*>(out.data) + 2 * sizeof(SpanId),
                      out.len - 2 * sizeof(SpanId));
  return stop;
}

TEST(Abi, GarbageInputStopsWithAMessageAtTheAttribute) {
  const uint8_t garbage[] = {0xff, 0x00, 0x13};
  memoed_output out{};
  EXPECT_EQ(memoed_expand(MEMOED_MACRO_MEMOED, garbage, sizeof garbage, nullptr, 0, &out),
            MEMOED_STOP);
  StopOutput stop = read_stop(out);
  EXPECT_EQ(stop.start, kCallSite);
  EXPECT_EQ(stop.end, kCallSite);
  EXPECT_NE(stop.message.find("malformed"), std::string::npos) << stop.message;
  // `out` is used again by the next call, so each buffer is released first; the release also
  // resets `data` to null.
  memoed_free(&out);
  EXPECT_EQ(out.data, nullptr);
  // The item is checked as well as the attribute.
  EXPECT_EQ(memoed_expand(MEMOED_MACRO_MEMOED, nullptr, 0, garbage, sizeof garbage, &out),
            MEMOED_STOP);
  EXPECT_NE(read_stop(out).message.find("malformed"), std::string::npos);
  memoed_free(&out);
  EXPECT_EQ(memoed_expand(7, nullptr, 0, nullptr, 0, &out), MEMOED_STOP);
  memoed_free(&out);
  // With no place to put a message, the call must still report the stop through its return value.
  EXPECT_EQ(memoed_expand(0, nullptr, 0, nullptr, 0, nullptr), MEMOED_STOP);
  memoed_free(nullptr);
}

}  // namespace
}  // namespace memoed
