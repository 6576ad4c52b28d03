/*
 * Sets libcurl up once for the process and wraps what it allocates in owners, raising when it
 * gives nothing. Both handle makers go through EnsureCurlReady first.
 */
#include "tools/publish/net/curl_handles.h"

#include <mutex>

#include "core/errors.h"

namespace vexa::publish {

CurlHeaderList& CurlHeaderList::operator=(CurlHeaderList&& other) noexcept {
  if (this != &other) {
    curl_slist_free_all(list_);
    list_ = other.list_;
    other.list_ = nullptr;
  }
  return *this;
}

void CurlHeaderList::Add(const std::string& line) {
  // A failed append returns null and leaves the old list as it was, so list_ changes only after
  // the check and its lines are still freed.
  curl_slist* longer = curl_slist_append(list_, line.c_str());
  if (longer == nullptr) ThrowError("Unable to prepare a request: out of memory.");
  list_ = longer;
}

void EnsureCurlReady() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  // The result stays in a static, so after a failed set-up later calls raise again without another
  // try.
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) ThrowError(std::string("Unable to set up libcurl: ") + curl_easy_strerror(result));
}

CurlEasy NewCurlEasy() {
  EnsureCurlReady();
  CurlEasy easy(curl_easy_init());
  if (!easy) ThrowError("Unable to set up libcurl: no request handle.");
  return easy;
}

CurlMulti NewCurlMulti() {
  EnsureCurlReady();
  CurlMulti multi(curl_multi_init());
  if (!multi) ThrowError("Unable to set up libcurl: no transfer handle.");
  return multi;
}

}  // namespace vexa::publish
