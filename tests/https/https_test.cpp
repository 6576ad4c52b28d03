// Synchronize over TLS against a real nginx (started by https_nginx.sh with certificates made by
// openssl and the test root trusted by the Wine prefix only): an install checked byte for byte,
// with a file of 64 MiB fetched as four ranges, a second run with nothing to download, and the
// refusal of an untrusted root, a wrong host name and an expired certificate, none of which
// changes anything in the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/text.h"
#include "engine/synchronize.h"
#include "tests/support/net_test_util.h"
#include "tests/support/pattern_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_release.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t BigFileSize = (uint64_t{64} << 20) + 3;  // four ranges from 64 MiB on

// WinHTTP's "secure channel error" (what Wine reports for every refused certificate) and
// "secure failure" (what Windows reports).
bool IsCertificateRefusal(const std::string& error) {
  constexpr char Prefix[] = "Unable to reach the game download server (Windows error ";
  return error == Prefix + std::string("12157).") || error == Prefix + std::string("12175).");
}

class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::Environment("VEXA_TLS_URL").empty()) GTEST_SKIP() << "run through tests/https/https_nginx.sh";
    // The document root's "vexa" folder is the release base URL of every server.
    base_ = fs::path(ToWide(test::Environment("VEXA_TLS_ROOT"))) / L"vexa";
  }

  UpdateResult Sync(const std::string& urlVariable) {
    return Synchronize(folder_.wstring(), ToWide(test::Environment(urlVariable.c_str())), cancel_, {},
                       UpdateMode::GameOnly);
  }

  std::string SyncError(const std::string& urlVariable) {
    try {
      Sync(urlVariable);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "(no error)";
  }

  fs::path base_;
  test::TempDir temp_;
  fs::path folder_ = temp_ / L"Starfold Ascend";
  CancelFlag cancel_{false};
};

TEST_F(HttpsTest, InstallsByteForByteWithFourRangesAndFindsNothingToDoTheSecondTime) {
  test::TestRelease release("1.0.0");
  release.Set("content/big.vpk", test::PatternBytes(BigFileSize, 13));
  release.Set("content/maps/outpost.bsp", test::PatternBytes(3 << 20, 14));
  release.PublishTo(base_);

  const UpdateResult installed = Sync("VEXA_TLS_URL");
  EXPECT_EQ(installed.version, L"1.0.0");
  EXPECT_EQ(installed.updatedFiles, release.files().size());
  EXPECT_TRUE(release.InstalledIn(folder_));
  EXPECT_EQ(test::ReadBytes(folder_ / L".vexa-launcher" / L"installed.json"), release.ManifestText());

  const UpdateResult checked = Sync("VEXA_TLS_URL");
  EXPECT_EQ(checked.updatedFiles, 0u);
  EXPECT_EQ(checked.downloadedBytes, 0u);
  // https_nginx.sh finds the four 206 answers for content/big.vpk in nginx's log.
}

TEST_F(HttpsTest, RefusedCertificatesLeaveTheFolderAsItWas) {
  test::TestRelease release("2.0.0");
  release.Set("content/maps/outpost.bsp", "outpost 2.0.0");
  release.PublishTo(base_);
  Sync("VEXA_TLS_URL");
  const auto installed = test::FolderSnapshot(folder_);
  // A newer release, so that a connection that got through would change the folder.
  release.SetVersion("2.1.0");
  release.Set("content/maps/outpost.bsp", "outpost 2.1.0");
  release.PublishTo(base_);

  for (const char* server : {"VEXA_TLS_UNTRUSTED_URL", "VEXA_TLS_WRONG_HOST_URL", "VEXA_TLS_EXPIRED_URL"}) {
    const std::string error = SyncError(server);
    EXPECT_TRUE(IsCertificateRefusal(error)) << server << ": " << error;
    EXPECT_EQ(test::FolderSnapshot(folder_), installed) << server;
  }
  // The same release from the trusted server goes through.
  EXPECT_EQ(Sync("VEXA_TLS_URL").updatedFiles, 1u);
  EXPECT_TRUE(release.InstalledIn(folder_));
}

TEST_F(HttpsTest, ARefusedCertificateCreatesNoFolder) {
  test::TestRelease release("3.0.0");
  release.PublishTo(base_);
  EXPECT_TRUE(IsCertificateRefusal(SyncError("VEXA_TLS_UNTRUSTED_URL")));
  EXPECT_FALSE(fs::exists(folder_));
}

}  // namespace
}  // namespace vexa
