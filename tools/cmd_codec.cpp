// qlcrypt codec ...: Base64, LZW, packed decimal, hexadecimal codes and the
// additive checksum.
#include <CLI/CLI.hpp>

#include <memory>

#include "qlcrypt/codec/base64.h"
#include "qlcrypt/codec/decimal.h"
#include "qlcrypt/codec/lzw.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace cli {
namespace {

// Options of one subcommand. CLI11 keeps references to these fields and fills them while parsing,
// long after the function that registered them has returned, so the struct lives behind a
// shared_ptr that the callback captures.
struct InOut {
  std::string mode, in = "-";
  bool lenient = false;
  Output out;
};

// Base64 as the encoder writes it: the alphabet in groups of four, "=" only
// at the end (at most two), line breaks and spaces anywhere between.
bool isBase64(const std::string &text) {
  // n counts letters and padding together, blanks left out; pad counts the "=" alone.
  size_t n = 0, pad = 0;
  for (unsigned char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    // Once a "=" has been counted, a letter after it is refused by the next branch: "YQ==" passes,
    // "YQ=a" does not.
    if (c == '=') {
      ++pad;
    } else if (!letter || pad) {
      return false;
    }
    ++n;
  }
  // "YQ==" gives n 4 and pad 2 and passes; "YWJ" gives n 3 and fails; "A===" has whole groups but
  // pad 3 and fails. Empty or blank text gives n 0 and passes.
  return n % 4 == 0 && pad <= 2;
}

// Registers what the two-way codecs have in common. The help text reads modes[0] and modes[1], so
// the list must hold two names. The options refer into *o without owning it: the caller must
// capture o in the callback to keep it alive.
CLI::App *inOut(CLI::App *codec, const char *name, const char *help, std::shared_ptr<InOut> o,
                std::vector<std::string> modes, const char *what) {
  auto *sub = codec->add_subcommand(name, help);
  sub->add_option("mode", o->mode, modes[0] + " or " + modes[1])->required()->check(CLI::IsMember(modes));
  addInput(sub, o->in, "input");
  o->out.addTo(sub, what);
  return sub;
}

void addBase64(CLI::App *codec) {
  auto o = std::make_shared<InOut>();
  auto *sub = inOut(codec, "base64", "Base64 (standard alphabet, \"=\" padding, one line)", o, {"encode", "decode"},
                    "the result");
  sub->footer(example("  qlcrypt codec base64 encode -i photo.jpg -o photo.b64\n"
                      "  echo YWJj | qlcrypt codec base64 decode"));
  sub->add_flag("--lenient", o->lenient, "decode: skip what is not Base64, as the library reads it");
  sub->callback([o] {
    std::string in = readInput(o->in);
    Progress progress(o->mode == "encode" ? "encoding" : "decoding", in.size());
    // The text gets a closing line break, except for empty input, which gives an empty result
    // rather than a lone newline.
    if (o->mode == "encode") return writeOutput(o->out.path, Base64::Encode(in) + (in.empty() ? "" : "\n"));
    if (!o->lenient && !isBase64(in))
      throw Failure("the input is not Base64 (the alphabet in groups of four; --lenient skips other bytes)");
    std::string out = Base64::Decode(in);
    // With --lenient this is the one check left. Input holding something besides blanks must
    // decode to at least one byte; blank input rightly gives an empty result.
    if (out.empty() && in.find_first_not_of(" \t\r\n") != std::string::npos) throw Failure("the input is not Base64");
    o->out.write(out);
  });
}

void addLzw(CLI::App *codec) {
  auto o = std::make_shared<InOut>();
  auto *sub = inOut(codec, "lzw", "LZW compression (9- to 15-bit codes)", o, {"compress", "expand"}, "the result");
  sub->footer(example("  qlcrypt codec lzw compress -i data.txt -o data.lzw\n"
                      "  qlcrypt codec lzw expand -i data.lzw -o data.txt"));
  sub->add_flag("--lenient", o->lenient, "expand: whatever the input holds, as the library reads it");
  sub->callback([o] {
    std::string in = readInput(o->in);
    bool compress = o->mode == "compress";
    Progress progress(compress ? "compressing" : "expanding", in.size());
    // The first argument goes with the method called next: 1 for Compress, 2 for Expand.
    auto lzw = std::make_unique<TLzw>(compress ? 1 : 2, in);
    std::string out = compress ? lzw->Compress() : lzw->Expand();
    // An empty result is right only for the stream of an empty input.
    if (!compress && !o->lenient && out.empty() && in != std::make_unique<TLzw>(1, std::string())->Compress())
      throw Failure("the input is not a whole LZW stream");
    // The expander makes bytes of any input: a stream is taken when
    // compressing what it gives makes the stream again.
    if (!compress && !o->lenient) {
      // out is a string of its own, so the expander can be released before the second TLzw is
      // built, and the two need not be in memory together.
      lzw.reset();
      // The comparison is byte for byte, so a stream with bytes added behind its end is refused
      // even if it expands to sensible data.
      if (std::make_unique<TLzw>(1, out)->Compress() != in)
        throw Failure("the input is not an LZW stream of this format (--lenient expands it anyway)");
    }
    o->out.write(out);
  });
}

void addDecimal(CLI::App *codec) {
  // Unlike InOut, "in" starts empty and not as "-": the callback tells from its emptiness whether
  // --in was given.
  struct O {
    std::string mode, value, in;
    Output out;
  };
  auto o = std::make_shared<O>();
  auto *sub = codec->add_subcommand("decimal", "packed decimal: two digits to a byte, and back");
  sub->add_option("mode", o->mode, "pack or unpack")->required()->check(CLI::IsMember({"pack", "unpack"}));
  sub->add_option("value", o->value, "pack: the digits; unpack: the packed bytes in hexadecimal");
  sub->add_option("-i,--in", o->in, "pack: a file of digits; unpack: a file of packed bytes");
  o->out.addTo(sub, "the result");
  sub->footer(example("  qlcrypt codec decimal pack 12345          # prints 012345\n"
                      "  qlcrypt codec decimal unpack 012345       # prints 012345"));
  sub->callback([o] {
    // The two sides are equal when both sources are missing or both are given, so exactly one gets
    // through. An empty value on the command line counts as missing.
    if (o->value.empty() == o->in.empty()) throw UsageError("give the value or --in");
    if (o->mode == "pack") {
      // Line breaks are dropped from the end alone, since a file of digits commonly closes with
      // one; a break between digits stays in and goes to the conversion.
      std::string digits = o->in.empty() ? o->value : readInput(o->in);
      while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) digits.pop_back();
      // The digits are passed on as a C string, which would end at a zero byte and silently lose
      // whatever follows.
      if (digits.find('\0') != std::string::npos) throw Failure("not decimal digits");
      // The conversion is not told the size of this buffer. By the failure text below it refuses
      // 80 digits, and 79 digits at two to a byte take 40 bytes.
      unsigned char buf[64] = {0};
      int n = String2PackedDec(digits.c_str(), buf);
      if (n < 0) throw Failure("not decimal digits, or 80 of them or more");
      // Packed bytes are not readable text, so hexadecimal is the default here. The five digits
      // 12345 fill three bytes and print as 012345.
      return o->out.write(std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(n)), Encoding::Hex);
    }
    // The command line carries the packed bytes as hexadecimal, a file carries them raw.
    std::string packed = o->in.empty() ? fromHex(o->value) : readInput(o->in);
    // Keeps the text size below within int: 0x3FFFFFFF * 2 + 1 is 0x7FFFFFFF, the largest 32-bit
    // int.
    if (packed.size() > 0x3FFFFFFF) throw Failure("input too large");
    // Two characters for each byte and one spare: three packed bytes get room for seven.
    std::string text(packed.size() * 2 + 1, '\0');
    int n = PackedDec2String(reinterpret_cast<const unsigned char *>(packed.data()), static_cast<int>(packed.size()),
                             &text[0], static_cast<int>(text.size()));
    if (n < 0) throw Failure("not packed decimal (a nibble above 10)");
    // n is the length really written; the rest of the buffer must go before the text is printed.
    text.resize(static_cast<size_t>(n));
    writeOutput(o->out.path, text + "\n");
  });
}

