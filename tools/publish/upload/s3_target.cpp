/*
 * Lists, compares, reads, writes and removes a release's files in an S3-compatible store.
 * ParseS3Location and ReadS3Credentials check the target's text and the environment's values that
 * an S3Target is built from. Each operation on the store passes a request target to Send, which
 * adds the digest and token headers, leases a connection and repeats transient failures. The
 * caller judges the status that comes back and gives an unexpected one to ThrowAnswer, which turns
 * the store's XML error into a message.
 */
#include "tools/publish/upload/s3_target.h"

#include <array>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "net/retry_after.h"
#include "transfer/retry_policy.h"
#include "transfer/retrying.h"
#include "tools/publish/common/posix_file.h"
#include "tools/publish/common/quoted_text.h"
#include "tools/publish/common/sha256_stream.h"
#include "tools/publish/upload/s3_answers.h"

namespace vexa::publish {
namespace {

// Five attempts, 0.5 s doubling to 8 s between them (or the store's Retry-After, up to 30 s),
// none started later than five minutes after the first.
constexpr RetryPolicy StoreRetries{5, std::chrono::milliseconds(500), std::chrono::milliseconds(8000),
                                   std::chrono::milliseconds(30000), std::chrono::milliseconds(300000)};
// S3's limit for one PUT, and so for one copy.
constexpr uint64_t SinglePutLimit = uint64_t{5} << 30;
constexpr size_t AnswerLimit = size_t{1} << 20;
constexpr char EmptySha256[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// KeyTarget and List put the bucket into request targets unescaped, so its characters must need no
// escaping. The length test first leaves front() and back() a character to read.
bool ValidBucket(std::string_view bucket) {
  if (bucket.size() < 3 || bucket.size() > 63) return false;
  for (const char c : bucket) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
  }
  auto alphanumeric = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  return alphanumeric(bucket.front()) && alphanumeric(bucket.back());
}

// A prefix of folder names a release path could have: no empty, "." or ".." part.
bool ValidPrefix(std::string_view prefix) {
  // The prefix must be empty or end in "/": without a final slash find gives npos, end + 1 wraps
  // to 0 and the loop starts over. "vexa/" gives the part "vexa" (start 0, end 4), then start is
  // 5, the size, and the loop ends.
  for (size_t start = 0; start < prefix.size();) {
    const size_t end = prefix.find('/', start);
    const std::string_view part = prefix.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (const char c : part) {
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' ||
            c == '+' || c == '(' || c == ')' || c == ' ')) {
        return false;
      }
    }
    start = end + 1;
  }
  return true;
}

std::string ContentType(std::string_view name) {
  return name.ends_with(".json") ? "application/json" : "application/octet-stream";
}

// Reads in blocks of 1 MiB, so memory use does not grow with the file. A symbolic link is not
// followed, just as when Send opens the file.
std::string FileSha256(const std::filesystem::path& path) {
  const UniqueFd file = *OpenForReading(path, /*noFollow=*/true);
  Sha256Stream hash;
  std::vector<std::byte> block(size_t{1} << 20);
  while (const size_t read = ReadSome(file, block, path)) hash.Update(block.data(), read);
  return hash.Finish();
}

}  // namespace

// Splits at the first "/" after the scheme: "starfold-releases/vexa" gives the bucket
// "starfold-releases" and the prefix "vexa/". With no slash the whole rest is the bucket.
S3Location ParseS3Location(std::string_view text) {
  constexpr std::string_view scheme = "s3://";
  const std::string given(text);
  if (!text.starts_with(scheme)) ThrowError("Not an S3 target: " + Quoted(given) + " (for example s3://starfold-releases/vexa/).");
  text.remove_prefix(scheme.size());
  const size_t slash = text.find('/');
  S3Location location{std::string(text.substr(0, slash)), slash == std::string_view::npos ? "" : std::string(text.substr(slash + 1))};
  // Must come before ValidPrefix, which needs the final slash; names can then be appended
  // directly. An empty prefix stays empty, or keys would begin with "/".
  if (!location.prefix.empty() && !location.prefix.ends_with('/')) location.prefix += '/';
  if (!ValidBucket(location.bucket)) {
    ThrowError("Not an S3 bucket name: " + Quoted(location.bucket) +
               " (3 to 63 of a-z 0-9 . -, starting and ending with a letter or digit).");
  }
  if (!ValidPrefix(location.prefix)) {
    ThrowError("Not a prefix push can publish below: " + Quoted(location.prefix) +
               " (folder names of A-Z a-z 0-9 . _ - + ( ) and spaces, none empty, . or ..).");
  }
  return location;
}

