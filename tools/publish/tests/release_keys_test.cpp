// keygen and sign, against openssl: keys in the launcher's VEXA_RELEASE_KEYS form, signatures in
// the form `openssl dgst -sha256 -sign` writes, both ways round.
#include "tools/publish/keys/release_keys.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <openssl/err.h>

#include "core/release_signature.h"
#include "core/signature_der.h"
#include "net/http_client.h"
#include "publish_test_support.h"
#include "tools/publish/release/release_source.h"

namespace vexa::publish {
namespace {

using namespace test;

// The body of the PEM public key openssl derives from a private key, without its line breaks.
std::string OpensslPublicKeyText(const fs::path& privateKey) {
  const RunResult pem = RunProgram(Quote(OpenSsl()) + " pkey -in " + Quote(privateKey.string()) + " -pubout");
  EXPECT_EQ(pem.exitCode, 0) << pem.out;
  std::string text;
  std::istringstream lines(pem.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("-----")) text += line;
  }
  return text;
}

class SignedRelease : public testing::Test {
 protected:
  void SetUp() override {
    MakeGameFolder(folder / "game", TypicalGameFiles());
    ASSERT_EQ(BuildRelease(folder / "game", release, "2026.1", {"--serial", "1"}).exitCode, 0);
    const RunResult keygen = Publish({"keygen", key.string()});
    ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
    publicKey = keygen.out.substr(0, keygen.out.find('\n'));
  }

  RunResult Verify(const std::string& keys) { return Publish({"verify", release.string(), "--keys", keys}); }

