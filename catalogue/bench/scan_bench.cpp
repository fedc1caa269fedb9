// Times scan_applications over generated application folders.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "quillon/catalogue/desktop_entry.hpp"

namespace fs = std::filesystem;
using quillon::catalogue::scan_applications;

namespace {

// A desktop file of typical size: localised names, a comment block, an action group.
void write_desktop_file(const fs::path& path, int i) {
  std::ofstream out(path);
  out << "# generated application " << i << "\n[Desktop Entry]\nVersion=1.0\nType=Application\n";
  out << "Name=Application " << i << "\n";
  for (const char* lang : {"de", "fr", "es", "it", "ja", "ru", "pt_BR", "zh_CN", "pl", "nl"}) {
    out << "Name[" << lang << "]=Anwendung " << i << "\n";
    out << "Comment[" << lang << "]=Ein Werkzeug für alles Mögliche, Nummer " << i << "\n";
  }
  out << "Comment=A tool for everything, number " << i << "\n";
  out << "Exec=app" << i << " --new-window %U\n";
  out << "Icon=org.example.App" << i << "\n";
  out << "Terminal=" << (i % 7 == 0 ? "true" : "false") << "\n";
  out << "Categories=Utility;Development;IDE;\n";
  out << "StartupWMClass=App" << i << "\n";
  out << "MimeType=text/plain;text/x-c;text/x-c++;application/json;\n";
  if (i % 10 == 0) out << "NoDisplay=true\n";
  out << "\n[Desktop Action new-window]\nName=New Window\nExec=app" << i << " --new-window\n";
}

// Builds a private folder tree and points the XDG variables at it, so it must exist before
// scan_applications is called and outlive the last call. The destructor deletes the tree.
struct Fixture {
  fs::path root;
  explicit Fixture(int files) {
    char tmpl[] = "/tmp/quillon-bench-XXXXXX";
    root = mkdtemp(tmpl);
    fs::create_directories(root / "data" / "applications");
    // This folder gets no "applications" child, so opening it fails and the scan moves on. It only
    // takes the place of the default data folders.
    fs::create_directories(root / "system");
    for (int i = 0; i < files; ++i) {
      write_desktop_file(root / "data" / "applications" / ("org.example.App" + std::to_string(i) + ".desktop"), i);
    }
    // application_dirs reads the environment on each call, so setting the variables here is enough
    // to redirect later scans. The last argument replaces a value that is already set.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
  }
  ~Fixture() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void BM_ScanApplications(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  // Built before the timed loop, so writing the files is not measured.
  Fixture fixture(files);
  size_t found = 0;
  for (auto _ : state) {
    auto entries = scan_applications();
    found = entries.size();
    benchmark::DoNotOptimize(entries.data());
  }
  // Every tenth file carries NoDisplay=true and is rejected, so 300 files add 270 entries, plus
  // what the system folder holds.
  state.counters["entries"] = static_cast<double>(found);
  // Seconds per generated file (the real /usr/share/applications is scanned too).
  state.counters["per_file"] = benchmark::Counter(
      files, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_ScanApplications)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