// A variable set to nothing counts as unset. Both required ones are tested before raising, so that
// one message can name the two.
S3Credentials ReadS3Credentials(const EnvironmentReader& variable) {
  auto value = [&](const char* name) {
    const char* text = variable(name);
    return std::string(text != nullptr ? text : "");
  };
  S3Credentials credentials{value("AWS_ACCESS_KEY_ID"), value("AWS_SECRET_ACCESS_KEY"), value("AWS_SESSION_TOKEN"),
                            value("AWS_REGION")};
  if (credentials.region.empty()) credentials.region = value("AWS_DEFAULT_REGION");
  if (credentials.region.empty()) credentials.region = "us-east-1";
  std::string missing;
  for (const auto& [name, text] : {std::pair{"AWS_ACCESS_KEY_ID", &credentials.keyId}, std::pair{"AWS_SECRET_ACCESS_KEY", &credentials.secret}}) {
    if (text->empty()) missing += std::string(missing.empty() ? "" : " and ") + name;
  }
  if (!missing.empty()) {
    ThrowError("Set " + missing + " in the environment for the object store (credentials are never taken from the command line).");
  }
  // The region becomes part of the default endpoint's host name and of the colon-separated signing
  // text, where a dot, slash or colon would change the meaning.
  for (const char c : credentials.region) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) ThrowError("Not a region: " + Quoted(credentials.region) + ".");
  }
  return credentials;
}

// Members are initialized in the order the class declares them. endpoint_ reads the parameter's
// region and so must precede credentials_, which moves the parameter away; signing_ reads the
// stored credentials_ and must follow it.
S3Target::S3Target(S3Location location, const std::optional<std::string>& endpoint, const TlsSettings& tls,
                   S3Credentials credentials)
    : location_(std::move(location)),
      endpoint_(ParseBaseUrl(endpoint.value_or("https://s3." + credentials.region + ".amazonaws.com/"))),
      tls_(tls),
      credentials_(std::move(credentials)),
      signing_{"aws:amz:" + credentials_.region + ":s3", credentials_.keyId, credentials_.secret} {}

std::string S3Target::Describe() const {
  return "s3://" + location_.bucket + "/" + location_.prefix + " at " + endpoint_.Origin() + endpoint_.path;
}

// With the endpoint path "/", the prefix "vexa/" and the name "1.2/a b.json", the result is
// "/starfold-releases/vexa/1.2/a%20b.json". No slash is added after the endpoint's path, which has
// to end in one.
std::string S3Target::KeyTarget(std::string_view name) const {
  return endpoint_.path + location_.bucket + "/" + S3EscapePath(location_.prefix + std::string(name));
}

// A TransferFault thrown inside the lambda marks an attempt that may be repeated. An answer whose
// status is not transient, such as 403 or 404, is returned for the caller to judge.
S3Target::Answer S3Target::Send(const std::string& method, const std::string& target, std::vector<std::string> headers,
                                const Body* body, const std::string& what) const {
  headers.push_back("x-amz-content-sha256: " + (body != nullptr ? body->sha256 : std::string(EmptySha256)));
  if (!credentials_.sessionToken.empty()) headers.push_back("x-amz-security-token: " + credentials_.sessionToken);
  CurlRequest request{method, target, std::move(headers)};
  request.signing = &signing_;
  Answer answer;
  const CancelFlag never{false};
  RunWithRetries(StoreRetries, never, nullptr, [&] {
    // file and given belong to one attempt, so a repeated PUT starts again at byte 0. The callback
    // holds them by reference while request outlives them, so it is set anew on each attempt.
    std::optional<UniqueFd> file;
    uint64_t given = 0;
    if (body != nullptr) {
      request.uploadSize = body->size;
      if (body->file != nullptr) file = OpenForReading(*body->file, /*noFollow=*/true);
      request.upload = [&](char* buffer, size_t size) -> size_t {
        size_t read = 0;
        if (file) {
          read = ReadSome(*file, std::as_writable_bytes(std::span(buffer, size)), *body->file);
        } else {
          read = std::min<size_t>(size, body->bytes.size() - given);
          std::copy_n(body->bytes.data() + given, read, buffer);
        }
        given += read;
        // The length was declared beforehand as uploadSize, so an early end means that the file
        // shrank: with size 10 and 6 bytes given, a read of 0 raises.
        if (read == 0 && given != body->size) {
          ThrowError(Quoted(body->file != nullptr ? body->file->string() : what) + " changed while it was pushed.");
        }
        if (read > 0 && body->sent != nullptr && *body->sent) (*body->sent)(read);
        return read;
      };
    }
    LeasedLane lane(lanes_);
    // Counts attempts, not calls of Send: a PUT that succeeds at its third try adds 3.
    ++requests_;
    if (const std::optional<TransportFailure> failure = lane->Start(endpoint_, tls_, request)) {
      throw TransferFault(failure->kind, "Unable to reach the object store " + endpoint_.Describe() + " for " + what + ": " +
                                             failure->reason);
    }
    answer.status = lane->Status();
    answer.length = lane->ContentLength();
    answer.sha256 = lane->Header("x-amz-meta-sha256");
    answer.body = lane->ReadRest(AnswerLimit);
    // A transfer that started well can still break off in the body, so this is asked after
    // ReadRest and a partial body is not returned.
    if (lane->Failure()) {
      throw TransferFault(lane->Failure()->kind, "The object store's answer for " + what + " broke off: " + lane->Failure()->reason);
    }
    if (IsTransientStatus(answer.status)) {
      const std::optional<std::string> retryAfter = lane->Header("retry-after");
      throw TransferFault(FaultKind::HttpStatus,
                          "The object store at " + endpoint_.Origin() + " answered HTTP " + std::to_string(answer.status) + " for " + what +
                              ".",
                          answer.status, retryAfter ? RetryAfterSeconds(ToWide(*retryAfter), std::chrono::system_clock::now()) : std::nullopt);
    }
  });
  return answer;
}

