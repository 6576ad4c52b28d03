// A large file from a real nginx whose location answers every range request with the whole
// file (max_ranges 0). Runs only when started by tests/transfer/nginx_fallback.sh, which serves
// the file, stages its first bytes and afterwards reads nginx's access log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/transfer/file_update.h"
#include "engine/transfer/scheduler.h"
#include "net/http.h"

namespace vexa {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

TEST(NginxWithoutRanges, LargeFileFallsBackToOneStreamAndVerifies) {
  if (Environment("VEXA_NORANGE_URL").empty()) GTEST_SKIP() << "run through tests/transfer/nginx_fallback.sh";
  const Entry entry{Environment("VEXA_NORANGE_PATH"), std::stoull(Environment("VEXA_NORANGE_SIZE")),
                    Environment("VEXA_NORANGE_SHA256")};
  const std::filesystem::path staging = ToWide(Environment("VEXA_NORANGE_STAGING"));
  const std::vector<FileUpdate> updates = {{&entry, staging / L"installed.bin", staging / ToWide(entry.path)}};
  const Http http(ToWide(Environment("VEXA_NORANGE_URL")));
  const CancelFlag cancel{false};
  Progress record;
  int32_t highest = 0;
  bool percentWentDown = false;

  PrepareFiles(updates, staging / L".ranges", http, cancel, record, [&](const Progress& p) {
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
