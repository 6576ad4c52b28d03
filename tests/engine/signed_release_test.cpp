// Synchronize with release keys: the release list must come with a signature by one of them
// ("manifest.json.sig"), checked before the list is parsed in every mode, and may not be older
// than the installed release. Every refusal leaves the folder exactly as it was and starts no
// launcher update. Without keys nothing of this happens.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/signature_der.h"
#include "engine/synchronize.h"
#include "tests/support/flip_bit.h"
#include "tests/support/release_server.h"
#include "tests/support/release_signer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_release.h"
#include "tests/engine/sync_fixture.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::FlipBit;
using test::ReleaseSigner;
using test::TestRelease;

constexpr char ListPath[] = "/vexa/manifest.json";
constexpr char SignaturePath[] = "/vexa/manifest.json.sig";
constexpr char NotSigned[] = "The release list is not signed.";
constexpr char NotValid[] = "The release list signature is not valid.";
constexpr char Older[] = "The release list is older than the installed release.";
constexpr char BadSerial[] = "The release serial is invalid.";
constexpr char Accepted[] = "(no error)";  // what SyncError answers when the run went through

// GameOnly comes first, so a loop over a good release installs the game before the two modes that
// involve the launcher run.
constexpr UpdateMode AllModes[] = {UpdateMode::GameOnly, UpdateMode::LauncherThenGame, UpdateMode::LauncherOnly};

const char* Name(UpdateMode mode) {
  switch (mode) {
    case UpdateMode::GameOnly: return "GameOnly";
    case UpdateMode::LauncherThenGame: return "LauncherThenGame";
    case UpdateMode::LauncherOnly: return "LauncherOnly";
  }
  return "?";
}

// The members are public for the table of refusals below.
class SignedReleaseTest : public test::SyncFixture {
 public:
  // Serial 5 is the baseline the tests count from: 4 is a rollback, 6 an update and 7 a release
  // that another launcher applies meanwhile.
  SignedReleaseTest() : SyncFixture("1.0.0", L"Starfold Ascend") {
    release_.Set("content/maps/outpost.bsp", std::string(200000, 'm'));
    release_.SetLauncher({"1.1.1", "the running launcher"});
    release_.SetSerial(5);
    // Either key of the pair may sign. stranger_ is left out, so its signatures are well formed
    // but come from no release key.
    services_.releaseKeys = {current_.key(), next_.key()};
    // Stands in for the launcher update. It counts the call, whatever launcher version the list
    // names, and returns false, after which LauncherThenGame goes on to the game files.
    services_.startSelfUpdate = [this](const nlohmann::json&, HttpClient&, const CancelFlag&, const ProgressCallback&,
                                       bool) {
      ++launcherUpdatesOffered_;
      return false;
    };
  }

  // Signs the same text the release is published with. The signature covers the bytes of the list,
  // so a test that alters the list afterwards leaves a signature that no longer matches.
  void Publish(const TestRelease& release, const ReleaseSigner& signer) {
    release.Publish(server_);
    server_.Put(SignaturePath, signer.Sign(release.ManifestText()));
  }

  // The release with its signature by the current key, changed on the way.
  void PublishSignature(const TestRelease& release, const std::function<std::string(std::string)>& change) {
    // The list itself stays good here, so a refusal can only come from what change did to the
    // signature.
    release.Publish(server_);
    server_.Put(SignaturePath, change(current_.Sign(release.ManifestText())));
  }

  size_t RequestsFor(std::string_view path) const { return server_.RequestsFor(path).size(); }

  // Every request but those for the list and its signature: the release files and the launcher.
  size_t FileRequests() const {
    // The prefix also matches the ".sig" path, so both are left out. This hides the fixture's
    // method of the same name, which counts only paths below "/vexa/Client/" and would miss a
    // request for the launcher.
    size_t count = 0;
    for (const auto& request : server_.Requests()) count += !request.path.starts_with("/vexa/manifest.json");
    return count;
  }

  // Reads the record as raw bytes: it must equal the published list byte for byte, not just mean
  // the same.
  std::string Installed() const { return test::ReadBytes(State(L"installed.json")); }

  using SyncFixture::release_;
  using SyncFixture::server_;
  ReleaseSigner current_, next_, stranger_;
  int launcherUpdatesOffered_ = 0;
};