void addHexAndChecksum(CLI::App *codec) {
  auto b = std::make_shared<InOut>();
  auto *bcd = codec->add_subcommand("bcd", "each byte as two upper-case hexadecimal digits");
  addInput(bcd, b->in, "input");
  b->out.addTo(bcd, "the text");
  bcd->footer(example("  qlcrypt codec bcd -i key.bin"));
  // A byte of value 0x4A becomes the two characters 4A. Empty input still prints the line break.
  bcd->callback([b] { writeOutput(b->out.path, String2BCD(readInput(b->in)) + "\n"); });

  auto c = std::make_shared<InOut>();
  auto *sum = codec->add_subcommand("checksum", "the sum of the bytes modulo 2^32 (4 bytes, hexadecimal unless told)");
  addInput(sum, c->in, "input");
  c->out.addTo(sum, "the checksum");
  sum->footer(example("  qlcrypt codec checksum -i message.bin"));
  // For the bytes 0x61, 0x62 and 0x63 the sum is 0x126; a sum past 32 bits wraps around.
  sum->callback([c] { c->out.write(CheckSum(readInput(c->in)), Encoding::Hex); });
}

}  // namespace

void addCodecCommands(CLI::App &app) {
  auto *codec = app.add_subcommand("codec", "Base64, LZW, packed decimal and other codes");
  // Exactly one subcommand must follow, so "codec" alone is a usage error.
  codec->require_subcommand(1);
  codec->footer(example("  qlcrypt codec base64 encode -i file"));
  addBase64(codec);
  addLzw(codec);
  addDecimal(codec);
  addHexAndChecksum(codec);
}

}  // namespace cli
