// One owner for each libcurl object the tool holds, and libcurl's one-time set-up.
#pragma once

#include <string>
#include <vector>

#include <curl/curl.h>

#include "tools/publish/layer.h"
#include "tools/publish/common/c_owner.h"

namespace vexa::publish {

using CurlEasy = COwner<CURL, curl_easy_cleanup>;
using CurlMulti = COwner<CURLM, curl_multi_cleanup>;
using CurlUrl = COwner<CURLU, curl_url_cleanup>;

// A list of request header lines; libcurl reads it while a request runs, so it lives as long as
// the request.
class CurlHeaderList {
 public:
  CurlHeaderList() = default;
  ~CurlHeaderList() { curl_slist_free_all(list_); }
  CurlHeaderList(CurlHeaderList&& other) noexcept : list_(other.list_) { other.list_ = nullptr; }
  CurlHeaderList& operator=(CurlHeaderList&& other) noexcept;
  CurlHeaderList(const CurlHeaderList&) = delete;
  CurlHeaderList& operator=(const CurlHeaderList&) = delete;

  // Raises when libcurl cannot hold another line.
  void Add(const std::string& line);
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// curl_global_init, once for the process, before the first handle (raises when it fails).
void EnsureCurlReady();

// New handles, each raising when libcurl cannot make one.
CurlEasy NewCurlEasy();
CurlMulti NewCurlMulti();

}  // namespace vexa::publish
