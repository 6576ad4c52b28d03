// What the chunked-update tests share: an installation of release 1.0.0 whose big file names a
// chunk index, the next release's bytes of it, and the plan the launcher should follow between
// them.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/chunk_index.h"
#include "transfer/delta_plan.h"
#include "tests/engine/sync_fixture.h"
#include "tests/support/pattern_bytes.h"
#include "tests/support/sizes.h"
#include "tests/support/test_release.h"

namespace vexa::test {

inline constexpr char Pak[] = "content/world.vpk";
inline constexpr uint64_t PakSize = 6 * MiB;

// The bytes with a part overwritten at offset by other bytes of the given length.
inline std::string Overwritten(std::string bytes, uint64_t offset, uint64_t length, uint64_t seed) {
  bytes.replace(offset, length, PatternBytes(length, seed));
  return bytes;
}

// The plan the launcher should follow from the installed bytes to the new ones: the local chunks
// are the installed file's own chunks, found here with the publisher's cut.
inline DeltaPlan ExpectedPlan(const std::string& installed, const std::string& next) {
  LocalChunks local;
  uint64_t offset = 0;
  for (const ChunkRecord& chunk : ChunkIndexOf(installed).chunks) {
    local.Add(chunk.sha256, LocalChunk{0, offset, chunk.length});
    offset += chunk.length;
  }
  const std::optional<DeltaPlan> plan = PlanDelta(ChunkIndexOf(next), local);
  EXPECT_TRUE(plan.has_value());
  return plan.value_or(DeltaPlan{});
}

class ChunkedUpdateTest : public test::SyncFixture {
 protected:
  ChunkedUpdateTest() : SyncFixture("1.0.0", L"Starfold Ascend"), installed_(PatternBytes(PakSize, 1)) {
    release_.Set(Pak, installed_);
    release_.IndexChunks(Pak);
  }

  // Installs 1.0.0, then publishes 1.0.1 with the pak's new bytes (indexed) and forgets the
  // requests so far.
  void InstallThenPublish(const std::string& next) {
    release_.Publish(server_);
    Sync();
    ASSERT_TRUE(release_.InstalledIn(folder_));
    release_.SetVersion("1.0.1");
    release_.Set(Pak, next);
    release_.IndexChunks(Pak);
    release_.Publish(server_);
    server_.ClearRequests();
    servedBefore_ = server_.BytesServed(PakPath());
  }

  // Bytes of the pak the server has sent since InstallThenPublish.
  uint64_t PakBytesServed() const { return server_.BytesServed(PakPath()) - servedBefore_; }

  std::string PakPath() const { return release_.ServerPath(Pak); }
  std::string IndexPath() const { return "/vexa/" + ObjectPath(Sha256Hex(release_.ChunkIndexBytes(Pak))); }
  // The pak's packed object and packed index, for a release that packs it (TestRelease::Pack).
  std::string PackedObjectPath() const {
    return "/vexa/" + ObjectPath(Sha256Hex(release_.PackedObjectBytes(Pak)));
  }
  std::string PackedIndexPath() const { return "/vexa/" + ObjectPath(Sha256Hex(release_.PackedIndexBytes(Pak))); }

  size_t ObjectRequests() const {
    size_t count = 0;
    for (const auto& request : server_.Requests()) count += request.path.starts_with("/vexa/objects/");
    return count;
  }

  // One rewritten part: a plan with a single fetched run.
  std::string OneEdit() const { return Overwritten(installed_, 2 * MiB + 12345, 100000, 2); }
  // A rewritten part and an insertion: two fetched runs.
  std::string TwoEdits() const {
    std::string next = Overwritten(installed_, 1 * MiB + 777, 50000, 3);
    next.insert(4 * MiB + 99, PatternBytes(30000, 4));
    return next;
  }

  const std::string installed_;
  uint64_t servedBefore_ = 0;
};

}  // namespace vexa::test
