// Which release base URLs Http accepts. Construction opens no network connection, so HTTPS hosts
// that do not exist are fine here.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "net/http.h"

namespace vexa {
namespace {

constexpr char InvalidUrl[] = "Invalid download server URL.";
constexpr char MustBeHttps[] = "The download source must be HTTPS.";

struct UrlCase {
  const wchar_t* url;
  const char* error;          // nullptr: accepted
  const wchar_t* basePath;    // when accepted
  bool secure;                // when accepted
};

void PrintTo(const UrlCase& c, std::ostream* out) {
  *out << "\"";
  for (const wchar_t* p = c.url; *p != 0; ++p) *out << static_cast<char>(*p);
  *out << "\"";
}

class HttpUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(HttpUrlTest, AcceptsOrRefusesWithTheRightMessage) {
  const UrlCase& c = GetParam();
  std::optional<std::string> error;
  std::optional<Http> http;
  try {
    http.emplace(c.url);
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  if (c.error == nullptr) {
    ASSERT_FALSE(error.has_value()) << *error;
    EXPECT_EQ(http->basePath(), c.basePath);
    EXPECT_EQ(http->secure(), c.secure);
  } else {
    ASSERT_TRUE(error.has_value()) << "accepted";
    EXPECT_EQ(*error, c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, HttpUrlTest,
    ::testing::Values(
        // Accepted: HTTPS anywhere, plain HTTP only to 127.0.0.1, a path ending in "/".
        UrlCase{L"https://releases.starfold.example/vexa/", nullptr, L"/vexa/", true},
        UrlCase{L"https://releases.starfold.example:8443/games/vexa/", nullptr, L"/games/vexa/", true},
        UrlCase{L"https://releases.starfold.example/", nullptr, L"/", true},
        UrlCase{L"http://127.0.0.1:8080/vexa/", nullptr, L"/vexa/", false},
        UrlCase{L"http://127.0.0.1/vexa/", nullptr, L"/vexa/", false},
        UrlCase{L"http://127.0.0.1:65535/a%20b/", nullptr, L"/a%20b/", false},  // escapes kept as written
        // Not HTTPS and not the loopback exception.
        UrlCase{L"http://localhost:8080/vexa/", MustBeHttps},
        UrlCase{L"http://127.0.0.2:8080/vexa/", MustBeHttps},
        UrlCase{L"http://127.1:8080/vexa/", MustBeHttps},
        UrlCase{L"http://[::1]:8080/vexa/", MustBeHttps},
        UrlCase{L"http://releases.starfold.example/vexa/", MustBeHttps},
        // A path that is empty or lacks the final "/".
        UrlCase{L"https://releases.starfold.example/vexa", MustBeHttps},
        UrlCase{L"https://releases.starfold.example", MustBeHttps},
        UrlCase{L"http://127.0.0.1:8080/vexa", MustBeHttps},
        // Not splittable, another scheme, credentials, query or fragment.
        UrlCase{L"", InvalidUrl},
        UrlCase{L"releases.starfold.example/vexa/", InvalidUrl},
        UrlCase{L"https:///vexa/", InvalidUrl},
        UrlCase{L"https://:443/vexa/", InvalidUrl},
        UrlCase{L"ftp://releases.starfold.example/vexa/", InvalidUrl},
        UrlCase{L"file:///C:/vexa/", InvalidUrl},
        UrlCase{L"https://player@releases.starfold.example/vexa/", InvalidUrl},
        UrlCase{L"https://player:secret@releases.starfold.example/vexa/", InvalidUrl},
        UrlCase{L"https://:secret@releases.starfold.example/vexa/", InvalidUrl},
        UrlCase{L"https://releases.starfold.example/vexa/?channel=beta", InvalidUrl},
        UrlCase{L"https://releases.starfold.example/vexa/#top", InvalidUrl},
        UrlCase{L"http://127.0.0.1:8080/vexa/?x", InvalidUrl}));

TEST(HttpMove, MovedClientKeepsItsBasePath) {
  Http first(L"https://releases.starfold.example/vexa/");
  Http second(L"http://127.0.0.1:1/other/");
  second = std::move(first);
  EXPECT_EQ(second.basePath(), L"/vexa/");
  EXPECT_TRUE(second.secure());
}

}  // namespace
}  // namespace vexa
