/*
 * Runs the launcher's workspace query against a scripted socket server inside the test process and
 * checks the bytes sent, the half-close, the parsing and the time limits. The fixture points two
 * environment variables at a temporary folder, a FakeCompositor listens at the path built from
 * them, and active_workspace_name() talks to its thread. That thread stores what it read and the
 * accessors join it before they look, so a test makes its query first and asks the fake
 * afterwards. Failures are expected as an empty name.
 */
#include "quillon/launcher/compositor.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "quillon/testing/support.hpp"

namespace quillon::launcher {
namespace {

using quillon::testing::ScopedEnv;
using quillon::testing::TempDir;

using Clock = std::chrono::steady_clock;

// Stands in for the compositor: one Unix socket at the path the launcher
// builds, serving one connection on its own thread.
class FakeCompositor {
 public:
  // Reply sends the pieces and closes. NeverClose reads the request, sends nothing and holds the
  // connection. NeverAccept starts no thread, so a client stays in the listen queue.
  enum class Mode { Reply, NeverClose, NeverAccept };

  FakeCompositor(const std::string& path, std::vector<std::string> pieces, Mode mode = Mode::Reply)
      : pieces_(std::move(pieces)), mode_(mode) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 4) != 0)
      throw std::runtime_error("fake compositor: cannot listen on " + path);
    // The socket is already listening here, so a query made right after construction cannot come
    // too early. Starting in the body also means that the mutex and flags declared after thread_
    // exist before serve() uses them.
    if (mode_ != Mode::NeverAccept) thread_ = std::thread([this] { serve(); });
  }
  // Joins before closing, because serve() polls and accepts on listener_. The socket file stays on
  // disk, which NoListenerGivesEmptyName relies on.
  ~FakeCompositor() {
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }

  // What the client sent, and whether it then shut its writing side.
  const std::string& request() {
    // The join puts serve()'s writes before this read without a lock, and the joinable() test lets
    // both accessors be called repeatedly.
    if (thread_.joinable()) thread_.join();
    return request_;
  }
  bool saw_end_of_request() {
    if (thread_.joinable()) thread_.join();
    return saw_end_;
  }
  // Ends a NeverClose hold.
  void release() {
    {
      // Set under the mutex, or the waiter could test the flag, miss the notify and then sleep its
      // full time.
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
  }

 private:
  // Waits at most five seconds for the fd; the fake must end on its own.
  static bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 5000) > 0;
  }

  void serve() {
    if (!readable(listener_)) return;
    const int conn = accept(listener_, nullptr, nullptr);
    if (conn < 0) return;
    char buf[256];
    // Reads until the client shuts its writing side, which recv reports as 0. Five seconds without
    // data end the loop with saw_end_ still false.
    while (readable(conn)) {
      const ssize_t n = recv(conn, buf, sizeof buf, 0);
      if (n <= 0) {
        saw_end_ = n == 0;
        break;
      }
      request_.append(buf, static_cast<size_t>(n));
    }
    if (mode_ == Mode::NeverClose) {
      // Hold the connection open until the test lets go (five seconds at most).
      std::unique_lock lock(mutex_);
      released_cv_.wait_for(lock, std::chrono::seconds(5), [this] { return released_; });
    } else {
      for (const std::string& piece : pieces_) {
        // MSG_NOSIGNAL turns a client that has already gone into a failed send; SIGPIPE would end
        // the whole test program.
        send(conn, piece.data(), piece.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    close(conn);
  }

  std::vector<std::string> pieces_;
  Mode mode_;
  int listener_ = -1;
  std::thread thread_;
  std::string request_;
  bool saw_end_ = false;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

class CompositorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_RUNTIME_DIR", dir_.str()).set("HYPRLAND_INSTANCE_SIGNATURE", "sig_1234");
  }
  std::string socket_path() const { return dir_ / "hypr/sig_1234/.socket.sock"; }

  TempDir dir_;
  ScopedEnv env_;
};

TEST_F(CompositorTest, SendsTheRequestShutsWritingAndReadsTheName) {
  FakeCompositor fake(socket_path(), {R"({"id":2,"name":"dev","monitor":"DP-1","windows":3})"});
  EXPECT_EQ(active_workspace_name(), "dev");
  EXPECT_EQ(fake.request(), "j/activeworkspace");
  // "j/" plus the 15 letters of "activeworkspace" make 17, so no newline or terminator follows.
  EXPECT_EQ(fake.request().size(), 17u);
  EXPECT_TRUE(fake.saw_end_of_request());
}

TEST_F(CompositorTest, ReplyInPiecesIsReadWhole) {
  // The cuts fall inside the key and inside the value, so no single piece parses; joined they give
  // {"id":1,"name":"web"} and a newline.
  FakeCompositor fake(socket_path(), {R"({"id":1,"na)", R"(me":"we)", R"(b"})", "\n"});
  EXPECT_EQ(active_workspace_name(), "web");
}

TEST_F(CompositorTest, ReplyTable) {
  struct Case {
    const char* reply;
    const char* expected;
  };
  // The reply must be exactly one JSON object, with white space allowed around it, whose own
  // "name" is a string. A nested name does not count, hence "top" rather than "inner".
  const Case cases[] = {
      {R"({"name":"dev"})" "\n", "dev"},
      {" \t\r\n{\"name\":\"dev\"}\r\n\t ", "dev"},
      {R"({"name":"dev"}{"name":"x"})", ""},
      {R"({"name":"dev"} x)", ""},
      {R"({"name":3})", ""},
      {R"({"name":null})", ""},
      {R"({"name":{"name":"inner"}})", ""},
      {R"({"id":1})", ""},
      {R"(["dev"])", ""},
      {R"("dev")", ""},
      {R"({"other":{"name":"inner"},"name":"top"})", "top"},
      {R"({"name":"a \"b\" \\ \u00e9"})", "a \"b\" \\ \xC3\xA9"},
      {"{\"name\":\"\xFF\"}", ""},
      {"", ""},
      {"{", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(workspace_name_from_reply(c.reply), c.expected) << c.reply;
  }
}

