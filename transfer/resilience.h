// How downloads ride out a flaky network: the retry policy of each file and of the release list,
// and how often a parallel download records its progress. Launchers built without resilient
// transfers (the default) use the default value: no retries, a record only when a download stops.
// Platform-free.
#pragma once

#include "transfer/layer.h"
#include "transfer/resume_record.h"
#include "transfer/retry_policy.h"

namespace vexa {

struct TransferResilience {
  RetryPolicy retries = NoRetries;
  RecordSchedule record;
};

// The product's values when resilient transfers are built in.
inline constexpr TransferResilience ResilientTransfers{ProductRetryPolicy, PeriodicRecord};

}  // namespace vexa