TEST_F(SignedReleaseTest, ASignedReleaseInstallsUpdatesAndIsCheckedAgain) {
  Publish(release_, current_);
  // The folder does not exist before this run, so every file of the release counts as updated.
  EXPECT_EQ(Sync().updatedFiles, release_.files().size());
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_EQ(Installed(), release_.ManifestText());
  EXPECT_EQ(RequestsFor(SignaturePath), 1u);
  // The signature is asked for whole, without a byte range.
  EXPECT_EQ(server_.RequestsFor(SignaturePath)[0].HeaderCount("Range"), 0u);

  TestRelease next = release_;
  next.SetVersion("1.1.0");
  next.Set("bin/client.dll", "a new client");
  // 6 is above the installed 5, so the list passes the age check. Only client.dll differs, hence
  // one updated file below.
  next.SetSerial(6);
  Publish(next, current_);
  const UpdateResult updated = Sync(UpdateMode::LauncherThenGame);
  EXPECT_EQ(updated.version, L"1.1.0");
  EXPECT_EQ(updated.updatedFiles, 1u);
  EXPECT_TRUE(next.InstalledIn(folder_));
  EXPECT_EQ(Installed(), next.ManifestText());
  // The first run was GameOnly and offers no launcher update, so the single offer comes from this
  // LauncherThenGame run.
  EXPECT_EQ(launcherUpdatesOffered_, 1);

  // The same release again: an equal serial is a check, not a rollback.
  EXPECT_EQ(Sync().updatedFiles, 0u);
  // One request for each of the three runs: the signature is fetched again even when nothing has
  // changed.
  EXPECT_EQ(RequestsFor(SignaturePath), 3u);
}

TEST_F(SignedReleaseTest, TheNextKeyOfThePairIsAcceptedInEveryMode) {
  Publish(release_, next_);
  for (UpdateMode mode : AllModes) EXPECT_EQ(SyncError(mode), Accepted) << Name(mode);
  EXPECT_TRUE(release_.InstalledIn(folder_));
  // One offer each from LauncherThenGame and LauncherOnly, none from GameOnly.
  EXPECT_EQ(launcherUpdatesOffered_, 2);
}

TEST_F(SignedReleaseTest, SignaturesWithAShortROrSAreAccepted) {
  for (const auto which : {ReleaseSigner::ShortNumber::R, ReleaseSigner::ShortNumber::S}) {
    release_.Publish(server_);
    const std::string signature = current_.SignShort(release_.ManifestText(), which);
    // The parsed form is R followed by S, each padded to a fixed width, so the top byte of R is at
    // 0 and that of S at EcdsaP256NumberBytes.
    const size_t first = which == ReleaseSigner::ShortNumber::R ? 0 : EcdsaP256NumberBytes;
    // DER drops leading zero bytes, so a short number must be padded again when parsed. A zero top
    // byte proves that the signature really has the short number this round is about.
    ASSERT_EQ(ParseSignatureDer(signature).value().at(first), 0) << "the number is 32 bytes long";
    server_.Put(SignaturePath, signature);
    // Removes the first round's installation and its record, so the second signature also has to
    // carry a full install.
    fs::remove_all(folder_);
    EXPECT_EQ(SyncError(), Accepted);
    EXPECT_TRUE(release_.InstalledIn(folder_));
  }
}

// One published release list (and signature) that the launcher must refuse.
struct Refusal {
  const char* name;
  // Called after the old signature and its server behaviour are gone, with next already at serial
  // 6. It must publish the list and whatever signature the case needs.
  std::function<void(SignedReleaseTest&, TestRelease& next)> publish;
  const char* expected;
  bool refusedWithoutAFolder;  // in LauncherOnly mode too (the serial needs an installed release)
};

