// The page of `kettlewick-stats html` in a real browser: Debian's headless chromium opens a
// report of generated matches of every modification, players with hostile names among
// them, and a damaged demo. A copy of the page gets two more scripts, each allowed by its
// hash added to the copy's policy: one first in the page that records every error,
// console error, policy violation and alert, and one last that, once the page has loaded,
// checks it, clicks column headers and writes what it found into the document, which
// chromium prints with --dump-dom. Without chromium the test fails, never skips.

#include <gtest/gtest.h>
#include <kettlewick.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "match_generator.h"
#include "writers/sha256.h"
#include "stats_tool/demo_set.h"

namespace kwstats::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Names as sent; the first is the one a page must never run.
const std::vector<std::string> kHostileNames = {
    "<script>alert(1)</script>",
    "^1<img src=x onerror=alert(2)>",
    "^^7&amp;\"'</title><b>^",
};

constexpr const char* kHookScript = R"(window.kwErrors = [];
window.addEventListener("error", function (e) {
  window.kwErrors.push("error: " + (e.message || (e.target && e.target.tagName)));
}, true);
document.addEventListener("securitypolicyviolation", function (e) {
  window.kwErrors.push("policy violation: " + e.violatedDirective + " " + e.blockedURI);
});
(function () {
  var original = console.error;
  console.error = function () {
    window.kwErrors.push("console.error: " + Array.prototype.join.call(arguments, " "));
    original.apply(console, arguments);
  };
})();
window.alert = function (message) { window.kwErrors.push("alert: " + message); };
)";

constexpr const char* kCheckerScript = R"(window.addEventListener("load", function () {
  setTimeout(function () {
    var out = { errors: window.kwErrors || ["the hook script did not run"], sections: [] };
    var each = function (list, f) { return Array.prototype.map.call(list, f); };
    var shown = function (e) { var r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
    var names = function (table) { return each(table.tBodies[0].rows, function (r) { return r.cells[0].textContent; }); };
    var column = function (table, index) {
      return each(table.tBodies[0].rows, function (r) { return r.cells[index].getAttribute("data-v"); });
    };
    each(document.querySelectorAll("section.demo"), function (section) {
      var count = function (s) { return section.querySelectorAll(s).length; };
      var visible = function (s) { return Array.prototype.filter.call(section.querySelectorAll(s), shown).length; };
      var board = section.querySelector("table.scoreboard");
      out.sections.push({
        id: section.id, names: board ? names(board) : null,
        cards: count(".card.player"), situationCharts: visible("svg.situations"),
        windowCharts: visible("svg.windows"), timelines: visible("svg.timeline"),
        killMarks: count("svg.timeline .mark.kill"), deathMarks: count("svg.timeline .mark.death"),
        killMaps: visible("svg.killmap"), victims: count("svg.killmap .victim"),
        weaponRows: count("table.weapons tbody tr"),
        weaponLabels: each(section.querySelectorAll("table.weapons tbody tr td:first-child"),
                           function (td) { return td.textContent; }),
        meansCharts: visible("svg.means"), meansBars: count("svg.means g.means"),
        deathTitles: each(section.querySelectorAll("svg.timeline .mark.death title"),
                          function (t) { return t.textContent; })
      });
    });
    var totals = document.querySelector("table.summary");
    out.totals = totals ? names(totals) : null;
    out.failures = each(document.querySelectorAll(".failures li"), function (li) { return li.textContent; });
    var board = document.querySelector("section.demo table.scoreboard");
    if (board) {
      var headers = board.tHead.rows[0].cells, kills = -1;
      for (var i = 0; i < headers.length; ++i) if (headers[i].textContent === "Kills") kills = i;
      var click = function (index) { headers[index].querySelector("button").click(); };
      out.sort = { before: column(board, kills) };
      click(kills);
      out.sort.first = column(board, kills);
      click(kills);
      out.sort.second = column(board, kills);
      click(0);
      out.sort.byName = names(board);
    }
    out.elements = {};
    ["script", "img", "b", "iframe", "object", "embed"].forEach(function (tag) {
      out.elements[tag] = document.getElementsByTagName(tag).length;
    });
    out.elements["[onerror]"] = document.querySelectorAll("[onerror]").length;
    out.elements["script.replay-data"] = document.querySelectorAll("script.replay-data").length;
    out.layout = { viewport: window.innerWidth, page: document.documentElement.scrollWidth };
    out.layout.weaponBoxes = each(document.querySelectorAll("table.weapons"), function (table) {
      var box = table.parentElement;
      return { scroll: box.scrollWidth, client: box.clientWidth };
    });
    var pre = document.createElement("pre");
    pre.id = "kw-check";
    pre.textContent = encodeURIComponent(JSON.stringify(out));
    document.body.appendChild(pre);
    if (window.parent !== window) window.parent.postMessage(pre.textContent, "*");
  }, 0);
});
)";

