/*
 * Checks how .desktop files become records and how a scan of several application folders merges
 * them. The parse tests write a text to a temp file and compare the whole record that
 * parse_desktop_entry returns, or its absence. strip_field_codes is tested by itself, since the
 * parser's trimming hides the blanks it leaves. The scan tests use ScanFixture, which points the
 * XDG data variables at temp folders, and pick out their own records by a name prefix. Those
 * variables belong to the whole process, so scan tests cannot run side by side within one.
 */
#include "quillon/catalogue/desktop_entry.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <gtest/gtest.h>

#include "quillon/testing/support.hpp"

using namespace quillon::catalogue;
using quillon::testing::ScopedEnv;
using quillon::testing::TempDir;
using quillon::testing::write_file;

namespace {

DesktopEntry entry(std::string name, std::string exec) {
  DesktopEntry e;
  e.name = std::move(name);
  e.exec = std::move(exec);
  return e;
}

// Goes through a real file, as the parser takes a path. Each call has a folder of its own, so no
// text is left over from an earlier case.
std::optional<DesktopEntry> parse_text(const std::string& text) {
  TempDir dir;
  write_file(dir / "app.desktop", text);
  return parse_desktop_entry(dir / "app.desktop");
}

// Most rows append their keys to this, so it must end in a line break. It carries the Type line
// because a file without one gives no record.
const std::string kHead = "[Desktop Entry]\nType=Application\n";

struct ParseCase {
  const char* what;
  std::string text;
  std::optional<DesktopEntry> expected;
};

// Takes the record by value, so a row changes its own copy and the shared base stays as it was for
// the next row.
DesktopEntry with(DesktopEntry e, auto&& change) {
  change(e);
  return e;
}

}  // namespace

TEST(DesktopEntry, FullRecord) {
  auto e = parse_text(
      "# comment\n[Desktop Entry]\nName= Files \nExec=nautilus --new-window %U\nIcon=org.gnome.Nautilus\n"
      "Categories=GNOME;GTK;Utility;\nStartupWMClass=org.gnome.Nautilus\nType=Application\nTerminal=false\n");
  ASSERT_TRUE(e);
  // Removing %U leaves a blank at the end, which is then trimmed. The name loses the blanks on
  // both sides.
  DesktopEntry expected = entry("Files", "nautilus --new-window");
  expected.icon = "org.gnome.Nautilus";
  expected.categories = {"GNOME", "GTK", "Utility"};
  expected.startup_wm_class = "org.gnome.Nautilus";
  EXPECT_EQ(*e, expected);
  // Parsing takes over the icon's name but leaves the path unset.
  EXPECT_FALSE(e->icon_path);
}