  TempFolder folder;
  fs::path release = folder / "release";
  fs::path key = folder / "release-key.pem";
  std::string publicKey;
};

TEST_F(SignedRelease, KeygenWritesAKeyOnlyItsOwnerReadsAndPrintsItsPublicKeyAsOpensslWouldEncodeIt) {
  struct stat status {};
  ASSERT_EQ(stat(key.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(key).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  EXPECT_EQ(publicKey, OpensslPublicKeyText(key));
  EXPECT_EQ(publicKey.find_first_of("\r\n "), std::string::npos);
  EXPECT_EQ(ParsePublicKeys(publicKey).size(), 1u);
}

TEST_F(SignedRelease, KeygenNeverReplacesWhatIsAtThePath) {
  const std::string before = ReadFile(key);
  const RunResult again = Publish({"keygen", key.string()});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("already exists: keygen never replaces a key."), std::string::npos) << again.err;
  EXPECT_EQ(ReadFile(key), before);
  fs::create_symlink(folder / "nowhere", folder / "dangling.pem");
  EXPECT_EQ(Publish({"keygen", (folder / "dangling.pem").string()}).exitCode, 1);
  EXPECT_FALSE(fs::exists(folder / "nowhere"));
}

TEST_F(SignedRelease, OpensslVerifiesWhatSignWritesAndVerifyAcceptsWhatOpensslSigns) {
  const RunResult sign = Publish({"sign", release.string(), "--key", key.string()});
  ASSERT_EQ(sign.exitCode, 0) << sign.err;
  EXPECT_NE(sign.out.find("Public key: " + publicKey), std::string::npos);

  const fs::path publicPem = folder / "public.pem";
  ASSERT_EQ(RunProgram(Quote(OpenSsl()) + " pkey -in " + Quote(key.string()) + " -pubout -out " + Quote(publicPem.string()))
                .exitCode,
            0);
  const RunResult check = RunProgram(Quote(OpenSsl()) + " dgst -sha256 -verify " + Quote(publicPem.string()) +
                                     " -signature " + Quote((release / ReleaseSignatureName).string()) + " " +
                                     Quote((release / "manifest.json").string()));
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_NE(check.out.find("Verified OK"), std::string::npos);

  const RunResult opensslSign = RunProgram(Quote(OpenSsl()) + " dgst -sha256 -sign " + Quote(key.string()) + " -out " +
                                           Quote((release / ReleaseSignatureName).string()) + " " +
                                           Quote((release / "manifest.json").string()));
  ASSERT_EQ(opensslSign.exitCode, 0) << opensslSign.out;
  const RunResult verify = Verify(publicKey);
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  EXPECT_NE(verify.out.find("Signature: valid, made with key 1 of 1."), std::string::npos) << verify.out;
  const RunResult fromFile = Publish({"verify", release.string(), "--key-file", publicPem.string()});
  EXPECT_EQ(fromFile.exitCode, 0) << fromFile.out << fromFile.err;
}

TEST_F(SignedRelease, VerifyRefusesEverySignatureThatIsNotRightWithTheLaunchersMessages) {
  ASSERT_EQ(Publish({"sign", release.string(), "--key", key.string()}).exitCode, 0);
  const fs::path otherKey = folder / "other.pem";
  const RunResult other = Publish({"keygen", otherKey.string()});
  const std::string otherPublic = other.out.substr(0, other.out.find('\n'));
  const std::string list = ReadFile(release / "manifest.json");
  const std::string signature = ReadFile(release / ReleaseSignatureName);

  auto flipBit = [](std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
  };
  // "2026.1" becomes "3026.1": still a list every launcher parses, but not the signed bytes.
  const size_t versionAt = list.find("\"2026.1\"") + 1;
  struct Case {
    std::string name;
    std::optional<std::string> signature;  // none: no signature file
    std::string list;
    std::string keys;
    std::string message;
  };
  const std::string wrong = std::string("Signature: ") + ReleaseSignatureInvalidMessage;
  for (const Case& c : {
           Case{"not signed", std::nullopt, list, publicKey, std::string("Signature: ") + ReleaseListNotSignedMessage},
           Case{"signed by another key", signature, list, otherPublic, wrong},
           Case{"one bit flipped in the list", signature, flipBit(list, versionAt), publicKey, wrong},
           Case{"one bit flipped in the signature", flipBit(signature, signature.size() - 1), list, publicKey, wrong},
           Case{"one bit flipped in the DER header", flipBit(signature, 0), list, publicKey, wrong},
           Case{"truncated", signature.substr(0, signature.size() - 1), list, publicKey, wrong},
           Case{"a DER with a trailing byte", signature + '\0', list, publicKey, wrong},
           Case{"empty", std::string(), list, publicKey, wrong},
           Case{"over-long", std::string(ReleaseSignatureLimit + 1, '0'), list, publicKey, wrong},
       }) {
    SCOPED_TRACE(c.name);
    WriteFile(release / "manifest.json", c.list);
    fs::remove(release / ReleaseSignatureName);
    if (c.signature) WriteFile(release / ReleaseSignatureName, *c.signature);
    const RunResult verify = Verify(c.keys);
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_NE(verify.out.find(c.message + "\n"), std::string::npos) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("The release is NOT good."), std::string::npos);
  }

  // The launcher's second key (the next one, during a rotation) works as well as the first.
  WriteFile(release / "manifest.json", list);
  WriteFile(release / ReleaseSignatureName, signature);
  const RunResult rotated = Verify(otherPublic + ";" + publicKey);
  EXPECT_EQ(rotated.exitCode, 0) << rotated.out;
  EXPECT_NE(rotated.out.find("Signature: valid, made with key 2 of 2."), std::string::npos) << rotated.out;
}

TEST_F(SignedRelease, SignRefusesKeysOtherThanP256AndListsALauncherRefusesAndWritesNothing) {
  struct Case {
    std::string name;
    std::string opensslKeyOptions;
    std::string message;
  };
  for (const Case& c : {
           Case{"RSA", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "is not an ECDSA P-256 private key."},
           Case{"P-384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384", "is not an ECDSA P-256 private key."},
       }) {
    SCOPED_TRACE(c.name);
    const fs::path otherKey = folder / (c.name + ".pem");
    ASSERT_EQ(RunProgram(Quote(OpenSsl()) + " genpkey " + c.opensslKeyOptions + " -out " + Quote(otherKey.string())).exitCode, 0);
    const RunResult sign = Publish({"sign", release.string(), "--key", otherKey.string()});
    EXPECT_EQ(sign.exitCode, 1);
    EXPECT_NE(sign.err.find(c.message), std::string::npos) << sign.err;
    EXPECT_FALSE(fs::exists(release / ReleaseSignatureName));
  }

  std::string list = ReadFile(release / "manifest.json");
  list.replace(list.find("\"product\": \"vexa\""), 17, "\"product\": \"nova\"");
  WriteFile(release / "manifest.json", list);
  const RunResult sign = Publish({"sign", release.string(), "--key", key.string()});
  EXPECT_EQ(sign.exitCode, 1);
  EXPECT_NE(sign.err.find("This release list is not for Starfold Ascend.\n  product \"nova\"\n"), std::string::npos)
      << sign.err;
  EXPECT_FALSE(fs::exists(release / ReleaseSignatureName));
}

// An encrypted key is asked for its pass phrase on the terminal, or given it through a file
// descriptor or an environment variable; without any of them, or with a wrong one, one plain
// message says so and nothing is written.
TEST_F(SignedRelease, AnEncryptedKeyTakesItsPassPhraseFromADescriptorOrAVariable) {
  const fs::path encrypted = folder / "encrypted key.pem";
  ASSERT_EQ(RunProgram(Quote(OpenSsl()) + " pkey -in " + Quote(key.string()) + " -aes256 -passout 'pass:open sesame' -out " +
                       Quote(encrypted.string()))
                .exitCode,
            0);
  const std::string named = "\"" + encrypted.string() + "\"";

  // A new session has no terminal; standard input is no place to ask either.
  const RunResult noTerminal = RunProgram("setsid -w " + Quote(VEXA_PUBLISH_PROGRAM) + " sign " + Quote(release.string()) +
                                          " --key " + Quote(encrypted.string()) + " < /dev/null");
  EXPECT_EQ(noTerminal.exitCode, 1);
  EXPECT_EQ(noTerminal.out, "vexa-publish sign: The private key " + named +
                                " is encrypted, and there is no terminal to ask for its pass phrase: give it with "
                                "--passphrase-fd <N> or --passphrase-env <NAME>.\n");
  EXPECT_FALSE(fs::exists(release / ReleaseSignatureName));

  // A pipe holding the given text, its write end closed; the descriptor is the read end.
  struct Pipe {
    int fds[2] = {-1, -1};
    explicit Pipe(const std::string& text) {
      EXPECT_EQ(pipe(fds), 0);
      EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
      close(fds[1]);
    }
    ~Pipe() { close(fds[0]); }
    std::string fd() const { return std::to_string(fds[0]); }
  };
  struct Case {
    std::string name;
    std::optional<std::string> variable;  // --passphrase-env VEXA_TEST_PASSPHRASE, holding this (empty: unset)
    std::optional<std::string> piped;     // --passphrase-fd of a pipe holding this
    int exitCode;
    std::string err;
  };
  for (const Case& c : {
           Case{"the variable", "open sesame", std::nullopt, 0, ""},
           Case{"the first line of the descriptor", std::nullopt, "open sesame\nthe rest is not read\n", 0, ""},
           Case{"a descriptor's line ending in CR LF", std::nullopt, "open sesame\r\n", 0, ""},
           Case{"a descriptor without a line break", std::nullopt, "open sesame", 0, ""},
           Case{"a wrong pass phrase", "open sesame!", std::nullopt, 1,
                "vexa-publish sign: Unable to read the private key " + named + ": the pass phrase is wrong.\n"},
           Case{"a variable that is not set", "", std::nullopt, 1,
                "vexa-publish sign: The environment variable \"VEXA_TEST_PASSPHRASE\" that should hold the pass phrase is "
                "not set.\n"},
           Case{"both", "open sesame", "open sesame\n", 2,
                "vexa-publish sign: give --passphrase-fd or --passphrase-env, not both\n(see: vexa-publish sign --help)\n"},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove(release / ReleaseSignatureName);
    std::vector<std::string> arguments = {"sign", release.string(), "--key", encrypted.string()};
    unsetenv("VEXA_TEST_PASSPHRASE");
    if (c.variable) {
      if (!c.variable->empty()) setenv("VEXA_TEST_PASSPHRASE", c.variable->c_str(), 1);
      arguments.insert(arguments.end(), {"--passphrase-env", "VEXA_TEST_PASSPHRASE"});
    }
    const Pipe passphrase(c.piped.value_or(""));
    if (c.piped) arguments.insert(arguments.end(), {"--passphrase-fd", passphrase.fd()});
    const RunResult sign = Publish(arguments);
    EXPECT_EQ(sign.exitCode, c.exitCode);
    EXPECT_EQ(sign.err, c.err);
    if (c.exitCode == 0) {
      EXPECT_NE(sign.out.find("Public key: " + publicKey + "\n"), std::string::npos) << sign.out;
      const RunResult verify = Verify(publicKey);
      EXPECT_EQ(verify.exitCode, 0) << verify.out;
    } else {
      EXPECT_FALSE(fs::exists(release / ReleaseSignatureName));
    }
  }
  unsetenv("VEXA_TEST_PASSPHRASE");
}

TEST(ReleaseKeys, TheLaunchersKeySettingHoldsOneOrTwoP256KeysInStrictBase64) {
  const std::string one = PublicKeyText(GenerateReleaseKey());
  const std::string two = PublicKeyText(GenerateReleaseKey());
  EXPECT_EQ(ParsePublicKeys(one + ";" + two).size(), 2u);

  TempFolder folder;
  ASSERT_EQ(RunProgram(Quote(OpenSsl()) + " genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " +
                       Quote((folder / "rsa.pem").string()))
                .exitCode,
            0);
  const RunResult rsa = RunProgram(Quote(OpenSsl()) + " pkey -in " + Quote((folder / "rsa.pem").string()) +
                                   " -pubout -outform DER | base64 -w0");
  ASSERT_EQ(rsa.exitCode, 0);
  // A P-256 key whose point is written compressed: openssl reads it, a launcher does not.
  ASSERT_EQ(RunProgram(Quote(OpenSsl()) + " genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
                       Quote((folder / "p256.pem").string()))
                .exitCode,
            0);
  const RunResult compressed = RunProgram(Quote(OpenSsl()) + " ec -in " + Quote((folder / "p256.pem").string()) +
                                          " -pubout -conv_form compressed -outform DER 2>/dev/null | base64 -w0");
  ASSERT_EQ(compressed.exitCode, 0);
  ASSERT_FALSE(compressed.out.empty());
  // The same key with one more byte after its DER.
  const RunResult trailing = RunProgram("(printf '%s' " + Quote(one) + " | base64 -d; printf 'x') | base64 -w0");
  ASSERT_EQ(trailing.exitCode, 0);

  for (const std::string& text : {one + ";" + two + ";" + one, std::string(), one + ";", ";" + one, one.substr(0, 40) + "\n" + one.substr(40),
                                  one + " ", one.substr(1), rsa.out, trailing.out, compressed.out, std::string("not base64!")}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParsePublicKeys(text), std::runtime_error);
  }
}

// A PEM public key file is read by the launcher's key rules: its body is the key text a launcher
// is built with, so a key a launcher would not take is refused here too.
TEST(ReleaseKeys, KeyFilesAreReadByTheLaunchersKeyRules) {
  TempFolder folder;
  const std::string openssl = Quote(OpenSsl());
  const std::string privateKey = Quote((folder / "p256.pem").string());
  ASSERT_EQ(RunProgram(openssl + " genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + privateKey).exitCode, 0);
  ASSERT_EQ(RunProgram(openssl + " pkey -in " + privateKey + " -pubout -out " + Quote((folder / "public.pem").string())).exitCode, 0);
  ASSERT_EQ(RunProgram(openssl + " ec -in " + privateKey + " -pubout -conv_form compressed -out " +
                       Quote((folder / "compressed.pem").string()) + " 2>/dev/null")
                .exitCode,
            0);
  const std::string pem = ReadFile(folder / "public.pem");
  std::string crlf;
  for (const char c : pem) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  WriteFile(folder / "crlf.pem", "a comment before the block\n" + crlf);

  const std::string body = OpensslPublicKeyText(folder / "p256.pem");
  for (const char* name : {"public.pem", "crlf.pem"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PublicKeyText(ReadPublicKeyFile(folder / name)), body);
  }
  const struct {
    const char* name;
    std::string message;
  } refused[] = {
      {"compressed.pem", " is not an ECDSA P-256 public key in the form launchers take (an uncompressed point)."},
      {"p256.pem", ": it holds no \"PUBLIC KEY\" PEM block."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    try {
      ReadPublicKeyFile(folder / c.name);
      ADD_FAILURE() << "the key was read";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

// Whether OpenSSL on its own takes this signature: its DER reader, then the verification.
bool OpenSslVerifies(const PKey& key, std::string_view list, std::string_view signature) {
  const DigestContext context(EVP_MD_CTX_new());
  const bool valid = context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                     EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                      signature.size(), reinterpret_cast<const unsigned char*>(list.data()), list.size()) == 1;
  ERR_clear_error();
  return valid;
}

// verify reads the signature with the launcher's DER reader, which takes exactly one encoding of
// each signature. Every other encoding of a good signature is refused; OpenSSL 3 refuses these
// as well (it encodes what it read again and compares), so no signature it takes is one a
// launcher refuses, and both readers agree on each case below.
TEST(ReleaseKeys, VerifyTakesOnlyTheDerEncodingAsTheLauncherDoes) {
  const PKey key = GenerateReleaseKey();
  const std::string list = "{\"schema\": 2}";
  const std::string der = SignReleaseList(key, list);
  ASSERT_TRUE(ParseSignatureDer(der));
  ASSERT_TRUE(VerifyReleaseList(key, list, der));
  ASSERT_TRUE(OpenSslVerifies(key, list, der));

  // SEQUENCE { INTEGER r, INTEGER s }, each with a one-byte length.
  const size_t rLength = static_cast<uint8_t>(der[3]);
  const std::string r = der.substr(4, rLength);
  const std::string s = der.substr(4 + rLength);  // the whole INTEGER s, tag and length included
  auto sequence = [](const std::string& body) { return std::string(1, '\x30') + static_cast<char>(body.size()) + body; };
  auto integer = [](const std::string& value) { return std::string(1, '\x02') + static_cast<char>(value.size()) + value; };
  ASSERT_EQ(sequence(integer(r) + s), der);

  const struct {
    const char* name;
    std::string signature;
  } others[] = {
      {"a needless zero byte before r", sequence(integer(std::string(1, '\0') + r) + s)},
      {"the sequence's length in the long form", std::string("\x30\x81", 2) + static_cast<char>(der.size() - 2) + der.substr(2)},
      {"r's length in the long form",
       sequence(std::string("\x02\x81", 2) + static_cast<char>(r.size()) + r + s)},
      {"a byte after the sequence", der + '\0'},
      {"a byte inside the sequence after s", sequence(integer(r) + s + '\0')},
      {"a negative r", sequence(integer(std::string(1, static_cast<char>(0x80 | r.back())) + r) + s)},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.name);
    EXPECT_FALSE(ParseSignatureDer(other.signature));
    EXPECT_FALSE(VerifyReleaseList(key, list, other.signature));
    EXPECT_FALSE(OpenSslVerifies(key, list, other.signature));
  }
}

TEST(ReleaseKeys, SignaturesWithAShortROrSAreWrittenAndVerifiedAsDer) {
  const PKey key = GenerateReleaseKey();
  // About one signature in 128 has an r or s below 2^248: DER writes it in 31 bytes or fewer.
  for (int attempt = 0; attempt < 20000; ++attempt) {
    const std::string list = "release list " + std::to_string(attempt);
    const std::string signature = SignReleaseList(key, list);
    const auto* bytes = reinterpret_cast<const unsigned char*>(signature.data());
    const size_t rLength = bytes[3];
    const size_t sLength = bytes[4 + rLength + 1];
    if (rLength >= 32 && sLength >= 32) continue;
    EXPECT_TRUE(VerifyReleaseList(key, list, signature));
    EXPECT_FALSE(VerifyReleaseList(key, list + " ", signature));
    return;
  }
  FAIL() << "no short r or s in 20000 signatures";
}

}  // namespace
}  // namespace vexa::publish
