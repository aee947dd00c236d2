/*
 * Tests that charts written as SVG are well-formed XML and show a match's scores, names, colours,
 * outcome and building holders correctly. Each chart is parsed by a small reader defined here,
 * which gives a flat list of elements, and the tests pick from that list by element name and
 * compare attributes and text. One test runs a whole simulation and reads the chart back from
 * disk; the other chart tests hand a JSON report straight to ChartSvg. The reader has a test of
 * its own, since a lenient reader would let broken charts pass.
 */
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <nlohmann/json.hpp>

#include "app/outputs/chart.h"
#include "app/run/sim.h"
#include "match/team.h"
#include "support/test_engine.h"

namespace tf::app {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ojson = nlohmann::ordered_json;

// An element of an XML document: its name, attributes (entities resolved) and the text right inside it.
struct Element {
    // Qualified names are kept whole, prefix and colon included, because Name() accepts ':' as an
    // ordinary character.
    std::string name;
    std::map<std::string, std::string> attributes;
    // Pieces of text on either side of a child are joined; a child's own text stays with the
    // child.
    std::string text;
};

// A strict reader of the XML subset an SVG needs: throws on anything that is not well formed (unbalanced
// or crossed tags, unquoted or repeated attributes, a bare '<' or '&', an unknown entity).
class XmlReader {
public:
    explicit XmlReader(std::string text) : _s(std::move(text)) {}

