// SHA-256 on libcrypto, written as the launcher writes digests.
#include "tools/publish/common/sha256_stream.h"

#include <gtest/gtest.h>

#include "core/digest_text.h"

namespace vexa::publish {
namespace {

// FIPS 180-4 examples.
TEST(Sha256Stream, PublishedVectorsInTheLaunchersDigestText) {
  struct Case {
    std::string bytes;
    std::string digest;
  };
  for (const Case& c : {
           Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
           Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
           Case{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
           Case{std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
       }) {
    EXPECT_EQ(Sha256Text(c.bytes), c.digest);
    EXPECT_TRUE(IsDigestText(Sha256Text(c.bytes)));
  }
}

TEST(Sha256Stream, BlocksFedSeparatelyGiveTheDigestOfTheWholeAndFinishStartsAgain) {
  Sha256Stream stream;
  stream.Update("ab", 2);
  stream.Update("", 0);
  stream.Update("c", 1);
  EXPECT_EQ(stream.Finish(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(stream.Finish(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace vexa::publish