TEST(DesktopEntry, ParseTable) {
  const DesktopEntry ab = entry("A", "b");
  // Only lines inside [Desktop Entry] count, and the group may be left and opened again. For Type,
  // Name and Exec the first line decides, even when empty: "Name=" followed by "Name=A" gives no
  // record. For NoDisplay and Hidden the last line decides, and just the exact value true hides.
  // Blanks at the end of a line are dropped before these values are compared, but a blank after
  // the equals sign stays, so "Type= Application" is refused and "NoDisplay= true" does not hide.
  // A line that is not UTF-8 is skipped, so the next Name becomes the first.
  const ParseCase cases[] = {
      {"minimal", kHead + "Name=A\nExec=b\n", ab},
      {"no trailing newline", kHead + "Name=A\nExec=b", ab},
      {"CRLF endings", "[Desktop Entry]\r\nType=Application\r\nName=A\r\nExec=b\r\n", ab},
      {"type after keys", "[Desktop Entry]\nName=A\nExec=b\nType=Application\n", ab},
      {"no type", "[Desktop Entry]\nName=A\nExec=b\n", std::nullopt},
      {"other type", "[Desktop Entry]\nType=Link\nName=A\nExec=b\n", std::nullopt},
      {"type value with trailing blanks", "[Desktop Entry]\nType=Application  \nName=A\nExec=b\n", ab},
      {"blank after Type=", "[Desktop Entry]\nType= Application\nName=A\nExec=b\n", std::nullopt},
      {"first Type counts", "[Desktop Entry]\nType=Link\nType=Application\nName=A\nExec=b\n", std::nullopt},
      {"no name", kHead + "Exec=b\n", std::nullopt},
      {"no exec", kHead + "Name=A\n", std::nullopt},
      {"empty first name wins", kHead + "Name=\nName=A\nExec=b\n", std::nullopt},
      {"blank name", kHead + "Name=   \nExec=b\n", std::nullopt},
      {"first name wins", kHead + "Name=A\nName=Z\nExec=b\nExec=c\n", ab},
      {"localised keys ignored", kHead + "Name[de]=X\nName=A\nExec[de]=y\nExec=b\n", ab},
      {"blank before = ignored", kHead + "Name =X\nName=A\nExec=b\n", ab},
      {"indented key read", kHead + "   Name=A\n\tExec=b\n", ab},
      {"comment lines skipped", kHead + "#Name=X\n  # Exec=y\nName=A\nExec=b\n", ab},
      {"header with blanks opens", "  [Desktop Entry]  \nType=Application\nName=A\nExec=b\n", ab},
      {"header in other case", "[desktop entry]\nType=Application\nName=A\nExec=b\n", std::nullopt},
      {"header with trailing comment closes", "[Desktop Entry] # x\nType=Application\nName=A\nExec=b\n", std::nullopt},
      {"keys before any header", "Type=Application\nName=A\nExec=b\n[Desktop Entry]\n", std::nullopt},
      {"action group ignored", kHead + "Name=A\n[Desktop Action new]\nExec=other\nName=Other\n[Desktop Entry]\nExec=b\n", ab},
      {"only action group", "[Desktop Action x]\nType=Application\nName=A\nExec=b\n", std::nullopt},
      {"group reopened keeps earlier keys", kHead + "Name=A\n[Other]\nName=Z\n[Desktop Entry]\nExec=b\n", ab},
      {"byte-order mark hides the header", "\xEF\xBB\xBF" + kHead + "Name=A\nExec=b\n", std::nullopt},
      {"byte-order mark, later header", "\xEF\xBB\xBF" "[Desktop Entry]\n[Desktop Entry]\nType=Application\nName=A\nExec=b\n", ab},
      {"invalid UTF-8 line skipped", kHead + "Name=\xff\xfe\nName=A\nExec=b\n", ab},
      {"invalid UTF-8 header skipped", "[Desktop Entry]\xff\nType=Application\nName=A\nExec=b\n", std::nullopt},
      {"exec of field codes only", kHead + "Name=A\nExec=%U\n", std::nullopt},
      {"exec codes and blanks", kHead + "Name=A\nExec= %f %U \n", std::nullopt},
      {"exec trimmed after stripping", kHead + "Name=A\nExec=b %u\n", ab},
      {"unicode white space trimmed", kHead + "Name=\u3000A\u00a0\nExec=\u2003b\n", ab},
      {"NoDisplay=true hides", kHead + "Name=A\nExec=b\nNoDisplay=true\n", std::nullopt},
      {"Hidden=true hides", kHead + "Name=A\nExec=b\nHidden=true\n", std::nullopt},
      {"NoDisplay in capitals", kHead + "Name=A\nExec=b\nNoDisplay=TRUE\n", ab},
      {"NoDisplay=1", kHead + "Name=A\nExec=b\nNoDisplay=1\n", ab},
      {"later NoDisplay clears", kHead + "Name=A\nExec=b\nNoDisplay=true\nNoDisplay=false\n", ab},
      {"later Hidden clears", kHead + "Name=A\nExec=b\nHidden=true\nHidden=no\n", ab},
      {"NoDisplay in other group", kHead + "Name=A\nExec=b\n[X]\nNoDisplay=true\n", ab},
      {"NoDisplay with trailing blank", kHead + "Name=A\nExec=b\nNoDisplay=true \n", std::nullopt},
      {"NoDisplay blank after =", kHead + "Name=A\nExec=b\nNoDisplay= true\n", ab},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_text(c.text), c.expected);
  }
}

