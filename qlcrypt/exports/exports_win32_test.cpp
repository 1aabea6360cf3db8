// The DLLs as a Windows client meets them, 32-bit or 64-bit: the export
// tables of the built files and the calling convention of every exported
// function.
//  - qlcrypt.dll and confcrypt.dll: each ordinal of their .def answers and
//    carries no name, plain or decorated.
//  - The token libraries (Tessel.dll): the ZRBSign_* functions under their
//    plain names; MyPublicKey likewise in qlcrypt.dll. No export of any of
//    them carries a decoration (@N).
//  - 32 bits: the flat functions (and MyPublicKey) are __cdecl, the caller
//    removes the arguments; the ZRBSign_* functions are __stdcall, the callee
//    does. 64 bits have one convention, in which every function leaves the
//    stack as the caller made it. A call through a thunk that counts the
//    bytes the callee took off the stack tells which, whatever the headers
//    declare.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qlcrypt/exports/confcrypt_flat.h"
#include "qlcrypt/exports/qlcrypt_flat.h"
#include "qlcrypt/exports/zrbsign.h"
#include "qlcrypt/platform/module.h"
#include "testsupport/test_support.h"

// Calls fn with words zero arguments, the stack aligned to 16 bytes at the
// call, and returns how many bytes of arguments fn removed.
extern "C" unsigned qlStackTaken(const void *fn, unsigned words);
#if defined(__i386__)
// Arguments of four bytes, all on the stack.
asm(".text\n"
    ".globl _qlStackTaken\n"
    "_qlStackTaken:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  movl %esp, %esi\n"         // %esi: the frame to come back to
    "  movl 12(%ebp), %ecx\n"
    "  leal (,%ecx,4), %edx\n"
    "  subl %edx, %esp\n"
    "  andl $-16, %esp\n"
    "  addl %edx, %esp\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  pushl $0\n"
    "  decl %ecx\n"
    "  jmp 1b\n"
    "2:\n"
    "  movl %esp, %ebx\n"         // %ebx: the stack at the call
    "  call *8(%ebp)\n"
    "  movl %esp, %eax\n"
    "  subl %ebx, %eax\n"
    "  movl %esi, %esp\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");
#elif defined(__x86_64__)
// Arguments of eight bytes: the first four in %rcx, %rdx, %r8, %r9, the
// rest on the stack above the 32 bytes of the callee's home area.
asm(".text\n"
    ".globl qlStackTaken\n"
    "qlStackTaken:\n"
    "  pushq %rbp\n"
    "  movq %rsp, %rbp\n"
    "  pushq %rbx\n"
    "  pushq %rsi\n"
    "  pushq %rdi\n"
    "  movq %rcx, %rbx\n"          // %rbx: fn
    "  movl %edx, %ecx\n"
    "  leaq 32(,%rcx,8), %rcx\n"   // the home area and a slot per argument
    "  subq %rcx, %rsp\n"
    "  andq $-16, %rsp\n"
    "  movq %rsp, %rdi\n"
    "  shrq $3, %rcx\n"
    "  xorl %eax, %eax\n"
    "  rep stosq\n"
    "  movq %rsp, %rsi\n"          // %rsi: the stack at the call
    "  xorl %ecx, %ecx\n"
    "  xorl %edx, %edx\n"
    "  xorl %r8d, %r8d\n"
    "  xorl %r9d, %r9d\n"
    "  call *%rbx\n"
    "  movq %rsp, %rax\n"
    "  subq %rsi, %rax\n"
    "  leaq -24(%rbp), %rsp\n"
    "  popq %rdi\n"
    "  popq %rsi\n"
    "  popq %rbx\n"
    "  popq %rbp\n"
    "  ret\n");
#endif

