/*
 * Chooses between an object store and a folder by the target's text alone, and refuses
 * combinations that fit neither.
 */
#include "tools/publish/upload/target_open.h"

#include "core/errors.h"
#include "tools/publish/common/quoted_text.h"
#include "tools/publish/upload/folder_target.h"

namespace vexa::publish {

std::unique_ptr<PushTarget> OpenPushTarget(std::string_view target, const TargetOptions& options,
                                           const EnvironmentReader& variable) {
  if (target.starts_with("s3://")) {
    S3Location location = ParseS3Location(target);
    // The environment is read on this branch only, so a push to a folder needs no credentials.
    return std::make_unique<S3Target>(std::move(location), options.endpoint, options.tls, ReadS3Credentials(variable));
  }
  if (options.endpoint) ThrowError("--endpoint names an object store's server: give it with an s3:// target.");
  if (target.find("://") != std::string_view::npos) {
    ThrowError("Not a target push writes to: " + Quoted(target) +
               ". Give the web server's folder (local or mounted) or s3://<bucket>/<prefix>/.");
  }
  return std::make_unique<FolderTarget>(std::filesystem::path(std::string(target)));
}

}  // namespace vexa::publish