TEST(DesktopEntry, FieldsTable) {
  const DesktopEntry ab = entry("A", "b");
  const std::string base = kHead + "Name=A\nExec=b\n";
  // Terminal takes its last line and accepts true or 1, unlike NoDisplay, where 1 has no effect.
  // Icon takes its first line, so an empty one blocks the "x" after it. Categories are split at
  // semicolons and empty pieces are dropped, but the pieces are not trimmed: " A; B" gives " A"
  // and " B". Escapes such as \s stay as written in names and commands.
  const ParseCase cases[] = {
      {"terminal true", base + "Terminal=true\n", with(ab, [](auto& e) { e.terminal = true; })},
      {"terminal 1", base + "Terminal=1\n", with(ab, [](auto& e) { e.terminal = true; })},
      {"terminal True", base + "Terminal=True\n", ab},
      {"terminal yes", base + "Terminal=yes\n", ab},
      {"terminal last wins", base + "Terminal=true\nTerminal=0\n", ab},
      {"terminal last true", base + "Terminal=false\nTerminal=1\n", with(ab, [](auto& e) { e.terminal = true; })},
      {"icon trimmed", base + "Icon=  firefox\n", with(ab, [](auto& e) { e.icon = "firefox"; })},
      {"icon path kept", base + "Icon=/opt/x/icon.png\n", with(ab, [](auto& e) { e.icon = "/opt/x/icon.png"; })},
      {"first icon wins", base + "Icon=\nIcon=x\n", ab},
      {"categories pieces", base + "Categories=;A;;B;\n", with(ab, [](auto& e) { e.categories = {"A", "B"}; })},
      {"categories blank kept", base + "Categories= A; B\n",
       with(ab, [](auto& e) { e.categories = {" A", " B"}; })},
      {"categories empty", base + "Categories=\n", ab},
      {"categories only semicolons", base + "Categories=;;;\n", ab},
      {"wm class empty is absent", base + "StartupWMClass=\n", ab},
      {"wm class blank is absent", base + "StartupWMClass=  \n", ab},
      {"wm class trimmed", base + "StartupWMClass= Foo\n", with(ab, [](auto& e) { e.startup_wm_class = "Foo"; })},
      {"escapes kept", kHead + "Name=A\\sB\nExec=b \\\"x\\\"\n", entry("A\\sB", "b \\\"x\\\"")},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_text(c.text), c.expected);
  }
}

TEST(DesktopEntry, LinesLongerThanTheBuffer) {
  const std::string long_name(20000, 'n');
  // The text up to the line break is 2 + 8190 = 8192 bytes, and the break itself is byte 8193.
  const std::string long_comment = "# " + std::string(8190, 'c') + "\n";  // ends right at the buffer edge
  // Lines of every length around the buffer size, so that a line break falls on the buffer's edge.
  for (size_t pad = 8180; pad < 8200; ++pad) {
    SCOPED_TRACE(pad);
    // The comment line takes pad + 2 bytes, so the loop moves everything after it from offset 8182
    // to 8201 one byte at a time. The name is longer than two buffers and must come back in one
    // piece, without the carriage return.
    const std::string text = "#" + std::string(pad, 'x') + "\n" + kHead + "Name=" + long_name + "\r\nExec=b\n";
    EXPECT_EQ(parse_text(text), entry(long_name, "b"));
  }
  EXPECT_EQ(parse_text(long_comment + kHead + "Name=A\nExec=b"), entry("A", "b"));
  // A long line of invalid UTF-8 spanning buffers is skipped whole.
  std::string bad = "Name=" + std::string(9000, 'a') + "\xff" + std::string(9000, 'a') + "\n";
  // The bad byte comes after 9005 good ones. If only the piece holding it were dropped, the start
  // of the line could pass as the first Name and win over "A".
  EXPECT_EQ(parse_text(kHead + bad + "Name=A\nExec=b\n"), entry("A", "b"));
}

