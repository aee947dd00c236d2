/*
 * Builds an SVG picture as one string from a run report's JSON. ChartSvg first adds up PanelHeight
 * over the levels, because the root element states the full height, then has Panel draw each level
 * at a running `top`. Panel fixes the axis ranges before it draws, since grid, lines, eliminations
 * and strips all go through the same X and Y mapping. Report fields are mostly read with a
 * fallback for a missing or mistyped value, and text from the report passes through Escape before
 * it enters the markup.
 */
#include "app/outputs/chart.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "app/outputs/output.h"

namespace tf::app {

namespace {
using ojson = nlohmann::ordered_json;

constexpr double kWidth = 860.0;
constexpr double kPanelHeight = 340.0;
constexpr double kLeft = 64.0, kRight = 170.0, kTop = 44.0, kBottom = 52.0;  // the plot's margins
// 860 - 64 - 170 = 626 wide, and below 340 - 44 - 52 = 244 high. The right margin holds the
// legend, the left one the tick labels and the buildings' names.
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPlotHeight = kPanelHeight - kTop - kBottom;
constexpr double kStripHeight = 12.0, kStripsGap = 6.0;  // the buildings' strips under a panel

// For a team without a usable colour in the report.
constexpr const char* kFallback[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b"};

// Makes text fit for both element content and quoted attributes. Bytes from 0x80 up are decoded as
// UTF-8 and checked, then copied through unchanged; ASCII goes through the switch.
std::string Escape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            // XML 1.0 forbids U+FFFE and U+FFFF: they are dropped. Bytes that are not UTF-8 (names are
            // checked on load, but a report may come from anywhere) become U+FFFD.
            std::size_t n = u >= 0xF8 ? 0 : u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : u >= 0xC0 ? 2 : 0;
            // The lead byte's payload bits. With n == 0 the value is meaningless, but the check
            // below rejects that case before looking at it.
            std::uint32_t cp = n == 4 ? u & 0x07u : n == 3 ? u & 0x0Fu : u & 0x1Fu;
            for (std::size_t k = 1; k < n; ++k) {
                // A sequence cut off by the end of the text reads as 0, which fails the
                // continuation test. Setting n to 0 also ends this loop.
                const auto b = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
                if ((b & 0xC0u) != 0x80u) n = 0;
                cp = cp << 6 | (b & 0x3Fu);
            }
            // The smallest code point that needs n bytes, so overlong forms are refused: C0 80
            // decodes to 0, which is below 0x80.
            const std::uint32_t least = n == 4 ? 0x10000 : n == 3 ? 0x800 : 0x80;
            if (n == 0 || cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                out += "\xEF\xBF\xBD";
                // A broken sequence advances by one byte only, so that a valid character right
                // after it is still read. A well-formed but forbidden one, such as the surrogate
                // ED A0 80, is skipped whole and gives a single U+FFFD.
                i += std::max<std::size_t>(n, 1);
                continue;
            }
            if (cp != 0xFFFE && cp != 0xFFFF) out.append(text.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // XML 1.0 allows no control characters but tab, newline and return.
                out += u < 0x20 && c != '\t' && c != '\n' && c != '\r' ? ' ' : c;
        }
        ++i;
    }
    return out;
}

// Accepts exactly '#' and six hex digits. Panel writes the colour into attributes without Escape,
// so a looser test here would let report text into the markup.
bool IsHexColour(const ojson& v) {
    if (!v.is_string()) return false;
    const std::string& s = v.get_ref<const std::string&>();
    return s.size() == 7 && s[0] == '#' &&
           std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// A step of 1, 2 or 5 times a power of ten that cuts `range` into about `parts`.
double NiceStep(double range, int parts) {
    // `range` must be above zero for the logarithm; Panel's ranges start at 1. For range 95 and 8
    // parts, raw is 11.875 and power 10: 10 is too small, so the step is 20.
    const double raw = range / parts;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * power) return m * power;
    // Reached when raw lies between 5 and 10 times the power: 7 gives 10.
    return 10.0 * power;
}

// A tick label with as many decimals as the step needs: 0.5, 10, 200000.
std::string Number(double v, double step) {
    // Step 0.5 gives ceil(0.30) = 1 decimal; step 20 gives a negative count, raised to 0. The 1e-9
    // keeps a rounding error in the logarithm from adding a decimal to steps such as 0.01.
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    // A value that is tiny beside the step is a zero with rounding error, and is printed as a
    // plain zero without a stray minus sign.
    return fmt::format("{:.{}f}", std::abs(v) < step * 1e-6 ? 0.0 : v, decimals);
}

// The points of one line, in plot coordinates. Past two samples a pixel column, each column keeps its
// lowest and highest in time order: the line's shape stays, the file stays small on the longest runs.
std::string LinePoints(const std::vector<std::pair<double, double>>& samples) {
    std::string out;
    auto add = [&out](const std::pair<double, double>& p) {
        fmt::format_to(std::back_inserter(out), "{}{:.1f},{:.1f}", out.empty() ? "" : " ", p.first, p.second);
    };
    // Up to 2 × 626 = 1252 samples are written as they are, since thinning to two a column could
    // not go below that by much.
    if (samples.size() <= 2 * static_cast<std::size_t>(kPlotWidth)) {
        for (const auto& p : samples) add(p);
        return out;
    }
    // Each pass takes the run of samples that share one whole x. This relies on samples sorted by
    // time, because only neighbours are grouped. `j` starts at `i`, so a pass consumes at least
    // one sample.
    for (std::size_t i = 0; i < samples.size();) {
        const double column = std::floor(samples[i].first);
        std::size_t lo = i, hi = i, j = i;
        for (; j < samples.size() && std::floor(samples[j].first) == column; ++j) {
            if (samples[j].second < samples[lo].second) lo = j;
            if (samples[j].second > samples[hi].second) hi = j;
        }
        // The lower index goes first, so the line never runs backwards in time. In a flat column
        // lo and hi are the same sample, which is written once.
        add(samples[std::min(lo, hi)]);
        if (lo != hi) add(samples[std::max(lo, hi)]);
        i = j;
    }
    return out;
}

double Seconds(const ojson& v, double otherwise) {
    return v.is_number() ? v.get<double>() : otherwise;
}

// The result refers into `level`, or to a static empty array when the key is missing or holds no
// array, so callers can loop over it without a check. It is valid only as long as `level` is.
const ojson& ListOf(const ojson& level, const char* key) {
    static const ojson kNone = ojson::array();
    return level.contains(key) && level[key].is_array() ? level[key] : kNone;
}

// Must agree with how Panel lays out its strips, or panels overlap. Three buildings give 340 + 6 +
// 3 × 12 = 382. Every entry of the list counts, even one that Panel leaves blank.
double PanelHeight(const ojson& level) {
    const std::size_t strips = ListOf(level, "holding").size();
    return kPanelHeight + (strips ? kStripsGap + kStripHeight * static_cast<double>(strips) : 0.0);
}

// The match's story under the title: who won and when, or that nobody did.
std::string Outcome(const ojson& level) {
    const ojson result = level.value("result", ojson::object());
    const double duration = Seconds(level.value("duration", ojson()), 0.0);
    if (!result.is_object() || !result.value("decided", false)) return fmt::format("undecided after {:.1f} s", duration);
    // A winner that is not a string shows as "?", and a `player_won` that is not a boolean leaves
    // out the remark about the player's side.
    const ojson winner = result.value("winner", ojson());
    const ojson player = result.value("player_won", ojson());
    return fmt::format("{} wins at {:.1f} s{}", winner.is_string() ? winner.get<std::string>() : "?", duration,
                       player.is_boolean() ? (player.get<bool>() ? " (the player's side)" : " (the player's side is beaten)")
                                           : "");
}

std::string Panel(const ojson& level, double top) {
    // Sample and event times count from the run's start; subtracting this makes them seconds into
    // the level.
    const double start = Seconds(level.value("start", ojson()), 0.0);
    // Lines end at the decision: what the end screen's seconds add is no part of the match.
    const double duration = Seconds(level.value("duration", ojson()), std::numeric_limits<double>::infinity());
    std::vector<double> xs;
    // The 1e-9 keeps a sample that falls right on the decision. Cutting later samples off the end
    // leaves the remaining xs[i] matched with each team's points[i].
    for (const ojson& s : level.value("seconds", ojson::array()))
        if (s.is_number() && s.get<double>() - start <= duration + 1e-9) xs.push_back(s.get<double>() - start);
    // The conditional makes a temporary array, which this reference keeps alive to the end of the
    // function.
    const ojson& teams = level.contains("teams") ? level["teams"] : ojson::array();
    // Starting at 1 keeps both ranges above zero, so NiceStep and the divisions in X and Y work
    // even for a level with no samples or no points.
    double xMax = 1.0, yMax = 1.0;
    for (double x : xs) xMax = std::max(xMax, x);
    // Without a duration the value is infinite: it then cuts no samples, but must not become the
    // axis length.
    if (std::isfinite(duration)) xMax = std::max(xMax, duration);
    for (const ojson& t : teams)
        for (const ojson& p : t.value("points", ojson::array()))
            if (p.is_number()) yMax = std::max(yMax, p.get<double>());
    const double xStep = NiceStep(xMax, 8), yStep = NiceStep(yMax, 5);
    // Rounds the axis up to a whole number of steps, so the last grid line lies on the frame: 95
    // with step 20 becomes 100. The 1e-9 stops an exact multiple from gaining an extra step.
    xMax = std::ceil(xMax / xStep - 1e-9) * xStep;
    yMax = std::ceil(yMax / yStep - 1e-9) * yStep;
    auto X = [&](double x) { return kLeft + kPlotWidth * x / xMax; };
    // SVG's y grows downwards, so the value is flipped: 0 points lie on the bottom edge, yMax on
    // the top one.
    auto Y = [&](double y) { return top + kTop + kPlotHeight * (1.0 - y / yMax); };
    const double bottom = top + kTop + kPlotHeight;

    const ojson attemptField = level.value("attempt", ojson()), sceneField = level.value("scene", ojson());
    // A missing attempt counts as the first, which the title does not mention; "(attempt 2)" and
    // later ones are shown.
    const int attempt = attemptField.is_number_integer() ? attemptField.get<int>() : 1;
    const std::string scene = sceneField.is_string() ? sceneField.get<std::string>() : "level";
    std::string out = fmt::format(
        "<g class=\"level\">\n<text x=\"{}\" y=\"{}\" font-size=\"16\" font-weight=\"bold\">{}</text>\n"
        "<text class=\"outcome\" x=\"{}\" y=\"{}\" font-size=\"12\">{}</text>\n",
        kLeft, top + 22, Escape(scene + (attempt > 1 ? fmt::format(" (attempt {})", attempt) : "") + ": points per team"),
        kLeft, top + 38, Escape(Outcome(level)));
    out += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"none\" stroke=\"#888\"/>\n", kLeft,
                       top + kTop, kPlotWidth, kPlotHeight);
    // Adding the step repeatedly gathers rounding error; the 1e-9 keeps the last grid line from
    // being lost to it.
    for (double x = 0.0; x <= xMax + 1e-9; x += xStep)
        out += fmt::format(
            "<line x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{0:.1f}\" y2=\"{2:.1f}\" stroke=\"#ddd\"/>"
            "<text x=\"{0:.1f}\" y=\"{3:.1f}\" font-size=\"11\" text-anchor=\"middle\">{4}</text>\n",
            X(x), top + kTop, bottom, bottom + 16, Number(x, xStep));
    for (double y = 0.0; y <= yMax + 1e-9; y += yStep)
        out += fmt::format(
            "<line x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{2:.1f}\" y2=\"{1:.1f}\" stroke=\"#ddd\"/>"
            "<text x=\"{3:.1f}\" y=\"{4:.1f}\" font-size=\"11\" text-anchor=\"end\">{5}</text>\n",
            kLeft, Y(y), kLeft + kPlotWidth, kLeft - 6, Y(y) + 4, Number(y, yStep));
    out += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"12\" text-anchor=\"middle\">seconds into the level</text>\n",
                       kLeft + kPlotWidth / 2, bottom + 36);
    // Rotates the label about its own anchor point, so the same x and y serve both as position and
    // as pivot.
    out += fmt::format("<text x=\"{0:.1f}\" y=\"{1:.1f}\" font-size=\"12\" text-anchor=\"middle\" "
                       "transform=\"rotate(-90 {0:.1f} {1:.1f})\">points</text>\n",
                       kLeft - 42, top + kTop + kPlotHeight / 2);
    if (xs.empty())
        out += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"13\" text-anchor=\"middle\">no points sampled</text>\n",
                           kLeft + kPlotWidth / 2, top + kTop + kPlotHeight / 2);

    // A dashed line where a team of the match is eliminated (a neutral building's owner is no team),
    // named at its foot.
    std::set<std::string> names;
    for (const ojson& t : teams)
        if (t.value("name", ojson()).is_string()) names.insert(t["name"].get<std::string>());
    for (const ojson& e : ListOf(level, "events"))
        if (e.is_object() && e.value("event", ojson()) == "team_lost" && e.value("time", ojson()).is_number()) {
            const double x = e["time"].get<double>() - start;
            // An elimination outside the time axis would be drawn outside the frame.
            if (x < 0.0 || x > xMax) continue;
            const ojson team = e.value("team", ojson());
            if (!team.is_string() || !names.contains(team.get<std::string>())) continue;
            out += fmt::format("<line class=\"elimination\" x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{0:.1f}\" y2=\"{2:.1f}\" "
                               "stroke=\"#555\" stroke-dasharray=\"4 3\"/><text x=\"{3:.1f}\" y=\"{4:.1f}\" "
                               "font-size=\"10\">{5} out</text>\n",
                               X(x), top + kTop, bottom, X(x) + 3, bottom - 4,
                               Escape(team.get<std::string>()));
        }

    std::map<std::string, std::string> colours;  // each team's, for the buildings' strips
    std::size_t index = 0;
    for (const ojson& t : teams) {
        // The fallback goes by the team's place in the list and starts over after six: a seventh
        // team without a colour gets the first one again.
        const std::string colour = IsHexColour(t.value("colour", ojson())) ? t["colour"].get<std::string>()
                                                                           : kFallback[index % std::size(kFallback)];
        // Keyed by the unescaped name, because the events below name holders that way. If two
        // teams share a name, the first one's colour stays.
        if (t.value("name", ojson()).is_string()) colours.emplace(t["name"].get<std::string>(), colour);
        const std::string name = Escape(t.value("name", std::string("?")));
        std::vector<std::pair<double, double>> samples;
        const ojson& ps = t.value("points", ojson::array());
        // Stops at the shorter list, which also drops points sampled after the decision, as xs has
        // no entry for them. A skipped sample leaves no gap: the polyline joins its neighbours.
        for (std::size_t i = 0; i < ps.size() && i < xs.size(); ++i)
            if (ps[i].is_number()) samples.emplace_back(X(xs[i]), Y(ps[i].get<double>()));  // null: the team was out
        const std::string points = LinePoints(samples);
        out += fmt::format("<polyline class=\"team\" data-team=\"{}\" fill=\"none\" stroke=\"{}\" stroke-width=\"2\" "
                           "points=\"{}\"/>\n",
                           name, colour, points);
        // One legend row per team, 20 units apart; `index` must therefore advance for every team,
        // named or not.
        const double ly = top + kTop + 10 + 20.0 * static_cast<double>(index);
        out += fmt::format("<line x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{2:.1f}\" y2=\"{1:.1f}\" stroke=\"{3}\" "
                           "stroke-width=\"3\"/><text x=\"{4:.1f}\" y=\"{5:.1f}\" font-size=\"12\">{6}</text>\n",
                           kLeft + kPlotWidth + 16, ly, kLeft + kPlotWidth + 40, colour, kLeft + kPlotWidth + 46, ly + 4,
                           name);
        ++index;
    }

    // A strip per building under the plot, in its holder's colour over time (grey: neutral or nobody).
    const ojson& holding = ListOf(level, "holding");
    // Starts one strip too high because the loop adds a strip's height first, before it can skip
    // an entry. A skipped entry thus still takes up its row, as PanelHeight counts it.
    double y = top + kPanelHeight + kStripsGap - kStripHeight;
    for (const ojson& h : holding) {
        y += kStripHeight;
        if (!h.is_object() || !h.value("building", ojson()).is_string()) continue;
        const std::string building = h["building"].get<std::string>();
        std::vector<std::pair<double, std::string>> spans;  // from, holder
        const ojson first = h.value("first_holder", ojson());
        // "nobody" is normally not among the team colours, so the strip falls back to grey below.
        spans.emplace_back(0.0, first.is_string() ? first.get<std::string>() : "nobody");
        // Captures are taken in the order of the list, and each span ends where the next begins,
        // so the events must be in time order. Clamping moves a capture after the axis' end to
        // xMax, where its span is empty.
        for (const ojson& e : ListOf(level, "events"))
            if (e.is_object() && e.value("event", ojson()) == "building_captured" && e.value("building", ojson()) == building &&
                e.value("time", ojson()).is_number() && e.value("to", ojson()).is_string())
                spans.emplace_back(std::clamp(e["time"].get<double>() - start, 0.0, xMax), e["to"].get<std::string>());
        out += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"9\" text-anchor=\"end\">{}</text>\n", kLeft - 4,
                           y + kStripHeight - 4, Escape(building));
        for (std::size_t i = 0; i < spans.size(); ++i) {
            // The last span runs to the end of the axis. With captures at 30 and 50 on an axis of
            // 100, the spans are 0 to 30, 30 to 50 and 50 to 100.
            const double from = spans[i].first, to = i + 1 < spans.size() ? spans[i + 1].first : xMax;
            // Of two captures at the same moment the first gives an empty span and only the later
            // one is drawn.
            if (to <= from) continue;
            const auto c = colours.find(spans[i].second);
            out += fmt::format("<rect class=\"held\" data-building=\"{}\" data-team=\"{}\" x=\"{:.2f}\" y=\"{:.1f}\" "
                               "width=\"{:.2f}\" height=\"{:.1f}\" fill=\"{}\"/>\n",
                               Escape(building), Escape(spans[i].second), X(from), y, X(to) - X(from), kStripHeight - 2,
                               c != colours.end() ? c->second : "#bbbbbb");
        }
    }
    return out + "</g>\n";
}
}  // namespace

std::string ChartSvg(const ojson& report) {
    const ojson& levels = report.contains("levels") ? report["levels"] : ojson::array();
    // Without levels there is still room for one panel, which carries the message below.
    double height = levels.empty() ? kPanelHeight : 0.0;
    for (const ojson& level : levels) height += PanelHeight(level);
    std::string out = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\" "
        "font-family=\"sans-serif\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n",
        kWidth, height);
    if (levels.empty())
        out += fmt::format("<text x=\"{}\" y=\"{}\" font-size=\"14\">no level with teams was played</text>\n", kLeft,
                           kTop);
    double top = 0.0;
    // Advances by the same PanelHeight that was summed above, so the panels exactly fill the
    // picture.
    for (const ojson& level : levels) {
        out += Panel(level, top);
        top += PanelHeight(level);
    }
    return out + "</svg>\n";
}

// The whole picture is built before a byte is written. Without Commit a regular file would not be
// put in place: OutputFile's destructor would remove the temporary.
void WriteChart(OutputFile& file, const ojson& report) {
    file.Stream() << ChartSvg(report);
    file.Commit();
}

}  // namespace tf::app
