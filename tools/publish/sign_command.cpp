// sign: "manifest.json.sig" for a release folder.
#include "core/errors.h"
#include "net/http_client.h"
#include "tools/publish/commands.h"
#include "tools/publish/posix_file.h"
#include "tools/publish/quoted_text.h"
#include "tools/publish/release_keys.h"
#include "tools/publish/release_rules.h"
#include "tools/publish/release_source.h"

namespace vexa::publish {
namespace {

// The list is read once, and the same bytes are checked, signed and verified; reading it again for
// one of these steps could sign something that was never checked.
int RunSign(const ParsedCommand& command, Console& console) {
  // ParseCommand insists on the one positional the spec names unless help is asked for, so help
  // has to be answered before this runs.
  const std::filesystem::path folder = command.positionals[0];
  const PKey key = ReadPrivateKeyFile(command.Required("key"));
  const std::string releaseList = OpenReleaseSource(folder.string(), TlsSettings{})->ReadReleaseList();
  // Only a list every launcher accepts is worth a signature.
  const CheckedRelease checked = CheckReleaseList(releaseList);
  const std::string signature = SignReleaseList(key, releaseList);
  // Tried before the write, so that a failure here leaves an earlier signature file as it was.
  if (!VerifyReleaseList(key, releaseList, signature)) ThrowError("The new signature does not verify with its own key.");
  WriteFileReplacing(folder / ReleaseSignatureName, signature, 0644);
  console.out << "Signed " << ReleaseListName << " of release " << checked.document.at("version").get<std::string>()
              << " (serial " << checked.serial << ") in " << Quoted(folder.string()) << ".\n"
              << "Public key: " << PublicKeyText(key) << "\n";
  return 0;
}

}  // namespace

Command SignCommand() {
  // The true beside "key" says that the option takes a value, not that it must be given; the
  // Required call in RunSign is what demands it.
  return {CommandSpec{"sign",
                      {"release folder"},
                      {{"key", true}},
                      "usage: vexa-publish sign <release folder> --key <private key file>\n"
                      "\n"
                      "Writes \"manifest.json.sig\" beside \"manifest.json\": the ECDSA P-256 signature with SHA-256 over\n"
                      "the exact bytes of \"manifest.json\", as the DER ECDSA-Sig-Value that\n"
                      "`openssl dgst -sha256 -sign key.pem` writes (so openssl or a key service may sign instead).\n"
                      "The release list is checked with the launcher's rules first. The public key is printed so\n"
                      "that it can be compared with the launcher's VEXA_RELEASE_KEYS.\n"},
          RunSign};
}

}  // namespace vexa::publish
