#include "quillon/sync/http_agent.hpp"

#include <curl/curl.h>

#include <cstdlib>

namespace quillon::sync {

namespace {

// libcurl's global state lives as long as the program.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};

void ensure_curl_global() { static CurlGlobal global; }

struct Sink {
  std::string body;
  std::size_t max = 0;
  bool too_long = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (n > sink->max - sink->body.size()) {
    sink->too_long = true;
    return 0;  // aborts the transfer
  }
  sink->body.append(data, n);
  return n;
}

}  // namespace

const char* user_agent() { return "quillon-sync/" QUILLON_VERSION; }

HttpAgent::HttpAgent(std::chrono::milliseconds timeout) {
  ensure_curl_global();
  CURL* h = curl_easy_init();
  handle_ = h;
  if (!h) return;
  curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
  headers_ = headers;

  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  // Five requests per download at most: the first and four redirects.
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 4L);
  // One limit for the whole download, redirects and body included.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent());
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  // Decoded by libcurl before the body reaches write_body.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // As with the curl tool: CURL_CA_BUNDLE names the CA file; else the system's store.
  if (const char* ca = std::getenv("CURL_CA_BUNDLE"); ca && *ca) curl_easy_setopt(h, CURLOPT_CAINFO, ca);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
}

HttpAgent::~HttpAgent() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
  if (headers_) curl_slist_free_all(static_cast<curl_slist*>(headers_));
}

Expected<std::string, std::string> HttpAgent::get(const std::string& url, std::size_t max_body) {
  CURL* h = static_cast<CURL*>(handle_);
  if (!h) return unexpected(std::string("no HTTP client"));
  Sink sink;
  sink.max = max_body;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(h);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  if (sink.too_long) return unexpected(std::string("body longer than the limit"));
  if (rc != CURLE_OK) return unexpected(std::string(curl_easy_strerror(rc)));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return unexpected("status " + std::to_string(status));
  return std::move(sink.body);
}

}  // namespace quillon::sync