TEST_F(CompositorTest, NonStringNameOverTheSocketIsEmpty) {
  FakeCompositor fake(socket_path(), {R"({"name":7})"});
  EXPECT_EQ(active_workspace_name(), "");
}

TEST_F(CompositorTest, SecondValueOverTheSocketIsEmpty) {
  // The first piece alone would be a valid reply, so "dev" here would mean the client stopped
  // reading before the end.
  FakeCompositor fake(socket_path(), {R"({"name":"dev"})", R"({"name":"dev"})"});
  EXPECT_EQ(active_workspace_name(), "");
}

TEST_F(CompositorTest, NoListenerGivesEmptyName) {
  EXPECT_EQ(active_workspace_name(), "");  // no socket file at all
  std::filesystem::create_directories(dir_ / "hypr/sig_1234");
  {
    FakeCompositor gone(socket_path(), {}, FakeCompositor::Mode::NeverAccept);
  }  // the socket file stays, with nobody listening
  // Without the leftover file the next query would only repeat the missing-path case above.
  ASSERT_TRUE(std::filesystem::exists(socket_path()));
  EXPECT_EQ(active_workspace_name(), "");
}

TEST_F(CompositorTest, ServerThatNeverClosesIsBounded) {
  FakeCompositor fake(socket_path(), {}, FakeCompositor::Mode::NeverClose);
  const auto start = Clock::now();
  EXPECT_EQ(active_workspace_name(), "");
  const auto took = Clock::now() - start;
  EXPECT_GE(took, COMPOSITOR_TIMEOUT - std::chrono::milliseconds(50));
  // Four seconds is less than the fake's five-second hold, so the query must have ended by its own
  // limit and not because the fake closed.
  EXPECT_LT(took, std::chrono::seconds(4));
  // Must precede request(), whose join would otherwise wait out the rest of the hold.
  fake.release();
  EXPECT_EQ(fake.request(), "j/activeworkspace");
}

TEST_F(CompositorTest, ServerThatNeverAcceptsIsBounded) {
  // The kernel completes the connection from the listen queue, so connecting can succeed although
  // no reply will follow.
  FakeCompositor fake(socket_path(), {}, FakeCompositor::Mode::NeverAccept);
  const auto start = Clock::now();
  EXPECT_EQ(active_workspace_name(), "");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
}

TEST_F(CompositorTest, MissingEnvironmentOpensNoSocket) {
  // The fake serves a single connection. Had one of the three failing queries connected, it would
  // have used that up and the last one could not get "dev".
  FakeCompositor fake(socket_path(), {R"({"name":"dev"})"}, FakeCompositor::Mode::Reply);
  {
    ScopedEnv env;
    env.unset("HYPRLAND_INSTANCE_SIGNATURE");
    EXPECT_EQ(active_workspace_name(), "");
  }
  {
    ScopedEnv env;
    env.unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(active_workspace_name(), "");
  }
  {
    ScopedEnv env;
    env.set("HYPRLAND_INSTANCE_SIGNATURE", "\xFF");
    EXPECT_EQ(active_workspace_name(), "");
  }
  // Nobody asked yet: the one real query is answered.
  EXPECT_EQ(active_workspace_name(), "dev");
}

TEST(CompositorSocketPath, PutTogetherAsText) {
  struct Case {
    const char* runtime;
    const char* signature;
    const char* expected;
  };
  // The parts are joined without tidying: a trailing slash is doubled, and a variable set to empty
  // still gives a path.
  const Case cases[] = {
      {"/run/user/1000", "abc", "/run/user/1000/hypr/abc/.socket.sock"},
      {"/run/user/1000/", "abc", "/run/user/1000//hypr/abc/.socket.sock"},
      {"", "abc", "/hypr/abc/.socket.sock"},
      {"/r", "", "/r/hypr//.socket.sock"},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    env.set("XDG_RUNTIME_DIR", c.runtime).set("HYPRLAND_INSTANCE_SIGNATURE", c.signature);
    EXPECT_EQ(compositor_socket_path(), std::optional<std::string>(c.expected));
  }
}

TEST(CompositorSocketPath, TooLongForAnAddressGivesEmptyName) {
  ScopedEnv env;
  // The folder alone is 205 characters, more than the 108 bytes Linux has for a socket path.
  env.set("XDG_RUNTIME_DIR", "/tmp/" + std::string(200, 'x')).set("HYPRLAND_INSTANCE_SIGNATURE", "s");
  EXPECT_EQ(active_workspace_name(), "");
}

}  // namespace
}  // namespace quillon::launcher