// Built once, on the first call. The lambdas reach into the fixture they are given, so an entry
// keeps no state between runs.
const std::vector<Refusal>& Refusals() {
  static const std::vector<Refusal> refusals = {
      {"no signature", [](auto& t, auto& next) { next.Publish(t.server_); }, NotSigned, true},
      {"signature answered with 500",
       [](auto& t, auto& next) {
         t.Publish(next, t.current_);
         // A valid signature is in place, but the status decides: an answer of 500 counts as no
         // signature.
         t.server_.SetBehavior(SignaturePath, {.status = 500});
       },
       NotSigned, true},
      {"signature redirected",
       [](auto& t, auto& next) {
         t.Publish(next, t.current_);
         // The target holds a valid signature, so following the redirect would let the release
         // through. The refusal shows that it is not followed.
         t.server_.Put("/vexa/elsewhere.sig", t.current_.Sign(next.ManifestText()));
         t.server_.SetBehavior(SignaturePath, {.status = 302, .location = "/vexa/elsewhere.sig"});
       },
       NotSigned, true},
      {"signed by another key", [](auto& t, auto& next) { t.Publish(next, t.stranger_); }, NotValid, true},
      {"one bit of the list flipped",
       [](auto& t, auto& next) {
         t.Publish(next, t.current_);
         // "1.1.0" becomes "1.1.1": a list as plausible as the one signed.
         const std::string text = next.ManifestText();
         // The search finds the opening quote, and 5 further on is the last digit: '0' is 0x30,
         // and with its lowest bit flipped it is 0x31, '1'. The signature still belongs to the
         // text before the change.
         t.server_.Put(ListPath, FlipBit(text, text.find("\"1.1.0\"") + 5, 0));
       },
       NotValid, true},
      {"one bit of the signature flipped",
       [](auto& t, auto& next) {
         // The last byte is the low end of S, so the DER structure stays intact and the refusal
         // has to come from the signature check itself.
         t.PublishSignature(next, [](std::string s) { return FlipBit(s, s.size() - 1, 0); });
       },
       NotValid, true},
      {"signature truncated",
       [](auto& t, auto& next) {
         // The lengths inside the DER still count the byte that was cut off.
         t.PublishSignature(next, [](std::string s) { return s.substr(0, s.size() - 1); });
       },
       NotValid, true},
      {"signature with a trailing byte",
       [](auto& t, auto& next) {
         // Adding a char appends a real zero byte, which lies beyond the end the DER lengths give.
         t.PublishSignature(next, [](std::string s) { return s + '\0'; });
       },
       NotValid, true},
      {"signature over 4,096 bytes",
       [](auto& t, auto& next) {
         // Pads to exactly 4,097 bytes, one over the limit: a signature of 70 bytes gets 4,027
         // zeros.
         t.PublishSignature(next, [](std::string s) { return s + std::string(4097 - s.size(), '\0'); });
       },
       NotValid, true},
      {"empty signature",
       [](auto& t, auto& next) { t.PublishSignature(next, [](std::string) { return ""; }); }, NotValid,
       true},
      {"the installed release's signature",
       [](auto& t, auto& next) {
         next.Publish(t.server_);
         // A genuine signature by a release key, but over the list with serial 5: it vouches for
         // that text and no other.
         t.server_.Put(SignaturePath, t.current_.Sign(t.release_.ManifestText()));
       },
       NotValid, true},
      {"a lower serial",
       [](auto& t, auto& next) {
         // 4 is below the installed 5. LauncherOnly passes no folder, so it has no record to
         // compare with and accepts the list.
         next.SetSerial(4);
         t.Publish(next, t.current_);
       },
       Older, false},
      {"no serial",
       [](auto& t, auto& next) {
         // Against an installed serial, a list without one counts as older, so leaving the serial
         // out is no way round the age check.
         next.SetSerial(std::nullopt);
         t.Publish(next, t.current_);
       },
       Older, false},
      {"a serial written as text",
       [](auto& t, auto& next) {
         nlohmann::json list = nlohmann::json::parse(next.ManifestText());
         list["serial"] = "6";
         // Publish comes first because it also puts the unedited list, which the next line
         // replaces. The signature is made over the edited text, so the refusal comes from the
         // serial's type: 6 as a number would pass.
         next.Publish(t.server_);
         t.server_.Put(ListPath, list.dump(2));
         t.server_.Put(SignaturePath, t.current_.Sign(list.dump(2)));
       },
       BadSerial, true},
  };
  return refusals;
}

TEST_F(SignedReleaseTest, EveryRefusalLeavesTheFolderAsItWasAndStartsNoLauncherUpdate) {
  Publish(release_, current_);
  Sync();
  // Taken with serial 5 installed. Every refusal in every mode is compared with this one snapshot,
  // so a change made by one case would show in all later ones too.
  const auto installed = test::FolderSnapshot(folder_);

  for (const Refusal& refusal : Refusals()) {
    // A newer release whose launcher section names a newer launcher.
    TestRelease next = release_;
    // The release changes a file, drops a file and names a newer launcher, so going on past the
    // refusal in any of these ways would show in the checks below.
    next.SetVersion("1.1.0");
    next.Set("bin/client.dll", "a new client");
    next.Remove("content/maps/outpost.bsp");
    next.SetLauncher({"9.9.9", "a newer launcher"});
    next.SetSerial(6);
    // Behaviour and signature outlast a case on the server. Without this the "no signature" entry,
    // or any entry after the 500 or the redirect, would be judged on leftovers.
    server_.ClearBehavior(SignaturePath);
    server_.Remove(SignaturePath);
    refusal.publish(*this, next);

    for (UpdateMode mode : AllModes) {
      SCOPED_TRACE(std::string(refusal.name) + " in " + Name(mode));
      server_.ClearRequests();
      launcherUpdatesOffered_ = 0;
      // Only the two age cases in LauncherOnly mode go through; every other pairing is refused.
      const bool refused = mode != UpdateMode::LauncherOnly || refusal.refusedWithoutAFolder;
      EXPECT_EQ(SyncError(mode), refused ? refusal.expected : Accepted);
      // The condition groups as (refused or GameOnly) ? 0 : 1, so one offer is expected only from
      // an accepted LauncherOnly run.
      EXPECT_EQ(launcherUpdatesOffered_, refused || mode == UpdateMode::GameOnly ? 0 : 1);
      EXPECT_EQ(FileRequests(), 0u);
      EXPECT_EQ(test::FolderSnapshot(folder_), installed);
    }
  }
}