namespace {

#if defined(__i386__)
constexpr bool kStdcallApart = true;
// The argument words of a function pointer type, of either convention.
template <typename... A>
constexpr unsigned words() {
  return ((static_cast<unsigned>(sizeof(A) + 3) / 4) + ... + 0u);
}
template <typename>
struct Arguments;
template <typename R, typename... A>
struct Arguments<R(__cdecl *)(A...)> {
  static constexpr unsigned value = words<A...>();
};
template <typename R, typename... A>
struct Arguments<R(__stdcall *)(A...)> {
  static constexpr unsigned value = words<A...>();
};
#else
// One convention: __cdecl and __stdcall name the same one, and every
// argument of these functions takes one slot of eight bytes.
constexpr bool kStdcallApart = false;
template <typename>
struct Arguments;
template <typename R, typename... A>
struct Arguments<R (*)(A...)> {
  static_assert(((sizeof(A) <= 8) && ... && true), "an argument wider than a slot");
  static constexpr unsigned value = sizeof...(A);
};
#endif

struct Function {
  const char *name;
  unsigned ordinal;  // 0: bound by name
  unsigned words;
};

#define FLAT(Name) {#Name, QLCRYPT_ORDINAL_##Name, Arguments<Name##_fn>::value}
const Function kQlcrypt[] = {
    FLAT(TokenFreeBuffer),   FLAT(TokenChangePin),     FLAT(TokenRenewRequest), FLAT(TokenCertField),
    FLAT(TokenEnvelopeDecrypt), FLAT(SoftRc4),         FLAT(TokenSignCert),     FLAT(SoftDecrypt),
    FLAT(SoftDigest),        FLAT(SoftEncrypt),        FLAT(SoftHmacMd5),       FLAT(SoftHmacSha1),
    FLAT(TokenSign),         FLAT(TokenInstallCerts),  FLAT(SoftVerify),        FLAT(SoftDesEncrypt),
    FLAT(SoftDesDecrypt),    FLAT(TokenEnvelopeEncrypt), FLAT(TokenType),       FLAT(TokenSetLanguage),
    FLAT(TokenGetLanguage),  FLAT(TokenNumber),        FLAT(TokenFind),         FLAT(TokenMd5Sign),
    FLAT(TokenSetFirstPin),  FLAT(TokenState),         {"MyPublicKey", 0, Arguments<MyPublicKey_fn>::value}};
#undef FLAT
#define FLAT(Name) {#Name, CONFCRYPT_ORDINAL_##Name, Arguments<Name##_fn>::value}
const Function kConfcrypt[] = {FLAT(ConfFreeBuffer), FLAT(ConfDecryptFile), FLAT(ConfEncryptFile),
                               FLAT(ConfCreateKeyFile)};
#undef FLAT
#define ZRB(Name) {"ZRBSign_" #Name, 0, Arguments<ZRBSign_##Name##_fn>::value}
const Function kZrbsign[] = {
    ZRB(Init),        ZRB(Close),         ZRB(SelectToken), ZRB(QuickFindToken),    ZRB(GetLastError),
    ZRB(GetTokenNo),  ZRB(GetTokenType),  ZRB(GetCurrentCert), ZRB(CertGetField),   ZRB(Sign),
    ZRB(MD5Sign),     ZRB(P7Encrypt),     ZRB(P7Decrypt),   ZRB(GenCertReq),        ZRB(AcceptCert),
    ZRB(AcceptEncryptCert), ZRB(ChangePasswd), ZRB(SetLang)};
#undef ZRB

// Every "Name @N" of a .def file's EXPORTS, NONAME or not.
std::map<std::string, unsigned> defined(const std::string &defFile) {
  std::ifstream def(testing_support::sourcePath(defFile));
  std::map<std::string, unsigned> out;
  bool inExports = false;
  for (std::string s; std::getline(def, s);) {
    std::istringstream line(s.substr(0, s.find(';')));
    std::string name, at;
    if (!(line >> name)) continue;
    if (name == "EXPORTS") inExports = true;
    else if (inExports && line >> at && at.size() > 1 && at[0] == '@') out[name] = static_cast<unsigned>(std::stoul(at.substr(1)));
  }
  return out;
}

// An export name without its decorations (_Name, Name@8, _Name@8).
std::string plainName(std::string name) {
  if (!name.empty() && name[0] == '_') name.erase(0, 1);
  const size_t at = name.find('@');
  return at == std::string::npos ? name : name.substr(0, at);
}

class Module {
 public:
  explicit Module(const char *file) : module_(platform::loadModule(file, &error_)) {}
  ~Module() { platform::freeModule(module_); }
  Module(const Module &) = delete;
  Module &operator=(const Module &) = delete;
  platform::ModuleHandle get() const { return module_; }
  const std::string &error() const { return error_; }
  const void *bind(const Function &f) const {
    return f.ordinal ? platform::procByOrdinal(module_, f.ordinal) : platform::procByName(module_, f.name);
  }

