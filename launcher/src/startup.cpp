#include "quillon/launcher/startup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "quillon/catalogue/config.hpp"
#include "quillon/catalogue/files.hpp"
#include "quillon/catalogue/folders.hpp"
#include "quillon/catalogue/text.hpp"
#include "quillon/launcher/compositor.hpp"
#include "quillon/launcher/startup_order.hpp"
#include "quillon/launcher/toggle.hpp"
#include "quillon/launcher/window.hpp"

namespace quillon::launcher {

namespace {

// One object of string members, nothing else: any other value refuses the
// whole text. A later duplicate member replaces the earlier one.
class ManifestReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  IconManifest manifest;

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool string(string_t& s) override {
    if (depth_ != 1) return false;
    manifest.insert_or_assign(std::move(key_), std::move(s));
    return true;
  }
  bool start_object(std::size_t) override { return ++depth_ == 1; }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int depth_ = 0;
  std::string key_;
};

// GTK ends the process with exit(1) when it cannot open a display; the
// launcher's status is 0 on every path, so an exit while GTK is in charge is
// turned into status 0.
bool running_application = false;

void exit_zero_while_running() {
  if (!running_application) return;
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace

IconManifest parse_icon_manifest(std::string_view text) {
  if (!text::is_valid_utf8(text) || text.starts_with("\xEF\xBB\xBF")) return {};
  ManifestReader reader;
  if (!nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true)) return {};
  return std::move(reader.manifest);
}

IconManifest load_icon_manifest() {
  auto data = catalogue::read_regular_file(catalogue::manifest_path());
  if (!data) return {};
  return parse_icon_manifest(*data);
}

void attach_cached_icons(std::vector<DesktopEntry>& entries, const IconManifest& manifest) {
  if (manifest.empty() || entries.empty()) return;
  for (DesktopEntry& entry : entries) {
    auto found = manifest.find(entry.icon);
    if (found == manifest.end()) continue;
    struct stat st;
    if (::stat(found->second.c_str(), &st) == 0) entry.icon_path = found->second;
  }
}

void launcher_main(int argc, char** argv) {
  {
    const std::string pid_path = pid_file_path();
    if (stop_running_instance(pid_path)) return;
    write_pid_file(pid_path);
  }

  catalogue::Config config = catalogue::load_config();
  std::string workspace = active_workspace_name();
  std::vector<std::string> priority;
  if (const catalogue::Context* context = catalogue::context_for(config, workspace)) priority = context->priority;

  catalogue::History history = catalogue::load_history();
  IconManifest manifest = load_icon_manifest();
  std::vector<DesktopEntry> entries = catalogue::scan_applications();
  attach_cached_icons(entries, manifest);
  {
    const std::vector<std::string> lowered = lowercase_priorities(priority);
    sort_for_startup(entries, lowered, history);
  }

  // gtkmm sets GTK up when the application is created, GTK again when it runs.
  static const bool guarded = std::atexit(exit_zero_while_running) == 0;
  (void)guarded;
  running_application = true;
  Glib::RefPtr<Gtk::Application> app = Gtk::Application::create(APPLICATION_ID);

  auto history_cell = std::make_shared<HistoryCell>("history_cell", std::move(history));
  auto query_cell = std::make_shared<QueryCell>("query_cell");
  // The record belongs to the connection: the slot is freed, and with it the
  // entries and this holder's cell references, when the application goes.
  auto data = std::make_shared<const ActivateData>(
      ActivateData{std::move(entries), std::move(query_cell), std::move(history_cell)});

  // A plain pointer: a reference held by the application's own signal would
  // keep the application alive for ever.
  GtkApplication* raw_app = app->gobj();
  app->signal_activate().connect(
      [raw_app, data = std::move(data)] { build_window(Glib::wrap(raw_app, true), *data); });

  (void)app->run(argc, argv);
  running_application = false;

  app.reset();
}

}  // namespace quillon::launcher
