// WinHTTP error numbers to the kinds of transfer fault that decide whether a transfer is retried.
#include <gtest/gtest.h>

#include <cstdint>

#include "net/http_client.h"
#include "net/transport_fault.h"

namespace vexa {
namespace {

struct KindCase {
  uint32_t error;
  FaultKind kind;
};

TEST(TransportFaultKind, EachWinHttpErrorHasItsKind) {
  const KindCase cases[] = {
      {12002, FaultKind::TimedOut},     {12007, FaultKind::Connect},     {12029, FaultKind::Connect},
      {12030, FaultKind::Interrupted},  {12152, FaultKind::Interrupted}, {12175, FaultKind::Network},
      {12157, FaultKind::Network},      {5, FaultKind::Network},         {0, FaultKind::Network},
      {10054, FaultKind::Interrupted},  {10060, FaultKind::TimedOut},    {10061, FaultKind::Connect},
  };
  for (const KindCase& c : cases) EXPECT_EQ(TransportFaultKind(c.error), c.kind) << c.error;
  EXPECT_EQ(ConnectionErrorCode, 12030u);
}

}  // namespace
}  // namespace vexa