TEST_F(SignedReleaseTest, TheSignatureIsCheckedBeforeTheListIsRead) {
  // The same unreadable text is served three times, and the error tells how far each run came: no
  // signature, a wrong one, then a good one that lets the parser see the text.
  server_.Put(ListPath, "this is not a release list");
  EXPECT_EQ(SyncError(), NotSigned);
  server_.Put(SignaturePath, stranger_.Sign("this is not a release list"));
  EXPECT_EQ(SyncError(), NotValid);
  server_.Put(SignaturePath, current_.Sign("this is not a release list"));
  // rfind with position 0 is a test for the start of the text; what follows the prefix is the
  // parser's own wording.
  EXPECT_EQ(SyncError().rfind("[json.exception", 0), 0u);  // shown as the invalid-list text
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(SignedReleaseTest, ATamperedLauncherSectionStartsNoLauncherUpdate) {
  Publish(release_, current_);
  nlohmann::json list = nlohmann::json::parse(release_.ManifestText());
  list["launcher"] = {{"version", "9.9.9"}, {"size", 17}, {"sha256", test::Sha256Hex("an attacker's build")}};
  // Replaces only the list. The signature from Publish stays, and it covers the text before the
  // launcher section was changed.
  server_.Put(ListPath, list.dump(2));
  server_.Put("/vexa/VEXA-Launcher.exe", "an attacker's build");
  for (UpdateMode mode : {UpdateMode::LauncherOnly, UpdateMode::LauncherThenGame}) {
    EXPECT_EQ(SyncError(mode), NotValid) << Name(mode);
  }
  EXPECT_EQ(launcherUpdatesOffered_, 0);
  EXPECT_EQ(RequestsFor("/vexa/VEXA-Launcher.exe"), 0u);
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(SignedReleaseTest, ANewerReleaseAppliedMeanwhileIsNotRolledBack) {
  Publish(release_, current_);
  Sync();
  // Release 7 is never published on the server; only its record is written, by the hook below.
  TestRelease newer = release_;
  newer.SetVersion("1.2.0");
  newer.SetSerial(7);
  TestRelease next = release_;
  next.SetVersion("1.1.0");
  next.Set("bin/client.dll", "a new client");
  next.SetSerial(6);
  Publish(next, current_);
  // Another launcher applies release 7 after this one has looked at the record and before it
  // takes the lock.
  services_.isGameRunning = [&](const fs::path&) {
    test::WriteBytes(folder_ / L".vexa-launcher" / L"installed.json", newer.ManifestText());
    return false;
  };
  const auto before = test::FolderSnapshot(folder_);
  server_.ClearRequests();
  EXPECT_EQ(SyncError(), Older);
  // The second check comes before the first release file is requested.
  EXPECT_EQ(FileRequests(), 0u);
  EXPECT_EQ(Installed(), newer.ManifestText());
  auto after = test::FolderSnapshot(folder_);
  // The hook itself rewrites the record, so it is taken out of both snapshots; everything else
  // must be unchanged.
  after.erase(L".vexa-launcher/installed.json");
  auto expected = before;
  expected.erase(L".vexa-launcher/installed.json");
  EXPECT_EQ(after, expected);
}

TEST_F(SignedReleaseTest, ALauncherWithoutKeysNeverAsksForTheSignatureAndIgnoresTheSerial) {
  services_.releaseKeys.clear();
  // Signed by a key that is never accepted, so any check of the signature would make the next Sync
  // throw.
  Publish(release_, stranger_);
  Sync();
  TestRelease older = release_;
  older.SetVersion("0.9.0");
  older.Set("bin/client.dll", "an older client");
  // Serial 1 is below the installed 5. Without keys the older release is installed all the same,
  // with its one changed file.
  older.SetSerial(1);
  older.Publish(server_);
  EXPECT_EQ(Sync(UpdateMode::LauncherThenGame).updatedFiles, 1u);
  nlohmann::json list = nlohmann::json::parse(older.ManifestText());
  list["serial"] = "not a number";
  server_.Put(ListPath, list.dump());
  EXPECT_EQ(SyncError(UpdateMode::LauncherOnly), Accepted);
  EXPECT_EQ(Sync().updatedFiles, 0u);
  // Holds for all four runs together, LauncherOnly included.
  EXPECT_EQ(RequestsFor(SignaturePath), 0u);
}

}  // namespace
}  // namespace vexa