// Looks for the most specific cause first: refused credentials, denied access, a missing bucket,
// then the bare status. detail reads like " (AccessDenied: Access Denied)", or is empty without an
// error code.
void S3Target::ThrowAnswer(const Answer& answer, const std::string& what) const {
  const S3ErrorAnswer error = ParseS3Error(answer.body);
  const std::string detail = error.code.empty() ? "" : " (" + error.code + (error.message.empty() ? "" : ": " + error.message) + ")";
  const std::string store = "The object store at " + endpoint_.Origin();
  static constexpr std::array<std::string_view, 7> CredentialCodes = {
      "InvalidAccessKeyId", "SignatureDoesNotMatch", "InvalidToken", "ExpiredToken", "TokenRefreshRequired",
      "AuthorizationHeaderMalformed", "InvalidSecurity"};
  for (const std::string_view code : CredentialCodes) {
    if (error.code == code) {
      ThrowError(store + " refused the credentials from AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY" +
                 (credentials_.sessionToken.empty() ? "" : " and AWS_SESSION_TOKEN") + detail + ".");
    }
  }
  // The answer to a HEAD has no body and so no code; a 403 met by Holds is recognized by its
  // status alone.
  if (error.code == "AccessDenied" || (answer.status == 403 && error.code.empty())) {
    ThrowError(store + " denied access to s3://" + location_.bucket + "/" + location_.prefix + detail +
               ": the credentials need to list the bucket and to read, write and delete below the prefix.");
  }
  if (error.code == "NoSuchBucket") ThrowError(store + " has no bucket " + Quoted(location_.bucket) + ".");
  ThrowError(store + " answered HTTP " + std::to_string(answer.status) + " for " + what + detail + ".");
}

// Follows the listing page by page until no continuation token is left. The names lose the
// target's prefix but keep the one asked for: below "vexa/", List("1.2/") turns the key
// "vexa/1.2/a.json" into "1.2/a.json", the form Holds, Put and Remove take.
std::map<std::string, uint64_t> S3Target::List(std::string_view prefix) const {
  std::map<std::string, uint64_t> files;
  const std::string keyPrefix = location_.prefix + std::string(prefix);
  std::string token;
  do {
    // The query's parameters in name order, as the signature spells them.
    std::string query = token.empty() ? "" : "continuation-token=" + S3EscapeQueryValue(token) + "&";
    query += "list-type=2&prefix=" + S3EscapeQueryValue(keyPrefix);
    const Answer answer = Send("GET", endpoint_.path + location_.bucket + "?" + query, {}, nullptr, "the listing of " + Quoted(keyPrefix));
    if (answer.status != 200) ThrowAnswer(answer, "the listing of " + Quoted(keyPrefix));
    const S3ListingPage page = ParseS3Listing(answer.body);
    for (const auto& [key, size] : page.objects) {
      // Skips keys outside the prefix; for one shorter than location_.prefix, substr would raise
      // out_of_range.
      if (key.starts_with(keyPrefix)) files[key.substr(location_.prefix.size())] = size;
    }
    token = page.truncated ? page.nextToken : "";
  } while (!token.empty());
  return files;
}

