#include "quillon/launcher/compositor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "quillon/catalogue/folders.hpp"
#include "quillon/catalogue/text.hpp"

namespace quillon::launcher {

namespace {

using Clock = std::chrono::steady_clock;

// Takes the top-level "name" member and ignores everything else.
class NameReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> name;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t& s) override {
    if (depth_ == 1 && in_object_ && key_is_name_) name = std::move(s);
    else value();
    return true;
  }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    value();
    if (depth_ == 0) in_object_ = true;
    ++depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1) key_is_name_ = k == "name";
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    value();
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // A value other than a string under "name" leaves no name (a later
  // duplicate "name" decides again).
  bool value() {
    if (depth_ == 1 && in_object_ && key_is_name_) name.reset();
    return true;
  }

  int depth_ = 0;
  bool in_object_ = false;
  bool key_is_name_ = false;
};

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the events on fd until the deadline; false on time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const int left = remaining_ms(deadline);
    if (left == 0) return false;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, left);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool connect_by(int fd, const std::string& path, Clock::time_point deadline) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EINPROGRESS) {
      if (!wait_for(fd, POLLOUT, deadline)) return false;
      int err = 0;
      socklen_t len = sizeof err;
      return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    if (errno == EAGAIN) {
      // The listener's backlog is full: try again shortly, within the bound.
      const int left = remaining_ms(deadline);
      if (left == 0) return false;
      ::poll(nullptr, 0, left < 10 ? left : 10);
      continue;
    }
    return false;
  }
}

bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL: a peer that went away must not raise SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      return false;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait_for(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The reply is one small JSON object. A peer that keeps sending never lets
// the socket run dry, so without these bounds the read would go on past the
// deadline and into all memory.
constexpr size_t MAX_REPLY = 1 << 20;

std::optional<std::string> receive_all(int fd, Clock::time_point deadline) {
  std::string data;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      data.append(buf, static_cast<size_t>(n));
      if (data.size() > MAX_REPLY || remaining_ms(deadline) == 0) return std::nullopt;
    } else if (n == 0) {
      return data;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait_for(fd, POLLIN, deadline)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
}

std::string ask(const std::string& path) {
  const Clock::time_point deadline = Clock::now() + COMPOSITOR_TIMEOUT;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  std::string name;
  if (connect_by(fd, path, deadline) && send_all(fd, WORKSPACE_REQUEST, deadline) && ::shutdown(fd, SHUT_WR) == 0) {
    if (auto reply = receive_all(fd, deadline)) name = workspace_name_from_reply(*reply);
  }
  ::close(fd);
  return name;
}

}  // namespace

std::optional<std::string> compositor_socket_path() {
  auto signature = catalogue::env_utf8("HYPRLAND_INSTANCE_SIGNATURE");
  if (!signature) return std::nullopt;
  auto runtime = catalogue::env_utf8("XDG_RUNTIME_DIR");
  if (!runtime) return std::nullopt;
  return *runtime + "/hypr/" + *signature + "/.socket.sock";
}

std::string workspace_name_from_reply(std::string_view reply) {
  if (!text::is_valid_utf8(reply)) return {};
  // The JSON reader would skip a byte-order mark; a reply is plain JSON.
  if (reply.starts_with("\xEF\xBB\xBF")) return {};
  NameReader reader;
  if (!nlohmann::json::sax_parse(reply, &reader, nlohmann::json::input_format_t::json, true)) return {};
  return reader.name.value_or(std::string());
}

std::string active_workspace_name() {
  auto path = compositor_socket_path();
  if (!path) return {};
  return ask(*path);
}

}  // namespace quillon::launcher
