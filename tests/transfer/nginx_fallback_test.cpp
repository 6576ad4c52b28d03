// A large file from a real nginx whose location answers every range request with the whole
// file (max_ranges 0). Runs only when started by tests/transfer/nginx_fallback.sh, which serves
// the file, stages its first bytes and afterwards reads nginx's access log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/errors.h"
#include "core/text.h"
#include "transfer/file_update.h"
#include "transfer/release_files.h"
#include "transfer/scheduler.h"
#include "net/http.h"
#include "tests/support/net_test_util.h"

namespace vexa {
namespace {

TEST(NginxWithoutRanges, LargeFileFallsBackToOneStreamAndVerifies) {
  if (test::Environment("VEXA_NORANGE_URL").empty()) GTEST_SKIP() << "run through tests/transfer/nginx_fallback.sh";
  const Entry entry{test::Environment("VEXA_NORANGE_PATH"), std::stoull(test::Environment("VEXA_NORANGE_SIZE")),
                    test::Environment("VEXA_NORANGE_SHA256")};
  const std::filesystem::path staging = ToWide(test::Environment("VEXA_NORANGE_STAGING"));
  const std::vector<FileUpdate> updates = {{&entry, staging / L"installed.bin", staging / ToWide(entry.path)}};
  const Http http(ToWide(test::Environment("VEXA_NORANGE_URL")));
  const CancelFlag cancel{false};
  Progress record;
  int32_t highest = 0;
  bool percentWentDown = false;

  PrepareFiles(updates, staging / L".ranges", ReleaseFiles(http, ""), cancel, record, [&](const Progress& p) {
    percentWentDown = percentWentDown || p.percent < highest;
    highest = std::max(highest, p.percent);
  });

  EXPECT_EQ(std::filesystem::file_size(updates[0].stagedPath), entry.size);
  EXPECT_FALSE(std::filesystem::exists(staging / L".ranges" / ToWide(entry.path)));
  EXPECT_FALSE(percentWentDown);
  EXPECT_EQ(highest, 95);
  EXPECT_EQ(record.downloadedBytes, entry.size);  // the whole file once, by the single stream
}

}  // namespace
}  // namespace vexa
