// qlcrypt codec ...: Base64, LZW, packed decimal, hexadecimal codes and the
// additive checksum.
#include <CLI/CLI.hpp>

#include <memory>
#include <new>
#include <string_view>

#include "qlcrypt/codec/base64.h"
#include "qlcrypt/codec/decimal.h"
#include "qlcrypt/codec/lzw.h"
#include "tools/base64_stream.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace cli {
namespace {

// Registers the codec subcommands base64, lzw, decimal, bcd and checksum with the command line
// parser. Each add function puts its options in a shared struct, binds the parser to the fields
// and captures the pointer in the callback, so the fields are still there when the callback runs
// after parsing. Base64 works in pieces that pass through StreamedResult, while the other commands
// hold their input in memory as a whole. Data that does not fit the format ends in Failure, and a
// wrong combination of options in UsageError.
struct InOut {
  std::string mode, in = "-";
  bool lenient = false;
  Output out;
};

// The result of a streamed command. A file is put in place only when whole
// (OutputStream); standard output is held back for its first few MiB, so
// that a fault found in an input of common size leaves nothing printed.
class StreamedResult {
 public:
  // Only the path "-" is held back; with a file the bytes go straight on to OutputStream.
  explicit StreamedResult(const std::string &path) : out_(path), holding_(path == "-") {}
  void write(std::string_view bytes) {
    if (!holding_) return out_.write(bytes);
    held_.append(bytes);
    // The piece that brings the buffer to 8 MiB ends the holding: with pieces of 5 MiB the second
    // one makes 10 MiB, all of it is written at once, and later pieces pass straight through.
    if (held_.size() < kHeld) return;
    holding_ = false;
    out_.write(held_);
    // Swapping with a temporary gives the memory back and leaves held_ empty, so commit() does not
    // write the same bytes a second time.
    std::string().swap(held_);
  }
  // Must come last, after the input has been judged: a callback that throws before this drops
  // held_ together with the object.
  void commit() {
    if (!held_.empty()) out_.write(held_);
    out_.commit();
  }

