// The HTTPS client of the cache tool: one agent per run, one blocking GET at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "quillon/catalogue/expected.hpp"

namespace quillon::sync {

class HttpAgent {
 public:
  // timeout bounds a whole download: connecting, every redirect and the body.
  explicit HttpAgent(std::chrono::milliseconds timeout);
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  // GET over HTTPS, following at most four redirects. Succeeds only with a
  // final status of exactly 200 and a (decoded) body of at most max_body bytes;
  // the error is a short description.
  Expected<std::string, std::string> get(const std::string& url, std::size_t max_body);

 private:
  void* handle_ = nullptr;  // CURL*
  void* headers_ = nullptr;  // curl_slist*
};

// "quillon-sync/<version>".
const char* user_agent();

}  // namespace quillon::sync
