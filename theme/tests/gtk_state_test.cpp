// The parts of the provider code that need no display: the theme path, the
// per-thread state and its access discipline.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "env_guard.hpp"
#include "quillon/theme/gtk.hpp"

namespace quillon::theme {
namespace {

using testing::EnvGuard;

TEST(RuntimeThemePath, Rules) {
  EnvGuard env;
  env.set("HOME", "/home/u");
  env.set("XDG_CACHE_HOME", "/var/cache/u");
  env.set("XDG_RUNTIME_DIR", "/run/user/7");
  EXPECT_EQ(runtime_theme_path(), "/run/user/7/fennel/theme.css");
  env.set("XDG_RUNTIME_DIR", "/run/user/7/");
  EXPECT_EQ(runtime_theme_path(), "/run/user/7/fennel/theme.css");
  env.set("XDG_RUNTIME_DIR", "relative");
  EXPECT_EQ(runtime_theme_path(), "relative/fennel/theme.css");
  env.set("XDG_RUNTIME_DIR", "");
  EXPECT_EQ(runtime_theme_path(), "/var/cache/u/fennel/theme.css");
  env.set("XDG_RUNTIME_DIR", "/run/\xff");
  EXPECT_EQ(runtime_theme_path(), "/var/cache/u/fennel/theme.css");
  env.unset("XDG_RUNTIME_DIR");
  EXPECT_EQ(runtime_theme_path(), "/var/cache/u/fennel/theme.css");
  env.set("XDG_CACHE_HOME", "not/absolute");
  EXPECT_EQ(runtime_theme_path(), "/home/u/.cache/fennel/theme.css");
}

// No runtime folder and no cache root: "/tmp". Needs a user id without a
// user-database entry, so root only.
TEST(RuntimeThemePath, LastResortIsTmp) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take a user id without a user-database entry";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    uid_t id = 2147480001;
    if (getpwuid(id) != nullptr || setgid(id) != 0 || setuid(id) != 0) _exit(3);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", "", 1);
    _exit(runtime_theme_path() == "/tmp/fennel/theme.css" ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProviderSlot, StartsEmptyWithTheAccessDiscipline) {
  ProviderSlot slot;
  {
    auto a = slot.borrow();
    auto b = slot.borrow();  // many readers
    EXPECT_FALSE(*a);
  }
  { auto w = slot.borrow_mut(); }
}

TEST(ProviderSlotDeathTest, WriteWhileReadingStops) {
  ProviderSlot slot;
  EXPECT_DEATH(
      {
        auto r = slot.borrow();
        auto w = slot.borrow_mut();
      },
      "already borrowed");
}

TEST(ThemeDeathTest, NoDisplayStops) {
  // GTK is never initialised in this program, so there is no default display.
  ProviderSlot slot;
  EXPECT_DEATH(load_user_css_file("/nonexistent/style.css", slot), "no display");
}

TEST(ThemeDeathTest, GeneratorThatRegistersStops) {
  EXPECT_DEATH(
      {
        register_app_css([] {
          register_app_css([] { return std::string(); });
          return std::string();
        });
        apply_app_css();
      },
      "app_css: already borrowed");
}

// Sets its flag when destroyed.
struct Flag {
  explicit Flag(std::atomic<bool>* s) : set(s) {}
  Flag(const Flag&) = delete;
  ~Flag() { *set = true; }
  std::atomic<bool>* set;
};

TEST(ThemeThreadState, ReleasedAtThreadEndAndPerThread) {
  std::atomic<bool> destroyed{false};
  std::atomic<int> runs{0};
  std::thread([&] {
    auto flag = std::make_shared<Flag>(&destroyed);
    register_app_css([flag, &runs] {
      ++runs;
      return std::string();
    });
    // Another thread sees its own, empty state: nothing to run there.
    std::thread([] { apply_app_css(); }).join();
    EXPECT_FALSE(destroyed);
  }).join();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(runs, 0);
}

TEST(ThemeThreadState, ReplacedGeneratorIsDestroyedAndApplyWithoutOneDoesNothing) {
  std::atomic<bool> first_gone{false};
  std::thread([&] {
    apply_app_css();  // no generator yet: nothing happens, no display needed
    auto flag = std::make_shared<Flag>(&first_gone);
    register_app_css([flag] { return std::string(); });
    flag.reset();
    EXPECT_FALSE(first_gone);
    register_app_css([] { return std::string(); });
    EXPECT_TRUE(first_gone);
  }).join();
}

// A generator whose destruction at thread end reaches back into the library.
struct Reentrant {
  ~Reentrant() { register_app_css([] { return std::string(); }); }
};

TEST(ThemeDeathTest, UseDuringThreadTeardownStops) {
  EXPECT_DEATH(
      {
        std::thread([] {
          auto r = std::make_shared<Reentrant>();
          register_app_css([r] { return std::string(); });
        }).join();
      },
      "theme state used while its thread ends|already borrowed");
}

}  // namespace
}  // namespace quillon::theme