 private:
  static constexpr size_t kHeld = 8u << 20;
  OutputStream out_;
  bool holding_;
  std::string held_;
};

// modes must hold at least two names, since the help text reads modes[0] and modes[1]. The parser
// keeps references to the fields of o, so the caller has to keep o alive, which it does by
// capturing it in the callback.
CLI::App *inOut(CLI::App *codec, const char *name, const char *help, std::shared_ptr<InOut> o,
                std::vector<std::string> modes, const char *what) {
  auto *sub = codec->add_subcommand(name, help);
  sub->add_option("mode", o->mode, modes[0] + " or " + modes[1])->required()->check(choices(modes));
  addInput(sub, o->in, "input");
  o->out.addTo(sub, what);
  return sub;
}

void addBase64(CLI::App *codec) {
  auto o = std::make_shared<InOut>();
  auto *sub = inOut(codec, "base64", "Base64 (standard alphabet, \"=\" padding, one line)", o, {"encode", "decode"},
                    "the result");
  sub->footer(example("  qlcrypt codec base64 encode -i photo.jpg -o photo.b64\n"
                      "  echo YWJj | qlcrypt codec base64 decode -o abc.txt"));
  sub->add_flag("--lenient", o->lenient, "decode: skip what is not Base64, as the library reads it");
  sub->callback([o] {
    // In pieces, however large the input: the same text and bytes as the
    // library's one call over the whole.
    StreamedResult out(o->out.path);
    auto write = [&out](std::string_view bytes) { out.write(bytes); };
    if (o->mode == "encode") {
      Base64Encoder encoder(write);
      streamInput(o->in, "encoding", [&](const unsigned char *p, size_t n) { encoder.take(p, n); });
      encoder.finish();
      if (!encoder.empty()) out.write("\n");
      return out.commit();
    }
    const Encoding printed = o->out.encoding(Encoding::Raw);
    if (printed == Encoding::Raw) checkBinaryOutput(o->out.path);
    Base64Encoder reencoder(write);
    // Decoded pieces need not end on a group of three bytes, so Base64 output runs through a
    // second encoder instead of being encoded piece by piece. Hexadecimal has two digits for each
    // byte and can be written as it comes.
    Base64Decoder decoder([&](std::string_view bytes) {
      if (printed == Encoding::Hex)
        out.write(toHex(std::string(bytes)));
      else if (printed == Encoding::Base64)
        reencoder.take(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
      else
        out.write(bytes);
    });
    streamInput(o->in, "decoding", [&](const unsigned char *p, size_t n) { decoder.take(p, n); });
    // The decoder is finished before its verdicts are read, as the end of the input can still
    // change them. --lenient waives the strict test alone: input that is neither whole nor blank
    // fails with it too.
    const bool whole = decoder.finish();
    if (!o->lenient && !decoder.strict())
      throw Failure("the input is not Base64 (the alphabet in groups of four; --lenient skips other bytes)");
    if (!whole && !decoder.blank()) throw Failure("the input is not Base64");
    // Has to wait until the decoder is finished, because that may still hand over bytes.
    if (printed == Encoding::Base64) reencoder.finish();
    if (printed != Encoding::Raw) out.write("\n");
    out.commit();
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
    auto lzw = std::make_unique<TLzw>(compress ? 1 : 2, in);
    std::string out = compress ? lzw->Compress() : lzw->Expand();
    // A stream is never empty (it ends in its end code): the library gives
    // nothing when its output buffer cannot be had.
    if (compress && out.empty()) throw std::bad_alloc();
    // An empty result is right only for the stream of an empty input.
    if (!compress && !o->lenient && out.empty() && in != std::make_unique<TLzw>(1, std::string())->Compress())
      throw Failure("the input is not a whole LZW stream");
    // The expander makes bytes of any input: a stream is taken when
    // compressing what it gives makes the stream again.
    if (!compress && !o->lenient) {
      // The expander is released before the compressor is built, so the two do not take up memory
      // side by side.
      lzw.reset();
      std::string again = std::make_unique<TLzw>(1, out)->Compress();
      // An empty stream here means a lack of memory, not a fault of the input, and is told apart
      // before the comparison.
      if (again.empty()) throw std::bad_alloc();
      if (again != in)
        throw Failure("the input is not an LZW stream of this format (--lenient expands it anyway)");
    }
    o->out.write(out);
  });
}

void addDecimal(CLI::App *codec) {
  struct O {
    std::string mode, value, in;
    Output out;
  };
  auto o = std::make_shared<O>();
  auto *sub = codec->add_subcommand("decimal", "packed decimal: two digits to a byte, and back");
  sub->add_option("mode", o->mode, "pack or unpack")->required()->check(choices({"pack", "unpack"}));
  sub->add_option("value", o->value, "pack: the digits; unpack: the packed bytes in hexadecimal");
  sub->add_option("-i,--in", o->in, "pack: a file of digits; unpack: a file of packed bytes");
  o->out.addTo(sub, "the result");
  sub->footer(example("  qlcrypt codec decimal pack 12345          # prints 012345\n"
                      "  qlcrypt codec decimal unpack 012345       # prints 012345"));
  sub->callback([o] {
    // Exactly one of the two must be given: the comparison is true both when the two are empty and
    // when the two are filled. A value of "" counts as not given.
    if (o->value.empty() == o->in.empty()) throw UsageError("give the value or --in");
    if (o->mode == "pack") {
      std::string digits = o->in.empty() ? o->value : readInput(o->in);
      while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) digits.pop_back();
      // The digits are passed on as a C string, which would end at the first zero byte and
      // silently drop what follows it.
      if (digits.find('\0') != std::string::npos) throw Failure("not decimal digits");
      unsigned char buf[64] = {0};
      int n = String2PackedDec(digits.c_str(), buf);
      if (n < 0) throw Failure("not decimal digits, or 80 of them or more");
      // n counts packed bytes, not digits: "12345" becomes the three bytes 01 23 45, printed as
      // 012345. The explicit length keeps bytes that are zero.
      return o->out.write(std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(n)), Encoding::Hex);
    }
    std::string packed = o->in.empty() ? fromHex(o->value) : readInput(o->in);
    // Twice 0x3FFFFFFF plus one is 0x7FFFFFFF, the largest int, so below this limit both lengths
    // passed to the library fit their casts.
    if (packed.size() > 0x3FFFFFFF) throw Failure("input too large");
    std::string text(packed.size() * 2 + 1, '\0');
    int n = PackedDec2String(reinterpret_cast<const unsigned char *>(packed.data()), static_cast<int>(packed.size()),
                             &text[0], static_cast<int>(text.size()));
    if (n < 0) throw Failure("not packed decimal (a nibble above 10)");
    // The buffer was sized for two characters a byte and one more; n is the length really used.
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
  bcd->callback([b] { writeOutput(b->out.path, String2BCD(readInput(b->in)) + "\n"); });

  auto c = std::make_shared<InOut>();
  auto *sum = codec->add_subcommand("checksum", "the sum of the bytes modulo 2^32 (4 bytes, hexadecimal unless told)");
  addInput(sum, c->in, "input");
  c->out.addTo(sum, "the checksum");
  sum->footer(example("  qlcrypt codec checksum -i message.bin"));
  sum->callback([c] { c->out.write(CheckSum(readInput(c->in)), Encoding::Hex); });
}

}  // namespace

void addCodecCommands(CLI::App &app) {
  auto *codec = app.add_subcommand("codec", "Base64, LZW, packed decimal and other codes");
  // One subcommand is required, so a bare "codec" is refused by the parser.
  codec->require_subcommand(1);
  codec->footer(example("  qlcrypt codec base64 encode -i file"));
  addBase64(codec);
  addLzw(codec);
  addDecimal(codec);
  addHexAndChecksum(codec);
}

}  // namespace cli
