// The rest of an answer's body, read to its end. For the tests of net/ and the layers above.
#pragma once

#include <string>

#include "net/http_client.h"

namespace vexa::test {

inline std::string ReadBody(HttpResponse& response) {
  std::string body;
  char block[65536];
  while (const size_t read = response.Read(block, sizeof(block))) body.append(block, read);
  return body;
}

}  // namespace vexa::test