TEST(DesktopEntry, FilesThatGiveNoRecord) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "folder.desktop").c_str(), 0777), 0);
  // Nothing ever writes to this FIFO, so a plain blocking open would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo.desktop").c_str(), 0666), 0);
  EXPECT_EQ(parse_desktop_entry(dir / "missing.desktop"), std::nullopt);
  EXPECT_EQ(parse_desktop_entry(dir / "folder.desktop"), std::nullopt);
  EXPECT_EQ(parse_desktop_entry(dir / "fifo.desktop"), std::nullopt);  // returns at once
  // An endless file without a single line break; a reader that went on collecting the line would
  // never return.
  EXPECT_EQ(parse_desktop_entry("/dev/zero"), std::nullopt);
  write_file(dir / "empty.desktop", "");
  // An empty file can be read but holds no group, so it gives no record either.
  EXPECT_EQ(parse_desktop_entry(dir / "empty.desktop"), std::nullopt);
}

TEST(DesktopEntry, StripFieldCodes) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A percent sign with a letter after it is dropped, whether or not the letter is a known code,
  // and a doubled one becomes a single sign. Before a digit, a blank, a non-ASCII byte or the end
  // it stays. Pairs are taken from the left: "%%%f" is "%%" and then "%f", which leaves "%", and
  // "%%u" gives "%u" because the second sign is already used up. Blanks are not touched, so
  // "viewer %u" keeps the one at its end.
  const Case cases[] = {
      {"viewer %u", "viewer "},
      {"sh -c 'echo 100%%'", "sh -c 'echo 100%'"},
      {"tool --width=50%x", "tool --width=50"},
      {"tool 5%1", "tool 5%1"},
      {"tool %%%f", "tool %"},
      {"%U", ""},
      {"a %", "a %"},
      {"%", "%"},
      {"%%", "%"},
      {"%%%", "%%"},
      {"x %Z %q", "x  "},
      {"a % b", "a % b"},
      {"a %\xc3\xa4", "a %\xc3\xa4"},
      {"%%u", "%u"},
      {"%1%u", "%1"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(strip_field_codes(c.in), c.out);
  }
}

namespace {

// Application folders in a temp dir; the real /usr/share/applications is
// scanned too, so tests look only at their own names.
struct ScanFixture {
  TempDir dir;
  ScopedEnv env;
  std::string low, high, user;
  // The three folders must exist before a test writes or links into them directly with mkdir,
  // mkfifo or symlink.
  ScanFixture() {
    low = dir / "low/applications";
    high = dir / "high/applications";
    user = dir / "user/applications";
    std::filesystem::create_directories(low);
    std::filesystem::create_directories(high);
    std::filesystem::create_directories(user);
    // The middle folder is never made, so each scan with this fixture also has to pass over a
    // missing one. Where a file name occurs in both, the tests below expect high, the later in the
    // list, to win over low.
    env.set("XDG_DATA_DIRS", (dir / "low") + ":" + (dir / "missing") + ":" + (dir / "high"));
    env.set("XDG_DATA_HOME", dir / "user");
  }
  static std::string app(const std::string& name, const std::string& extra = "") {
    // The extra lines come last and so still belong to the [Desktop Entry] group.
    return kHead + "Name=" + name + "\nExec=run-" + name + "\n" + extra;
  }
};

std::vector<std::string> names_with_prefix(const std::vector<DesktopEntry>& list, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : list)
    if (e.name.starts_with(prefix)) out.push_back(e.name);
  // Sorting makes the comparison independent of the order in which the scan returns records. Equal
  // names are kept, so a test can see how many there were.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(Scan, PrecedenceAcrossFolders) {
  ScanFixture f;
  // Three valid copies of one file name: the user folder's record replaces the other two.
  write_file(f.low + "/qt-one.desktop", ScanFixture::app("qt-one-low"));
  write_file(f.high + "/qt-one.desktop", ScanFixture::app("qt-one-high"));
  write_file(f.user + "/qt-one.desktop", ScanFixture::app("qt-one-user"));
  // A hidden or broken later copy does not hide the earlier record.
  write_file(f.low + "/qt-two.desktop", ScanFixture::app("qt-two-low"));
  // This copy parses to no record, so it has nothing to replace the one from low with.
  write_file(f.user + "/qt-two.desktop", ScanFixture::app("qt-two-user", "NoDisplay=true\n"));
  write_file(f.low + "/qt-three.desktop", ScanFixture::app("qt-three-low"));
  // Without Type and Exec this is no record, and the copy from low stays.
  write_file(f.high + "/qt-three.desktop", "[Desktop Entry]\nName=qt-three-high\n");
  write_file(f.high + "/qt-four.desktop", ScanFixture::app("qt-four-high"));
  // With the user's copy hidden, the one from high is what remains.
  write_file(f.user + "/qt-four.desktop", ScanFixture::app("qt-four-user", "Hidden=true\n"));
  EXPECT_EQ(names_with_prefix(scan_applications(), "qt-"),
            (std::vector<std::string>{"qt-four-high", "qt-one-user", "qt-three-low", "qt-two-low"}));
}