struct TestDemo {
    std::string path;
    kettlewick::Outcome outcome;
};

std::string WriteDemo(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program named, as found in PATH; empty when it is not there.
std::string FindInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path != nullptr ? path : "");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        const fs::path candidate = fs::path(directory.empty() ? "." : directory) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return "";
}

std::string UrlDecode(const std::string& text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// The page with the hook script last in its head, the checker last in its body, and both
// hashes added to the script sources its policy allows.
std::string Instrumented(std::string page) {
    const std::string sources = "script-src ";
    const size_t policy = page.find(sources);
    EXPECT_NE(policy, std::string::npos) << "the page has no script-src in its policy";
    if (policy == std::string::npos) return page;
    page.insert(policy + sources.size(),
                CspHashSource(kHookScript) + " " + CspHashSource(kCheckerScript) + " ");
    page.replace(page.find("</head>"), 7,
                 std::string("<script>") + kHookScript + "</script>\n</head>");
    page.replace(page.rfind("</body>"), 7,
                 std::string("<script>") + kCheckerScript + "</script>\n</body>");
    return page;
}

std::vector<double> Numbers(const json& values) {
    std::vector<double> numbers;
    for (const json& value : values)
        numbers.push_back(std::stod(value.get<std::string>()));
    return numbers;
}

// A page that shows `page` in a frame `width` pixels wide (headless chromium makes no
// window narrower than 500) and copies what the checker posts from there into itself.
std::string FrameOf(const fs::path& page, int width) {
    return "<!DOCTYPE html><html><body><iframe src=\"" + page.filename().string() + "\" width=\"" +
           std::to_string(width) +
           "\" height=\"844\"></iframe><script>window.addEventListener(\"message\", "
           "function (e) { var pre = document.createElement(\"pre\"); pre.id = \"kw-check\"; "
           "pre.textContent = e.data; document.body.appendChild(pre); });</script></body></html>";
}

// Opens the page in headless chromium, in a desktop window or in a frame of a phone's
// width, and returns what the checker found; null (after a failure) when the checker did
// not report. Console messages of the page reach chromium's standard error, and there
// must be none.
json OpenInChromium(const std::string& chromium, const fs::path& checked, int phoneWidth = 0) {
    SCOPED_TRACE(phoneWidth == 0 ? "desktop window" : "phone width");
    fs::path page = checked;
    if (phoneWidth != 0) {
        page = checked.parent_path() / "phone.html";
        std::ofstream(page, std::ios::binary) << FrameOf(checked, phoneWidth);
    }
    const fs::path profile = page.parent_path() / ("profile-" + std::to_string(phoneWidth));
    fs::create_directories(profile);
    const kw::test::RunResult browser = kw::test::RunBinary(
        "timeout",
        {"120", chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--user-data-dir=" + profile.string(), "--window-size=1280,2000", "--hide-scrollbars",
         "--enable-logging=stderr", "--v=0", "--virtual-time-budget=10000", "--dump-dom",
         "file://" + page.string()});
    fs::remove_all(profile);
    EXPECT_EQ(browser.status, 0) << browser.startError << browser.errors;
    for (const std::string& line : Lines(browser.errors))
        EXPECT_EQ(line.find(":CONSOLE"), std::string::npos) << line;
    const std::string start = "<pre id=\"kw-check\">";
    const size_t found = browser.output.find(start);
    if (found == std::string::npos) {
        ADD_FAILURE() << "the checker script did not run:\n" << browser.output << browser.errors;
        return nullptr;
    }
    const size_t end = browser.output.find("</pre>", found);
    const json out = json::parse(
        UrlDecode(browser.output.substr(found + start.size(), end - found - start.size())));
    EXPECT_EQ(out["errors"], json::array());
    return out;
}

TEST(HtmlReport, InChromiumWithoutErrorsSortableChartsDrawnAndHostileNamesAsText) {
    const std::string chromium = FindInPath("chromium");
    ASSERT_FALSE(chromium.empty())
        << "chromium is not installed, and this test needs it to open the page: run "
           "tools/setup.sh (it installs Debian's chromium package)";

    const fs::path directory = fs::path(TheDemoSet().root).parent_path() / "html_browser";
    fs::remove_all(directory);
    fs::create_directories(directory);
    using kw::gen::Modification;
    std::vector<TestDemo> demos;
    const auto generate = [&](const char* name, Modification mod, uint64_t seed, int32_t players,
                              const std::vector<std::string>& names) {
        kw::gen::MatchOptions options;
        options.mod = mod;
        options.seed = seed;
        options.seconds = 60;
        options.players = players;
        demos.push_back({WriteDemo(directory / name, kw::gen::GenerateMatch(options, names)), {}});
    };
    generate("hostile.dem", Modification::Etpro, 21, 8, kHostileNames);
    generate("jaymod.dem", Modification::Jaymod, 22, 6, {});
    generate("silent.dem", Modification::Silent, 23, 6, {});
    generate("etpub.dem", Modification::Etpub, 24, 10, {});
    demos.push_back({TheDemoSet().damaged, {}});
    std::vector<std::string> arguments = {"html"};
    for (TestDemo& demo : demos) {
        demo.outcome = kettlewick::PlayFile(demo.path, {.eventLog = true});
        arguments.push_back(demo.path);
    }
    const fs::path page = directory / "report.html";
    arguments.insert(arguments.end(), {"-o", page.string()});
    const kw::test::RunResult stats = RunStats(arguments);
    ASSERT_EQ(stats.status, 1) << "one demo is damaged: " << stats.errors;

    const fs::path checked = directory / "checked.html";
    std::ofstream(checked, std::ios::binary) << Instrumented(ReadFile(page));
    const json out = OpenInChromium(chromium, checked);
    ASSERT_TRUE(out.is_object());

    // In the desktop window every weapon table fits its card: no box scrolls sideways.
    ASSERT_FALSE(out["layout"]["weaponBoxes"].empty());
    for (const json& box : out["layout"]["weaponBoxes"])
        EXPECT_LE(box["scroll"], box["client"]) << "a weapon table overflows its card at 1280 px";

    // At a phone's width too: no error, and only the wrappers of tables and timelines
    // scroll sideways, never the page (weapon tables among them, too wide to fit).
    const json phone = OpenInChromium(chromium, checked, 390);
    ASSERT_TRUE(phone.is_object());
    EXPECT_EQ(phone["layout"]["viewport"], 390);
    EXPECT_LE(phone["layout"]["page"], phone["layout"]["viewport"]);
    const json& phoneBoxes = phone["layout"]["weaponBoxes"];
    EXPECT_TRUE(std::any_of(phoneBoxes.begin(), phoneBoxes.end(), [](const json& box) {
        return box["scroll"] > box["client"];
    })) << "no weapon table scrolls in its box at 390 px, so the check of the page's width "
           "says nothing about them";
    EXPECT_EQ(phone["sections"], out["sections"]);

    // A section per demo that played, one scoreboard row, card and pair of charts per player.
    std::vector<const TestDemo*> played;
    std::set<std::string> everyName;
    for (const TestDemo& demo : demos)
        if (demo.outcome.ok()) played.push_back(&demo);
    ASSERT_EQ(played.size(), 4u);
    ASSERT_EQ(out["sections"].size(), played.size());
    for (size_t i = 0; i < played.size(); ++i) {
        SCOPED_TRACE(played[i]->path);
        const kettlewick::Match& match = played[i]->outcome.match;
        const json& section = out["sections"][i];
        std::multiset<std::string> expected;
        size_t placed = 0;
        for (const kettlewick::Player& player : match.players) {
            expected.insert(player.name);
            everyName.insert(player.name);
        }
        for (const kettlewick::Obituary& obituary : match.obituaries)
            placed += obituary.victimPosition ? 1 : 0;
        const std::vector<std::string> shown = section["names"];
        EXPECT_EQ(std::multiset<std::string>(shown.begin(), shown.end()), expected);
        EXPECT_EQ(section["cards"], match.players.size());
        EXPECT_EQ(section["situationCharts"], match.players.size());
        EXPECT_EQ(section["windowCharts"], match.players.size());
        EXPECT_EQ(section["timelines"], 1);
        EXPECT_EQ(section["killMaps"], 1);
        EXPECT_EQ(section["deathMarks"], match.obituaries.size());
        EXPECT_GT(section["killMarks"].get<int>(), 0);
        EXPECT_EQ(section["victims"], placed);
        EXPECT_GT(placed, 0u);

        // A weapon table row per player and weapon, named; a bar per means of death; the
        // timeline's hover text names the means of death of each obituary.
        std::multiset<std::string> weaponLabels;
        std::set<int32_t> means;
        for (const kettlewick::Player& player : match.players) {
            for (const kettlewick::WeaponFigures& row : player.weapons)
                weaponLabels.insert(kettlewick::WeaponName(row.weapon).label);
            for (const kettlewick::MeansOfDeathFigures& row : player.meansOfDeath)
                if (row.kills + row.selfkills > 0) means.insert(row.meansOfDeath);
        }
        const std::vector<std::string> labels = section["weaponLabels"];
        EXPECT_EQ(std::multiset<std::string>(labels.begin(), labels.end()), weaponLabels);
        EXPECT_FALSE(weaponLabels.empty());
        EXPECT_EQ(section["meansCharts"], 1);
        EXPECT_EQ(section["meansBars"], means.size());
        const std::vector<std::string> titles = section["deathTitles"];
        ASSERT_EQ(titles.size(), match.obituaries.size());
        for (size_t k = 0; k < titles.size(); ++k) {
            const int32_t number = match.obituaries[k].meansOfDeath;
            EXPECT_NE(titles[k].find(kettlewick::MeansOfDeathName(number).label),
                      std::string::npos)
                << titles[k];
        }
    }

    // The totals of every demo, and the damaged one listed with its message.
    const std::vector<std::string> totals = out["totals"];
    EXPECT_EQ(std::set<std::string>(totals.begin(), totals.end()), everyName);
    ASSERT_EQ(out["failures"].size(), 1u);
    std::string message = demos.back().outcome.error;
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    EXPECT_EQ(out["failures"][0], demos.back().path + ": " + message);

    // Kills: largest first, then reversed; the player column sorts by name.
    const json& sort = out["sort"];
    const std::vector<double> before = Numbers(sort["before"]);
    const std::vector<double> first = Numbers(sort["first"]);
    const std::vector<double> second = Numbers(sort["second"]);
    ASSERT_FALSE(std::is_sorted(before.rbegin(), before.rend()))
        << "the first demo's rows already list the most kills first: pick another seed";
    EXPECT_TRUE(std::is_sorted(first.rbegin(), first.rend())) << sort["first"];
    EXPECT_TRUE(std::is_sorted(second.begin(), second.end())) << sort["second"];
    std::vector<std::string> byName = sort["byName"];
    for (std::string& name : byName)
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
    EXPECT_TRUE(std::is_sorted(byName.begin(), byName.end())) << sort["byName"];

    // Hostile names are text in their cells, and nothing of them became an element.
    const std::vector<std::string> firstNames = out["sections"][0]["names"];
    EXPECT_NE(std::find(firstNames.begin(), firstNames.end(), "<script>alert(1)</script>"),
              firstNames.end());
    EXPECT_NE(std::find(firstNames.begin(), firstNames.end(), "<img src=x onerror=alert(2)>"),
              firstNames.end());
    EXPECT_NE(std::find(firstNames.begin(), firstNames.end(), "^&amp;\"'</title><b>^"),
              firstNames.end());
    // The page's script, the hook and the checker, and a data block of replay data per
    // demo: the damaged one replays up to its error.
    EXPECT_EQ(out["elements"]["script"], 3 + out["elements"]["script.replay-data"].get<int>())
        << "the page's script, the hook and the checker";
    EXPECT_EQ(out["elements"]["script.replay-data"], static_cast<int>(demos.size()));
    for (const char* injected : {"img", "b", "iframe", "object", "embed", "[onerror]"})
        EXPECT_EQ(out["elements"][injected], 0) << injected;
}

}  // namespace
}  // namespace kwstats::test
