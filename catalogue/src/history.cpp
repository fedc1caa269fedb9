/*
 * Keeps launch counts per application name in a JSON file in the cache folder. load_history gives
 * the file's path together with its counts, record_launch raises a count in memory only, and
 * nothing reaches the disk until save_history runs. When no data can be read, or the text is not
 * valid UTF-8 or not one flat object of counts, loading yields empty counts instead of an error.
 * Saving reports nothing to its caller either; a failed save leaves the earlier file in place.
 */
#include "quillon/catalogue/history.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <nlohmann/json.hpp>

#include "quillon/catalogue/files.hpp"
#include "quillon/catalogue/folders.hpp"
#include "quillon/catalogue/json.hpp"
#include "quillon/catalogue/text.hpp"

namespace quillon::catalogue {

namespace {

// Accepts exactly one object whose members are all plain unsigned 32-bit counts.
class CountsReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  Counts counts;

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }  // only negatives land here
  bool number_unsigned(number_unsigned_t v) override {
    // A bare number arrives at depth 0 and is refused. 4294967296, one past the limit, fails the
    // whole parse instead of being cut down to 0.
    if (depth_ != 1 || v > std::numeric_limits<uint32_t>::max()) return false;
    // The last of two equal names wins: {"a":1,"a":2} gives 2.
    counts.insert_or_assign(std::move(key_), static_cast<uint32_t>(v));
    return true;
  }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool string(string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    // The first test refuses an object used as a value, the second a further object after the
    // first has ended.
    if (depth_ != 0 || seen_) return false;
    seen_ = true;
    depth_ = 1;
    return true;
  }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    depth_ = 0;
    return true;
  }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  int depth_ = 0;
  bool seen_ = false;
  std::string key_;
};

// mkdir -p with mode 0777 less the umask; an existing folder is fine.
void make_folders(const std::string& folder) {
  if (folder.empty()) return;
  // For "/a/b/" this makes "/a" at i = 2 and "/a/b" at i = 4. Results are not checked, because a
  // folder that could not be made shows up when save_history opens its file there.
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') {
      if (folder[i - 1] == '/') continue;
      ::mkdir(folder.substr(0, i).c_str(), 0777);
    }
  }
}

bool write_all(int fd, std::string_view data) {
  // One write may take fewer bytes than asked, so the loop drops what went out and sends the rest.
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<Counts> parse_history_json(std::string_view text) {
  // The reader would skip a byte-order mark; the file format has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  CountsReader reader;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  return std::move(reader.counts);
}

std::string history_json(const Counts& counts) {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, count] : counts) {
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, name);
    out.push_back(':');
    out += std::to_string(count);
  }
  out.push_back('}');
  return out;
}

History load_history() {
  History h;
  h.path = join_path(cache_dir(), "history.json");
  auto data = read_regular_file(h.path);
  if (data && text::is_valid_utf8(*data)) {
    if (auto counts = parse_history_json(*data)) h.counts = std::move(*counts);
  }
  return h;
}

uint32_t launch_count(const History& history, std::string_view name) {
  if (history.counts.empty()) return 0;
  const auto it = history.counts.find(name);
  return it == history.counts.end() ? 0 : it->second;
}

void record_launch(History& history, std::string_view name) {
  // An existing count is left as it is and a new name starts at 0, so a first launch gives 1.
  auto it = history.counts.try_emplace(std::string(name), 0).first;
  // Saturate: wrapping would make the most-launched application the least.
  if (it->second != std::numeric_limits<uint32_t>::max()) ++it->second;
}

void save_history(const History& history) {
  const std::string data = history_json(history.counts);
  // A name that is not UTF-8 would make a file that reads back as empty.
  if (!text::is_valid_utf8(data)) return;

  const size_t slash = history.path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : history.path.substr(0, slash + 1);
  make_folders(folder);

  // Write a sibling file, then rename it over: an interrupted save never
  // leaves a truncated history behind.
  const std::string base = history.path + "." + std::to_string(::getpid());
  std::string temp;
  int fd = -1;
  // O_EXCL refuses a name that already exists, such as a leftover temp file, and the next number
  // is tried. Another error ends the save at once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = base + "." + std::to_string(attempt) + ".tmp";
    do {
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != EEXIST) return;
  }
  if (fd < 0) return;
  // The data must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  const bool written = write_all(fd, data) && ::fsync(fd) == 0;
  // Closing stands apart from the && chain above, so the descriptor is released even after a
  // failed write.
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), history.path.c_str()) != 0) ::unlink(temp.c_str());
}

}  // namespace quillon::catalogue
