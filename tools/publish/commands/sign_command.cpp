// sign: "manifest.json.sig" for a release folder.
#include <limits>

#include "core/errors.h"
#include "net/http_client.h"
#include "tools/publish/commands/commands.h"
#include "tools/publish/keys/passphrase.h"
#include "tools/publish/common/posix_file.h"
#include "tools/publish/common/quoted_text.h"
#include "tools/publish/keys/release_keys.h"
#include "tools/publish/release/release_rules.h"
#include "tools/publish/release/release_source.h"

namespace vexa::publish {
namespace {

// Signs only after the key has been read and the list has passed the launcher's rules, and writes
// only after the signature has been checked, so a failure in any of these steps leaves an existing
// signature file as it was.
int RunSign(const ParsedCommand& command, Console& console) {
  const std::filesystem::path folder = command.positionals[0];
  const std::filesystem::path keyFile = command.Required("key");
  PassphraseSource passphrase;
  // The limit is the largest int, so the cast below cannot change the value. Descriptor 0,
  // standard input, is allowed.
  if (const auto fd = command.Number("passphrase-fd", 0, std::numeric_limits<int>::max())) {
    passphrase.fd = static_cast<int>(*fd);
  }
  passphrase.variableName = command.Value("passphrase-env");
  // Checked before the key file is opened, so a contradictory command line never leads to a
  // question for the pass phrase.
  if (passphrase.fd && passphrase.variableName) throw UsageError("give --passphrase-fd or --passphrase-env, not both");
  const PKey key = ReadPrivateKeyFile(keyFile, ReadGivenPassphrase(passphrase));
  // The list is read once, and the same bytes are checked, signed and verified. Reading it again
  // for signing could put a signature on content that was never checked, and serializing the
  // parsed document could change the bytes the signature has to cover.
  const std::string releaseList = OpenReleaseSource(folder.string(), TlsSettings{})->ReadReleaseList();
  // Only a list every launcher accepts is worth a signature.
  const CheckedRelease checked = CheckReleaseList(releaseList);
  const std::string signature = SignReleaseList(key, releaseList);
  // Verifies with the key just used, before the file is written, so a signature that fails does
  // not replace a working one.
  if (!VerifyReleaseList(key, releaseList, signature)) ThrowError("The new signature does not verify with its own key.");
  // The bytes go to a temporary file that is renamed into place, so a reader finds the old
  // signature or the new one, never half of one. Mode 0644 lets others, such as a web server, read
  // it.
  WriteFileReplacing(folder / ReleaseSignatureName, signature, 0644);
  console.out << "Signed " << ReleaseListName << " of release " << checked.document.at("version").get<std::string>()
              << " (serial " << checked.serial << ") in " << Quoted(folder.string()) << ".\n"
              << "Public key: " << PublicKeyText(key) << "\n";
  return 0;
}

}  // namespace

Command SignCommand() {
  return {CommandSpec{"sign",
                      {"release folder"},
                      {{"key", true}, {"passphrase-fd", true}, {"passphrase-env", true}},
                      "usage: vexa-publish sign <release folder> --key <private key file> [options]\n"
                      "\n"
                      "Writes \"manifest.json.sig\" beside \"manifest.json\": the ECDSA P-256 signature with SHA-256 over\n"
                      "the exact bytes of \"manifest.json\", as the DER ECDSA-Sig-Value that\n"
                      "`openssl dgst -sha256 -sign key.pem` writes (so openssl or a key service may sign instead).\n"
                      "The release list is checked with the launcher's rules first. The public key is printed so\n"
                      "that it can be compared with the launcher's VEXA_RELEASE_KEYS.\n"
                      "\n"
                      "  --key <file>             the private key (PEM); an encrypted key is asked for its pass\n"
                      "                           phrase on the terminal, or given it by one of:\n"
                      "  --passphrase-fd <N>      the first line read from file descriptor N\n"
                      "  --passphrase-env <NAME>  the value of the environment variable NAME\n"},
          RunSign};
}

}  // namespace vexa::publish