    // One pass over the text, where each turn takes a run of text, a closing tag or an opening
    // tag. Elements come out in the order their tags open, so the root is first. The result is
    // moved out and the position stays at the end, so a reader serves for one call.
    std::vector<Element> Elements() {
        // The declaration is skipped without a look at its contents. It is accepted at the very
        // first character; later on, '<?' would fail in Name().
        if (_s.starts_with("<?xml")) _at = Expect("?>", _s.find("?>")) + 2;
        // Indices into _out of the elements still open, innermost last. Indices stay valid when
        // _out grows and moves its elements, which pointers would not.
        std::vector<std::size_t> open;
        while (_at < _s.size()) {
            if (_s[_at] != '<') {
                // With no further '<' the find gives npos, and the min turns that into the end of
                // the input.
                const std::size_t end = std::min(_s.find('<', _at), _s.size());
                const std::string text = Resolve(_s.substr(_at, end - _at));
                // White space may stand before or after the root, such as the newline after the
                // declaration; anything else there throws.
                if (open.empty() && text.find_first_not_of(" \n\t\r") != std::string::npos)
                    throw std::runtime_error("text outside the root element");
                if (!open.empty()) _out[open.back()].text += text;
                _at = end;
            } else if (_s.compare(_at, 2, "</") == 0) {
                const std::size_t end = Expect(">", _s.find('>', _at));
                const std::string name = _s.substr(_at + 2, end - _at - 2);
                // Comparing with the innermost open element is what catches crossed tags: in
                // "<svg><g></svg>" the innermost is g, so "</svg>" throws.
                if (open.empty() || _out[open.back()].name != name)
                    throw std::runtime_error("</" + name + "> closes nothing open");
                open.pop_back();
                _at = end + 1;
                // An empty stack after a pop means the root itself has just closed; from here on,
                // white space is all that may follow.
                if (open.empty()) _closedRoot = true;
            } else {
                if (_closedRoot) throw std::runtime_error("a second root element");
                ++_at;
                // Comments, CDATA and DOCTYPE start with '<!', and '!' is no name character, so
                // they throw here.
                Element e{Name(), {}, {}};
                bool selfClosed = false;
                // Reads attributes until '>' or '/>'. If the input ends inside the tag, neither
                // matches and Name() throws, so the loop can't run on.
                for (;;) {
                    SkipSpace();
                    if (_s.compare(_at, 2, "/>") == 0) {
                        selfClosed = true;
                        _at += 2;
                        break;
                    }
                    if (_at < _s.size() && _s[_at] == '>') {
                        ++_at;
                        break;
                    }
                    const std::string key = Name();
                    SkipSpace();
                    if (_at >= _s.size() || _s[_at] != '=') throw std::runtime_error(key + " has no value");
                    ++_at;
                    SkipSpace();
                    if (_at >= _s.size() || (_s[_at] != '"' && _s[_at] != '\''))
                        throw std::runtime_error(key + "'s value is not quoted");
                    // The value ends at the same kind of quote that opened it, so the other kind
                    // may appear inside.
                    const char quote = _s[_at++];
                    const std::size_t end = Expect("a closing quote", _s.find(quote, _at));
                    const std::string raw = _s.substr(_at, end - _at);
                    // Tested on the raw value, before entities are resolved, so that an escaped
                    // "&lt;" is still allowed.
                    if (raw.find('<') != std::string::npos) throw std::runtime_error("'<' in " + key);
                    // emplace leaves an existing key alone and reports false, which is how a
                    // repeated attribute is noticed.
                    if (!e.attributes.emplace(key, Resolve(raw)).second) throw std::runtime_error(key + " twice");
                    _at = end + 1;
                }
                // The element is stored before its children are read; its text is added later
                // through the index in open.
                _out.push_back(std::move(e));
                if (!selfClosed) open.push_back(_out.size() - 1);
                else if (open.empty()) _closedRoot = true;
            }
        }
        if (!open.empty()) throw std::runtime_error("<" + _out[open.back()].name + "> is never closed");
        if (!_closedRoot) throw std::runtime_error("no root element");
        return std::move(_out);
    }

private:
    // Passes a find result through unchanged, or throws when nothing was found, so that npos is
    // never used in position arithmetic.
    std::size_t Expect(const char* what, std::size_t at) const {
        if (at == std::string::npos) throw std::runtime_error(std::string("no ") + what);
        return at;
    }
    // The cast matters for UTF-8 bytes: where char is signed they are negative, and std::isspace
    // is undefined for such values.
    void SkipSpace() {
        while (_at < _s.size() && std::isspace(static_cast<unsigned char>(_s[_at]))) ++_at;
    }
    // Takes the longest run of name characters and leaves _at on the first one after it. An empty
    // run throws.
    std::string Name() {
        const std::size_t from = _at;
        while (_at < _s.size() && (std::isalnum(static_cast<unsigned char>(_s[_at])) || _s[_at] == '-' ||
                                   _s[_at] == ':' || _s[_at] == '_'))
            ++_at;
        if (_at == from) throw std::runtime_error(fmt::format("a name expected at {}", from));
        return _s.substr(from, _at - from);
    }
    // Knows XML's five predefined entities; numeric references such as "&#38;" throw. Replaced
    // text is not scanned again, so "&amp;lt;" gives "&lt;" and not "<".
    static std::string Resolve(const std::string& raw) {
        static const std::map<std::string, std::string> kEntities = {
            {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                out += raw[i];
                continue;
            }
            const std::size_t semi = raw.find(';', i);
            // Without a ';' there is no name to look up, so the end iterator stands for "unknown"
            // and one check covers both failures.
            const auto it = semi == std::string::npos ? kEntities.end() : kEntities.find(raw.substr(i + 1, semi - i - 1));
            if (it == kEntities.end()) throw std::runtime_error("a bare '&' or an unknown entity: " + raw.substr(i, 10));
            out += it->second;
            // Jumps to the ';', and the loop's ++i steps past it. In "&lt;x" i goes from 0 to 3,
            // then reads 'x' at 4.
            i = semi;
        }
        return out;
    }
    std::string _s;
    // Offset of the next unread character; it never goes past the end of _s.
    std::size_t _at = 0;
    bool _closedRoot = false;
    std::vector<Element> _out;
};

// Builds a new reader for each document, as Elements() uses its reader up.
std::vector<Element> Parse(const std::string& svg) {
    return XmlReader(svg).Elements();
}

// Copies the matches in document order. The list is empty when nothing matches, so a test that
// merely loops over it would pass without checking anything.
std::vector<Element> Named(const std::vector<Element>& all, const std::string& name) {
    std::vector<Element> out;
    for (const Element& e : all)
        if (e.name == name) out.push_back(e);
    return out;
}

TEST(Chart, TheReaderRefusesWhatIsNotWellFormed) {
    for (const char* bad : {"<svg><g></svg>", "<svg a=1/>", "<svg>a & b</svg>", "<svg a=\"<\"/>", "<svg/><svg/>",
                            "<svg a=\"1\" a=\"2\"/>", "<svg>&nbsp;</svg>"})
        EXPECT_THROW(Parse(bad), std::runtime_error) << bad;
    // The good case gathers what must be accepted: a declaration, single quotes, entities in a
    // value, a self-closed child with text after it, and a trailing newline.
    EXPECT_NO_THROW(Parse("<?xml version=\"1.0\"?>\n<svg a='&lt;&amp;'><g/>x</svg>\n"));
}

TEST(Chart, AnArenaRunDrawsEachTeamInItsColourWithALegend) {
    // The process id keeps test processes running at the same time out of each other's directory.
    // It is cleared first in case a past run left files there.
    const fs::path dir = fs::temp_directory_path() / ("tf_chart_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    SimOptions o;
    o.seconds = 20.0;
    o.scene = "Arena";
    o.assets = test::SourceDir() + "/assets";
    o.dataDir = (dir / "data").string();
    o.date = "2026-01-05";
    o.chart = (dir / "arena.svg").string();
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    std::map<std::string, std::string> colours;  // the teams' own, as the scene gives them
    // A local struct can't use the test's local variables, so the map is passed in by reference.
    struct Colours final : RunObserver {
        std::map<std::string, std::string>& colours;
        explicit Colours(std::map<std::string, std::string>& c) : colours(c) {}
        void Started(engine::Engine&) override {
            for (Team* t : engine::FindObjectsOfType<Team>())
                colours.emplace(t->GetObject().Name(),
                                fmt::format("#{:02x}{:02x}{:02x}", t->Color().r, t->Color().g, t->Color().b));
        }
    } watch(colours);
    // The options hold a plain pointer, so watch has to outlive the RunSim call.
    o.observers.push_back(&watch);
    const SimResult r = RunSim(o);
    EXPECT_THAT(r.fileErrors, testing::IsEmpty());
    std::ifstream in(o.chart);
    std::stringstream svg;
    svg << in.rdbuf();
    // The chart is already in memory here, so the directory can go before the checks, and a failed
    // ASSERT leaves nothing behind.
    fs::remove_all(dir);

    const std::vector<Element> all = Parse(svg.str());
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().name, "svg");
    EXPECT_EQ(all.front().attributes.at("xmlns"), "http://www.w3.org/2000/svg");
    std::set<std::string> texts;
    for (const Element& t : Named(all, "text")) texts.insert(t.text);
    EXPECT_TRUE(texts.contains("Arena: points per team"));
    EXPECT_TRUE(texts.contains("seconds into the level"));
    EXPECT_TRUE(texts.contains("points"));
    EXPECT_TRUE(texts.contains("20"));  // the last tick of the time axis

    std::map<std::string, std::string> drawn;  // team -> the colour of its line
    for (const Element& p : Named(all, "polyline")) {
        EXPECT_TRUE(drawn.emplace(p.attributes.at("data-team"), p.attributes.at("stroke")).second)
            << p.attributes.at("data-team") << " has two lines";
        // The first pair plus at least 19 more makes 20 points or more. The pattern also rules out
        // negative coordinates, exponents and "nan".
        EXPECT_THAT(p.attributes.at("points"), testing::ContainsRegex("^[0-9.]+,[0-9.]+( [0-9.]+,[0-9.]+){19,}$"));
    }
    // Without this, a chart with no lines would pass the loop below unchecked.
    ASSERT_FALSE(drawn.empty());
    for (const auto& [team, colour] : drawn) {
        // An ASSERT, because colours.at would throw for a team the scene doesn't have.
        ASSERT_TRUE(colours.contains(team)) << team;
        EXPECT_EQ(colour, colours.at(team)) << team;
        EXPECT_TRUE(texts.contains(team)) << team << " is not in the legend";
    }
    EXPECT_GE(drawn.size(), 3u);  // the Arena's three sides
}

TEST(Chart, NamesAreEscapedAndEachLevelHasItsPanel) {
    const ojson report = ojson::parse(R"({"levels": [
        {"scene": "A<&\"b", "start": 0.0, "seconds": [0, 1, 2],
         "teams": [{"name": "x<y & \"z\"", "colour": "#102030", "points": [1, 2, null]},
                   {"name": "Bad colour", "colour": "red\" onload=\"x", "points": [3, 2, 1]}]},
        {"scene": "Second", "start": 10.0, "seconds": [], "teams": []}]})");
    const std::string svg = ChartSvg(report);
    std::vector<Element> all;
    ASSERT_NO_THROW(all = Parse(svg)) << svg;
    // Looks at the raw SVG, because the reader turns entities back into characters and the
    // escaping would no longer show.
    EXPECT_THAT(svg, HasSubstr("A&lt;&amp;&quot;b: points per team"));
    const std::vector<Element> lines = Named(all, "polyline");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].attributes.at("data-team"), "x<y & \"z\"");
    EXPECT_EQ(lines[0].attributes.at("stroke"), "#102030");
    EXPECT_THAT(lines[0].attributes.at("points"), testing::MatchesRegex("[0-9.]+,[0-9.]+ [0-9.]+,[0-9.]+"))
        << "a null sample leaves no point";
    // The report's colour holds a quote that would end the attribute early, so a plain six-digit
    // colour has to take its place.
    EXPECT_THAT(lines[1].attributes.at("stroke"), testing::MatchesRegex("#[0-9a-f]{6}"));
    std::vector<std::string> titles, notes;
    for (const Element& t : Named(all, "text")) {
        if (t.text.ends_with(": points per team")) titles.push_back(t.text);
        if (t.text == "no points sampled") notes.push_back(t.text);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"A<&\"b: points per team", "Second: points per team"}));
    // The note belongs to the "Second" level, which has neither seconds nor teams; the first level
    // has points and must not show it.
    EXPECT_EQ(notes.size(), 1u);
    // A report without levels must still give a document with a root element, or the reader
    // throws.
    EXPECT_NO_THROW(Parse(ChartSvg(ojson::object())));
}

