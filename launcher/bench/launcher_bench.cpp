// Per-keystroke matching and sorting, and the start-up sort, over lists the
// size of a desktop's applications (300) and ten times that.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "quillon/launcher/matching.hpp"
#include "quillon/launcher/startup_order.hpp"

namespace {

using quillon::catalogue::DesktopEntry;
using quillon::catalogue::History;
using namespace quillon::launcher;

const char* const kWords[] = {"Text",  "Editor", "Web",      "Browser", "Mail",  "Files", "Terminal", "Music",
                              "Video", "Player", "Image",    "Viewer",  "Code",  "Studio", "Écran",   "Paint",
                              "Office", "Writer", "Calendar", "Notes",   "Σύνθεση", "Archive", "Backup", "Settings"};

struct Fixture {
  std::vector<DesktopEntry> entries;
  History history;
  std::vector<std::string> words;
};

Fixture make_fixture(size_t n) {
  std::mt19937 rng(42);
  Fixture f;
  const size_t word_count = std::size(kWords);
  for (size_t i = 0; i < n; ++i) {
    DesktopEntry e;
    e.name = std::string(kWords[rng() % word_count]) + " " + kWords[rng() % word_count] + " " + std::to_string(i);
    e.exec = "/usr/bin/" + std::string(kWords[rng() % word_count]) + "-tool --new-window %U";
    std::transform(e.exec.begin(), e.exec.end(), e.exec.begin(), [](unsigned char c) { return c < 0x80 ? std::tolower(c) : c; });
    if (rng() % 3 == 0) e.startup_wm_class = "org.example." + std::string(kWords[rng() % word_count]);
    e.icon = "icon-" + std::to_string(i % 50);
    if (rng() % 4 == 0) f.history.counts[e.name] = static_cast<uint32_t>(rng() % 40);
    f.entries.push_back(std::move(e));
  }
  f.words = lowercase_priorities({"browser", "mail", "code", "terminal"});
  return f;
}

// One keystroke: match every entry, then sort the matches by tier, count and
// lowered name, comparing as the list's sort function does (nothing cached).
void BM_SearchMatchAndSort(benchmark::State& state) {
  const Fixture f = make_fixture(static_cast<size_t>(state.range(0)));
  const std::string query = "te";
  for (auto _ : state) {
    std::vector<const DesktopEntry*> visible;
    for (const DesktopEntry& e : f.entries) {
      if (match_entry(query, e)) visible.push_back(&e);
    }
    std::sort(visible.begin(), visible.end(), [&](const DesktopEntry* a, const DesktopEntry* b) {
      const MatchTier ta = rank_tier(query, *a), tb = rank_tier(query, *b);
      if (ta != tb) return ta < tb;
      const uint32_t ca = launch_count(f.history, a->name), cb = launch_count(f.history, b->name);
      if (ca != cb) return ca > cb;
      return lower_text(a->name) < lower_text(b->name);
    });
    benchmark::DoNotOptimize(visible.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One keystroke as the window runs it: each row's keys were lowered when the
// row was made, the query is lowered once, each row's tier is kept for the sort.
void BM_SearchPrepared(benchmark::State& state) {
  const Fixture f = make_fixture(static_cast<size_t>(state.range(0)));
  std::vector<RowKeys> keys;
  for (const DesktopEntry& e : f.entries) keys.push_back(row_keys(e));
  const std::string text = "te";
  struct Row {
    size_t index;
    MatchTier tier;
  };
  for (auto _ : state) {
    const Query query = make_query(text);
    std::vector<Row> visible;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (auto tier = match_keys(query, keys[i])) visible.push_back({i, *tier});
    }
    std::sort(visible.begin(), visible.end(), [&](const Row& a, const Row& b) {
      if (a.tier != b.tier) return a.tier < b.tier;
      const uint32_t ca = launch_count(f.history, f.entries[a.index].name);
      const uint32_t cb = launch_count(f.history, f.entries[b.index].name);
      if (ca != cb) return ca > cb;
      return keys[a.index].name < keys[b.index].name;
    });
    benchmark::DoNotOptimize(visible.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// match_entry alone over the whole list.
void BM_MatchEntry(benchmark::State& state) {
  const Fixture f = make_fixture(static_cast<size_t>(state.range(0)));
  const std::string query = "txed";  // mostly fuzzy: the longest path
  for (auto _ : state) {
    size_t matched = 0;
    for (const DesktopEntry& e : f.entries) matched += match_entry(query, e).has_value();
    benchmark::DoNotOptimize(matched);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The start-up sort as the launcher runs it: keys once, then a stable sort.
void BM_StartupSort(benchmark::State& state) {
  const Fixture f = make_fixture(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<DesktopEntry> list = f.entries;
    state.ResumeTiming();
    sort_for_startup(list, f.words, f.history);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same order by the comparison alone, keys worked out on every call.
void BM_StartupSortByComparison(benchmark::State& state) {
  const Fixture f = make_fixture(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<DesktopEntry> list = f.entries;
    state.ResumeTiming();
    std::stable_sort(list.begin(), list.end(), [&](const DesktopEntry& a, const DesktopEntry& b) {
      return startup_order(a, b, f.words, f.history);
    });
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SearchMatchAndSort)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchPrepared)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchEntry)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartupSort)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartupSortByComparison)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