// HEAD transfers no content. An answer without a length or without x-amz-meta-sha256 compares
// unequal, so an object stored without that header counts as not held.
bool S3Target::Holds(std::string_view name, uint64_t size, std::string_view sha256) const {
  const std::string what = Quoted(name);
  const Answer answer = Send("HEAD", KeyTarget(name), {}, nullptr, what);
  if (answer.status == 404) return false;
  if (answer.status != 200) ThrowAnswer(answer, what);
  return answer.length == size && answer.sha256 == sha256;
}

std::optional<std::string> S3Target::ReadSmall(std::string_view name, size_t limit) const {
  const std::string what = Quoted(name);
  const Answer answer = Send("GET", KeyTarget(name), {}, nullptr, what);
  if (answer.status == 404) return std::nullopt;
  if (answer.status != 200) ThrowAnswer(answer, what);
  // The second test catches a body kept only in part: a Content-Length of 3 MiB with 1 MiB in body
  // raises, whatever the limit.
  if (answer.body.size() > limit || (answer.length && *answer.length != answer.body.size())) {
    ThrowError("The object store holds " + what + " larger than a release list may be.");
  }
  return answer.body;
}

// Returns the bytes of the file that had to be sent: 0 after a copy inside the store, otherwise
// upload.size.
uint64_t S3Target::Put(std::string_view name, const Upload& upload, const SentBytes& sent) const {
  const std::string what = Quoted(name);
  if (upload.size > SinglePutLimit) {
    ThrowError(what + " has more than 5 GiB, which S3 takes only in parts; push sends every file in one request: upload it "
                      "with the store's own client first.");
  }
  // The store checks the bytes it receives against x-amz-content-sha256: a file that changed since
  // its digest was known is refused.
  const std::string sha256 = upload.sha256 ? *upload.sha256 : FileSha256(upload.source);
  std::vector<std::string> headers = {"Cache-Control: " + upload.cacheControl, "Content-Type: " + ContentType(name),
                                      "x-amz-meta-sha256: " + sha256};
  if (upload.sameBytesAs) {
    // The same bytes are in the store already: a copy there, with this file's own headers.
    std::vector<std::string> copy = headers;
    copy.push_back("x-amz-copy-source: /" + location_.bucket + "/" + S3EscapePath(location_.prefix + *upload.sameBytesAs));
    // Without REPLACE, S3 would keep the source object's metadata, its Cache-Control included,
    // instead of these headers.
    copy.push_back("x-amz-metadata-directive: REPLACE");
    const Answer answer = Send("PUT", KeyTarget(name), copy, nullptr, what);
    // A copy can fail after its 200 has gone out: the error is then in the body.
    if (answer.status == 200 && ParseS3Error(answer.body).code.empty()) return 0;
    // A 200 with an error in its body gets past this, and the file itself is sent below.
    if (answer.status != 200) ThrowAnswer(answer, what);
  }
  const Body body{&upload.source, {}, upload.size, sha256, &sent};
  const Answer answer = Send("PUT", KeyTarget(name), headers, &body, what);
  if (answer.status != 200) ThrowAnswer(answer, what);
  return upload.size;
}

// Body keeps a view that is read again on each attempt, so bytes must stay valid until the call
// returns.
void S3Target::PutBytes(std::string_view name, std::string_view bytes, const std::string& cacheControl) const {
  const std::string what = Quoted(name);
  const std::string sha256 = Sha256Text(bytes);
  const Body body{nullptr, bytes, bytes.size(), sha256, nullptr};
  const Answer answer = Send("PUT", KeyTarget(name),
                             {"Cache-Control: " + cacheControl, "Content-Type: " + ContentType(name), "x-amz-meta-sha256: " + sha256},
                             &body, what);
  if (answer.status != 200) ThrowAnswer(answer, what);
}

// A 404 counts as success: the object is gone, perhaps through an earlier attempt whose answer was
// lost.
void S3Target::Remove(std::string_view name) const {
  const std::string what = Quoted(name);
  const Answer answer = Send("DELETE", KeyTarget(name), {}, nullptr, what);
  if (answer.status != 200 && answer.status != 204 && answer.status != 404) ThrowAnswer(answer, what);
}

}  // namespace vexa::publish