TEST(Chart, CharactersXmlForbidsNeverReachTheFile) {
    // U+FFFE and U+FFFF are dropped; bytes that are not UTF-8 (a stray continuation, a cut sequence, an
    // encoded surrogate, a lead byte past U+10FFFF) become U+FFFD; other characters stay as written.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\xEF\xBF\xBE"
         "b\xEF\xBF\xBF"
         "c",
         "abc"},
        {"x\x80y", "x\xEF\xBF\xBDy"},
        {"cut\xC3", "cut\xEF\xBF\xBD"},
        {"s\xED\xA0\x80", "s\xEF\xBF\xBD"},
        {"f\xFC\x80\x80\x80", "f\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD", "\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD"},
    };
    // The cases also fix how many marks bad bytes give: the surrogate ED A0 80 becomes one U+FFFD,
    // while FC 80 80 80 becomes four, one for each byte.
    for (const auto& [name, shown] : cases) {
        ojson report = {{"levels", ojson::array()}};
        // The team has no colour entry, so this also covers a report that leaves it out.
        report["levels"].push_back({{"scene", "L"},
                                    {"start", 0.0},
                                    {"seconds", {0, 1}},
                                    {"teams", {{{"name", name}, {"points", {1, 2}}}}}});
        const std::string svg = ChartSvg(report);
        // The '>' and "</text>" on either side pin the whole text, so an extra or missing
        // character fails too.
        EXPECT_THAT(svg, HasSubstr(">" + shown + "</text>")) << name;
        // Searches the whole output, so attributes that carry the name are covered as well as the
        // legend's text.
        EXPECT_EQ(svg.find("\xEF\xBF\xBE"), std::string::npos) << name;
        EXPECT_EQ(svg.find("\xEF\xBF\xBF"), std::string::npos) << name;
    }
}

