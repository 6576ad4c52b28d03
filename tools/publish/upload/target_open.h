// The target a command line names: "s3://<bucket>/<prefix>/" for an object store, anything else
// a folder. A URL is refused: a web server's folder is pushed to as a folder.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/publish/net/server_address.h"
#include "tools/publish/upload/push_target.h"
#include "tools/publish/upload/s3_target.h"

namespace vexa::publish {

struct TargetOptions {
  std::optional<std::string> endpoint;  // an object store's; only with s3://
  TlsSettings tls;
};

std::unique_ptr<PushTarget> OpenPushTarget(std::string_view target, const TargetOptions& options,
                                           const EnvironmentReader& variable);

}  // namespace vexa::publish