TEST(Scan, OnlyDesktopExtensionIsRead) {
  ScanFixture f;
  write_file(f.user + "/qx-a.desktop", ScanFixture::app("qx-a"));
  // A name that is nothing but ".desktop" counts as having no extension, while "..desktop" and
  // ".hidden.desktop" do have it and are read.
  write_file(f.user + "/.desktop", ScanFixture::app("qx-dotonly"));
  write_file(f.user + "/..desktop", ScanFixture::app("qx-dotdot"));
  write_file(f.user + "/.hidden.desktop", ScanFixture::app("qx-hidden"));
  write_file(f.user + "/qx-b.DESKTOP", ScanFixture::app("qx-caps"));
  write_file(f.user + "/qx-c.desktop.bak", ScanFixture::app("qx-bak"));
  write_file(f.user + "/qx-d", ScanFixture::app("qx-none"));
  // Folders below the application folder are not searched.
  write_file(f.user + "/sub/qx-e.desktop", ScanFixture::app("qx-sub"));
  // The right extension is not enough: a folder or a FIFO gives no record, and the scan goes on
  // past both.
  ASSERT_EQ(::mkdir((f.user + "/qx-folder.desktop").c_str(), 0777), 0);
  ASSERT_EQ(::mkfifo((f.user + "/qx-fifo.desktop").c_str(), 0666), 0);
  write_file(f.low + "/target.txt", ScanFixture::app("qx-linked"));
  // The link's own name decides, not that of its target. target.txt lies in a scanned folder too
  // but is not read there, so its record appears once.
  ASSERT_EQ(::symlink((f.low + "/target.txt").c_str(), (f.user + "/qx-link.desktop").c_str()), 0);
  EXPECT_EQ(names_with_prefix(scan_applications(), "qx-"),
            (std::vector<std::string>{"qx-a", "qx-dotdot", "qx-hidden", "qx-linked"}));
}

TEST(Scan, InvalidUtf8FileNamesShareAReplacementKey) {
  ScanFixture f;
  // Both names become "qz-\uFFFD.desktop"; the later folder's record wins.
  write_file(f.low + "/qz-\xff.desktop", ScanFixture::app("qz-low"));
  // The bytes differ from those in the low folder, so only the replacement makes the two names
  // equal. Without it both records would be listed.
  write_file(f.user + "/qz-\xfe.desktop", ScanFixture::app("qz-user"));
  EXPECT_EQ(names_with_prefix(scan_applications(), "qz-"), (std::vector<std::string>{"qz-user"}));
}

TEST(Scan, DuplicateNamesInDifferentFilesAreKept) {
  ScanFixture f;
  write_file(f.low + "/qd-1.desktop", ScanFixture::app("qd-same"));
  write_file(f.user + "/qd-2.desktop", ScanFixture::app("qd-same"));
  // Records are merged by file name and not by the Name inside, so both stay.
  EXPECT_EQ(names_with_prefix(scan_applications(), "qd-"), (std::vector<std::string>{"qd-same", "qd-same"}));
}

TEST(Scan, UnlistableFolderIsSkipped) {
  ScanFixture f;
  write_file(f.high + "/qu-a.desktop", ScanFixture::app("qu-a"));
  // The user folder is a regular file: it cannot be listed.
  std::filesystem::remove_all(f.user);
  // The fixture made this path as a folder, so it has to be removed before a file can take its
  // place.
  write_file(f.user, "not a folder");
  // The record from high shows that the failure in one folder does not end the scan or lose what
  // other folders gave.
  EXPECT_EQ(names_with_prefix(scan_applications(), "qu-"), (std::vector<std::string>{"qu-a"}));
}