 private:
  std::string error_;
  platform::ModuleHandle module_;
};

struct FlatDll {
  const char *def;
  const char *file;
  std::vector<Function> functions;
};

// Every token library of the build (qlcrypt_windows_token_library).
std::vector<std::string> tokenLibraries() {
  std::vector<std::string> out;
  std::istringstream files(TOKEN_LIBRARY_FILES);
  for (std::string f; std::getline(files, f, '|');)
    if (!f.empty()) out.push_back(f);
  return out;
}

std::vector<FlatDll> flatDlls() {
  return {{"qlcrypt/exports/qlcrypt.def", QLCRYPT_LIBRARY_FILE, {std::begin(kQlcrypt), std::end(kQlcrypt)}},
          {"qlcrypt/exports/confcrypt.def", CONFCRYPT_LIBRARY_FILE, {std::begin(kConfcrypt), std::end(kConfcrypt)}}};
}

TEST(ExportTable, DefinedOrdinalsCarryNoName) {
  for (const FlatDll &dll : flatDlls()) {
    const auto listed = defined(dll.def);
    ASSERT_FALSE(listed.empty()) << dll.def;
    Module module(dll.file);
    ASSERT_NE(module.get(), nullptr) << dll.file << ": " << module.error();
    const std::map<unsigned, std::string> named = platform::namedExports(module.get());
    for (const auto &[name, ordinal] : listed) {
      EXPECT_NE(platform::procByOrdinal(module.get(), ordinal), nullptr) << name << " @" << ordinal;
      const auto same = named.find(ordinal);
      EXPECT_TRUE(same == named.end()) << name << " @" << ordinal << " carries the name " << same->second;
      for (const auto &[n, text] : named) EXPECT_NE(plainName(text), name) << name << " exported as " << text << " @" << n;
    }
  }
}

TEST(ExportTable, TokenLibrariesExportPlainNames) {
  ASSERT_FALSE(tokenLibraries().empty());
  for (const std::string &file : tokenLibraries()) {
    Module module(file.c_str());
    ASSERT_NE(module.get(), nullptr) << file << ": " << module.error();
    std::map<std::string, unsigned> byName;
    for (const auto &[n, text] : platform::namedExports(module.get())) byName[text] = n;
    for (const Function &f : kZrbsign) {
      EXPECT_EQ(byName.count(f.name), 1u) << file << ": " << f.name << " is not exported under its plain name";
      EXPECT_NE(module.bind(f), nullptr) << file << ": " << f.name;
    }
  }
}

TEST(ExportTable, NoExportIsDecorated) {
  std::vector<std::string> files = tokenLibraries();
  for (const FlatDll &dll : flatDlls()) files.push_back(dll.file);
  for (const std::string &file : files) {
    Module module(file.c_str());
    ASSERT_NE(module.get(), nullptr) << file << ": " << module.error();
    for (const auto &[n, text] : platform::namedExports(module.get()))
      EXPECT_EQ(text.find('@'), std::string::npos) << file << ": " << text << " @" << n;
  }
  Module qlcrypt(QLCRYPT_LIBRARY_FILE);
  std::map<std::string, unsigned> byName;
  for (const auto &[n, text] : platform::namedExports(qlcrypt.get())) byName[text] = n;
  EXPECT_EQ(byName.count("MyPublicKey"), 1u);
}

// The calls fail at once on their null and zero arguments; the token
// functions find an empty token folder.
class CallingConvention : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  testing_support::ScopedSetting token{"TOKEN_DIR", dir.file("token")};
  testing_support::ScopedSetting log{"LOG_DIR", dir.file("log")};
  testing_support::ScopedSetting key{"CONFIG_KEY_FILE", dir.file("none.key")};

  static void expectTaken(const Module &module, const Function &f, unsigned bytes) {
    const void *fn = module.bind(f);
    ASSERT_NE(fn, nullptr) << f.name;
    EXPECT_EQ(qlStackTaken(fn, f.words), bytes) << f.name << ", " << f.words << " argument words";
  }
};

TEST_F(CallingConvention, FlatFunctionsAreCdecl) {
  for (const FlatDll &dll : flatDlls()) {
    // Every function of the .def is in the table.
    for (const auto &[name, ordinal] : defined(dll.def)) {
      bool found = false;
      for (const Function &f : dll.functions) found = found || (f.name == name && f.ordinal == ordinal);
      EXPECT_TRUE(found) << name << " @" << ordinal << " is not checked";
    }
    Module module(dll.file);
    ASSERT_NE(module.get(), nullptr) << dll.file << ": " << module.error();
    for (const Function &f : dll.functions) expectTaken(module, f, 0);
  }
}

// On 32 bits __stdcall: the callee removes its arguments. On 64 bits the
// one convention: nothing.
TEST_F(CallingConvention, TokenLibraryFunctionsAreStdcallOn32Bits) {
  for (const std::string &file : tokenLibraries()) {
    Module module(file.c_str());
    ASSERT_NE(module.get(), nullptr) << file << ": " << module.error();
    for (const Function &f : kZrbsign) expectTaken(module, f, kStdcallApart ? 4 * f.words : 0);
  }
}

}  // namespace
