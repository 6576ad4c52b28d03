// Which Content-Encoding values an answer may carry, and the refusal of the others.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/errors.h"
#include "net/content_encoding.h"
#include "net/http_client.h"

namespace vexa {
namespace {

// Feeds CheckContentEncoding one header value after another through a stub body and compares the
// refusal text it raises. The stub reports an empty body without length or range, so the encoding
// is the one thing that varies. A case that raises no fault leaves the text empty, which stands
// for acceptance.
class EncodedBody final : public ResponseBody {
 public:
  explicit EncodedBody(std::optional<std::wstring> encoding) : encoding_(std::move(encoding)) {}
  size_t Read(void*, size_t) override { return 0; }
  std::optional<std::wstring> ContentRange() const override { return std::nullopt; }
  std::optional<uint64_t> ContentLength() const override { return std::nullopt; }
  std::optional<std::wstring> ContentEncoding() const override { return encoding_; }

 private:
  std::optional<std::wstring> encoding_;
};

struct EncodingCase {
  std::optional<std::wstring> header;
  const char* refusal;  // nullptr: accepted
};

TEST(ContentEncoding, OnlyUnencodedAnswersAreTaken) {
  const EncodingCase cases[] = {
      {std::nullopt, nullptr},
      {L"", nullptr},
      {L"identity", nullptr},
      {L" IDENTITY ", nullptr},
      {L"gzip", "The download server sent content/a.vpk with Content-Encoding \"gzip\", which the launcher cannot use."},
      {L" br ", "The download server sent content/a.vpk with Content-Encoding \"br\", which the launcher cannot use."},
      {L"gzip, identity",
       "The download server sent content/a.vpk with Content-Encoding \"gzip, identity\", which the launcher cannot use."},
      {L"x\u00e9\ty",
       "The download server sent content/a.vpk with Content-Encoding \"x??y\", which the launcher cannot use."},
      {std::wstring(100, L'z'), nullptr},  // checked below: refused, the value cut to 64 characters
  };
  for (const EncodingCase& c : cases) {
    HttpResponse response(std::make_unique<EncodedBody>(c.header), 200);
    std::string refusal;
    try {
      CheckContentEncoding(response, "content/a.vpk");
    } catch (const TransferFault& fault) {
      EXPECT_EQ(fault.kind(), FaultKind::EncodingRefused);
      refusal = fault.what();
    }
    // The long value is recognised by its length, because its nullptr would otherwise read as
    // accepted. Of its 100 characters the message keeps 64.
    if (c.header && c.header->size() == 100) {
      EXPECT_EQ(refusal, "The download server sent content/a.vpk with Content-Encoding \"" + std::string(64, 'z') +
                             "\", which the launcher cannot use.");
    } else {
      EXPECT_EQ(refusal, c.refusal ? c.refusal : "");
    }
  }
}

}  // namespace
}  // namespace vexa