TEST(Chart, TheTitleTellsTheOutcomeEliminationsAreMarkedAndEachBuildingHasItsStrip) {
    // Red wins at 5 s, Blue out at 3 s; the end screen's samples after 5 s are no part of the match.
    const ojson report = ojson::parse(R"({"levels": [
        {"scene": "Duel", "attempt": 2, "start": 100.0, "duration": 5.0,
         "result": {"decided": true, "winner": "Red", "player_won": false},
         "seconds": [100, 101, 102, 103, 104, 105, 106, 107],
         "teams": [{"name": "Blue", "colour": "#0000ff", "points": [10, 12, 14, 2, null, null, null, null]},
                   {"name": "Red", "colour": "#ff0000", "points": [10, 11, 12, 20, 30, 40, 50, 60]}],
         "holding": [{"building": "Home", "first_holder": "Blue"}, {"building": "Mid", "first_holder": "Neutral"}],
         "events": [{"time": 101.5, "event": "building_captured", "building": "Mid", "from": "Neutral", "to": "Blue"},
                    {"time": 102.5, "event": "building_captured", "building": "Mid", "from": "Blue", "to": "Red"},
                    {"time": 103.0, "event": "building_captured", "building": "Home", "from": "Blue", "to": "Red"},
                    {"time": 103.0, "event": "team_lost", "team": "Blue"},
                    {"time": 103.0, "event": "team_lost", "team": "Neutral"},
                    {"time": 105.0, "event": "match_ended", "winner": "Red", "player_won": false}]}]})");
    const std::vector<Element> all = Parse(ChartSvg(report));
    std::set<std::string> texts;
    for (const Element& t : Named(all, "text")) texts.insert(t.text);
    EXPECT_TRUE(texts.contains("Duel (attempt 2): points per team"));
    // Times in the report count from the run's start and the title's from the level's: 105.0 less
    // the start of 100.0 gives 5.0.
    EXPECT_TRUE(texts.contains("Red wins at 5.0 s (the player's side is beaten)"));
    EXPECT_TRUE(texts.contains("Blue out"));
    EXPECT_FALSE(texts.contains("Neutral out")) << "a neutral building's owner is no team of the match";

    std::map<std::string, std::size_t> points;
    for (const Element& p : Named(all, "polyline")) {
        std::istringstream in(p.attributes.at("points"));
        std::size_t n = 0;
        // Pairs are separated by spaces and have none inside, so each word read is one point.
        for (std::string xy; in >> xy;) ++n;
        points[p.attributes.at("data-team")] = n;
    }
    // The samples at 100 to 105 make six; those at 106 and 107 come after the match and are left
    // out.
    EXPECT_EQ(points["Red"], 6u) << "the line ends at the decision";
    // Blue has four samples before its nulls begin.
    EXPECT_EQ(points["Blue"], 4u);

    std::vector<std::pair<std::string, std::string>> strips;  // building, holder, in time order
    std::map<std::string, std::string> fills;
    // Other rects, such as the plot's frame, have no data-building and are passed over.
    for (const Element& r : Named(all, "rect"))
        if (r.attributes.contains("data-building")) {
            strips.emplace_back(r.attributes.at("data-building"), r.attributes.at("data-team"));
            fills[r.attributes.at("data-team")] = r.attributes.at("fill");
        }
    // Each building starts with its first holder and gains a strip at each capture. Mid is Neutral
    // until 101.5, Blue until 102.5 and then Red, which makes three strips.
    EXPECT_EQ(strips, (std::vector<std::pair<std::string, std::string>>{
                          {"Home", "Blue"}, {"Home", "Red"}, {"Mid", "Neutral"}, {"Mid", "Blue"}, {"Mid", "Red"}}));
    EXPECT_EQ(fills["Blue"], "#0000ff");
    EXPECT_EQ(fills["Red"], "#ff0000");
    // Neutral is not among the report's teams, so this grey comes from the chart itself.
    EXPECT_EQ(fills["Neutral"], "#bbbbbb");
}

