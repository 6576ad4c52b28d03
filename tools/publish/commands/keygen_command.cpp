// keygen: a new release signing key.
#include "tools/publish/commands/commands.h"
#include "tools/publish/common/quoted_text.h"
#include "tools/publish/keys/release_keys.h"

namespace vexa::publish {
namespace {

// The key is written to its file before the public key is printed, so when writing raises an
// error, standard output stays empty and no script picks up a public key whose private half was
// never stored.
int RunKeygen(const ParsedCommand& command, Console& console) {
  const std::filesystem::path privateKeyFile = command.positionals[0];
  const PKey key = GenerateReleaseKey();
  WritePrivateKeyFile(key, privateKeyFile);
  // Standard output carries the public key alone, so that a script can take it as it is.
  console.out << PublicKeyText(key) << "\n";
  // With "keygen k.pem > pub.txt" these notes still reach the terminal, while pub.txt holds one
  // line.
  console.err << "The private key is in " << Quoted(privateKeyFile.string())
              << " (readable only by you): keep it off the build machines and sign with it.\n"
              << "The line above is its public key: build the launcher with -DVEXA_RELEASE_KEYS=<that line>.\n";
  return 0;
}

}  // namespace

// The empty option list makes ParseCommand refuse every option but --help, and the one positional
// is the file RunKeygen reads at index 0.
Command KeygenCommand() {
  return {CommandSpec{"keygen",
                      {"private key file"},
                      {},
                      "usage: vexa-publish keygen <private key file>\n"
                      "\n"
                      "Makes an ECDSA P-256 key pair for signing release lists. The private key is written as a\n"
                      "PEM file that only you may read (an existing file is never replaced); the public key is\n"
                      "printed on standard output in the form the launcher's VEXA_RELEASE_KEYS build setting takes\n"
                      "(base64 of the DER SubjectPublicKeyInfo, one line). A launcher takes two keys, separated by\n"
                      "\";\", while keys are rotated.\n"},
          RunKeygen};
}

}  // namespace vexa::publish
