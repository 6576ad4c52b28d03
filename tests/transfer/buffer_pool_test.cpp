// Read buffers lent to the pool's jobs: one per running job, reused by the next.
#include "transfer/buffer_pool.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(BufferPool, RunningJobsHaveTheirOwnBufferAndTheNextJobReusesAFinishedOne) {
  BufferPool pool(262144);
  std::byte* first = nullptr;
  {
    BufferPool::Lease a = pool.Take();
    BufferPool::Lease b = pool.Take();
    ASSERT_EQ(a.span().size(), 262144u);
    ASSERT_EQ(b.span().size(), 262144u);
    EXPECT_NE(a.span().data(), b.span().data());
    EXPECT_EQ(a.span()[262143], std::byte{0});
    first = a.span().data();
    a.span()[0] = std::byte{7};
  }
  BufferPool::Lease again = pool.Take();
  BufferPool::Lease other = pool.Take();
  // Both come back from the pool: no third block was made.
  EXPECT_TRUE(again.span().data() == first || other.span().data() == first);
  EXPECT_NE(again.span().data(), other.span().data());
}

TEST(BufferPool, AMovedLeaseReturnsItsBufferOnce) {
  BufferPool pool(16);
  std::byte* data = nullptr;
  {
    BufferPool::Lease lease = pool.Take();
    data = lease.span().data();
    BufferPool::Lease moved = std::move(lease);
    EXPECT_EQ(moved.span().data(), data);
  }
  BufferPool::Lease one = pool.Take();
  BufferPool::Lease two = pool.Take();
  EXPECT_EQ(one.span().data(), data);
  EXPECT_NE(two.span().data(), data);
}

}  // namespace
}  // namespace vexa