TEST(Chart, ALongRunKeepsItsShapeInAFewPointsAColumn) {
    // 200000 seconds of a team swinging between 0 and 60 points every 7 s, and one spike of 90.
    ojson seconds = ojson::array(), points = ojson::array();
    for (int i = 0; i < 200000; ++i) {
        seconds.push_back(i);
        // 123457 % 7 is 5, so the spike takes the place of a 50 and lasts for a single sample,
        // which plain thinning would easily lose.
        points.push_back(i == 123457 ? 90 : (i % 7) * 10);
    }
    const ojson report{{"levels", ojson::array({{{"scene", "Long"}, {"start", 0.0}, {"seconds", seconds},
                                                 {"teams", ojson::array({{{"name", "A"}, {"points", points}}})}}})}};
    const std::string svg = ChartSvg(report);
    // Written out in full, 200000 points would need at least four bytes each, 800000 in all, so
    // this bound fails unless the line is thinned.
    EXPECT_LT(svg.size(), 100000u);
    const std::vector<Element> all = Parse(svg);
    const std::vector<Element> lines = Named(all, "polyline");
    ASSERT_EQ(lines.size(), 1u);
    // Heights are kept as written, so the search below compares text and relies on the chart using
    // one decimal.
    std::set<std::string> ys;
    std::size_t n = 0;
    std::istringstream in(lines[0].attributes.at("points"));
    for (std::string p; in >> p; ++n) ys.insert(p.substr(p.find(',') + 1));
    EXPECT_LE(n, 2000u);
    std::set<std::string> labels;
    for (const Element& t : Named(all, "text")) labels.insert(t.text);
    EXPECT_TRUE(labels.contains("200000"));  // the time axis's last tick, in plain digits
    EXPECT_TRUE(labels.contains("100"));     // the points axis reaches past the spike
    // The lowest, the usual highest and the spike all stay: 0, 60 and 90 points on a 0..100 axis.
    double top = 0.0, height = 0.0;  // of the plot's frame
    for (const Element& r : Named(all, "rect"))
        if (r.attributes.contains("stroke")) {
            top = std::stod(r.attributes.at("y"));
            height = std::stod(r.attributes.at("height"));
        }
    // A height still at zero means no frame was found, and all three values would then fall on the
    // same y.
    ASSERT_GT(height, 0.0);
    // SVG's y grows downwards, so 0 points lies at top + height, 60 at top + 0.4 * height and 90
    // at top + 0.1 * height.
    for (double v : {0.0, 60.0, 90.0})
        EXPECT_TRUE(ys.contains(fmt::format("{:.1f}", top + height * (1.0 - v / 100.0)))) << v;
}

}  // namespace
}  // namespace tf::app
