// The order of the list when the launcher opens, before anything is typed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillon/catalogue/desktop_entry.hpp"
#include "quillon/catalogue/history.hpp"

namespace quillon::launcher {

// Each word whole-text lower-cased, in the same order; nothing trimmed or dropped.
std::vector<std::string> lowercase_priorities(const std::vector<std::string>& words);

// Whether the word occurs in the already lowered text as a whole word: the
// bytes around the occurrence are not ASCII letters or digits.
bool word_match(std::string_view text, std::string_view word);

// The index of the first lowered word matching the entry's name or window
// class, or none.
std::optional<size_t> priority_rank(const catalogue::DesktopEntry& entry, const std::vector<std::string>& lowered);

// True when a goes strictly before b: priority index first (equal indices
// tie), entries with an index before those without, then the higher launch
// count, then the lowered name in byte order.
bool startup_order(const catalogue::DesktopEntry& a, const catalogue::DesktopEntry& b,
                   const std::vector<std::string>& lowered, const catalogue::History& history);

// Stable sort of the list by startup_order. Each entry's keys are worked out
// once beforehand; the order is the one the comparison itself gives.
void sort_for_startup(std::vector<catalogue::DesktopEntry>& entries, const std::vector<std::string>& lowered,
                      const catalogue::History& history);

}  // namespace quillon::launcher
