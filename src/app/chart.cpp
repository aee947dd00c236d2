/*
 * Draws a report as an SVG chart with one panel per level, stacked from top to bottom, and writes
 * it to a file. A panel first finds the largest time and points value, rounds both up to whole
 * tick steps, and only then maps samples to pixels. Each team's mapped samples become one
 * polyline, thinned when there are too many, with a legend entry beside the plot. Text taken from
 * the report is escaped before it enters the markup.
 */
#include "app/chart.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

namespace tf::app {

namespace {
using ojson = nlohmann::ordered_json;

constexpr double kWidth = 860.0;
constexpr double kPanelHeight = 340.0;
// The wide right margin holds the legend. These margins leave a plot of 626 by 244.
constexpr double kLeft = 64.0, kRight = 170.0, kTop = 44.0, kBottom = 52.0;  // the plot's margins
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPlotHeight = kPanelHeight - kTop - kBottom;

// For a team without a usable colour in the report.
constexpr const char* kFallback[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b"};

// Makes text fit for both XML content and quoted attributes, which is why the two kinds of quotes
// are replaced too.
std::string Escape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            // XML 1.0 forbids U+FFFE and U+FFFF: they are dropped. Bytes that are not UTF-8 (names are
            // checked on load, but a report may come from anywhere) become U+FFFD.
            std::size_t n = u >= 0xF8 ? 0 : u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : u >= 0xC0 ? 2 : 0;
            // Strips the length bits from the lead byte, then each following byte adds six bits:
            // C3 A9 gives 3, then 3 * 64 + 41 = 0xE9.
            std::uint32_t cp = n == 4 ? u & 0x07u : n == 3 ? u & 0x0Fu : u & 0x1Fu;
            for (std::size_t k = 1; k < n; ++k) {
                const auto b = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
                // Setting n to 0 marks the sequence as broken and also ends the loop. A sequence
                // cut off by the end of the text lands here as well, since the absent byte reads
                // as 0.
                if ((b & 0xC0u) != 0x80u) n = 0;
                cp = cp << 6 | (b & 0x3Fu);
            }
            // The smallest code point that needs n bytes. Anything below it is an overlong form,
            // such as C0 AF for a slash, and is replaced.
            const std::uint32_t least = n == 4 ? 0x10000 : n == 3 ? 0x800 : 0x80;
            if (n == 0 || cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                out += "\xEF\xBF\xBD";
                // A broken sequence skips one byte, so the next byte is read afresh and valid text
                // after it survives. A complete sequence with a forbidden value is skipped whole
                // and leaves one replacement.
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

// Accepts just # and six hex digits. The colour goes into the markup without Escape, so a looser
// rule here would let other text into the attribute.
bool IsHexColour(const ojson& v) {
    if (!v.is_string()) return false;
    const std::string& s = v.get_ref<const std::string&>();
    return s.size() == 7 && s[0] == '#' &&
           std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// A step of 1, 2 or 5 times a power of ten that cuts `range` into about `parts`.
double NiceStep(double range, int parts) {
    // A range of 130 in 8 parts gives raw 16.25 and power 10; 10 is too small, so the step is 20.
    // The range must be above zero for the logarithm.
    const double raw = range / parts;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * power) return m * power;
    // Reached when raw lies between 5 and 10 times the power.
    return 10.0 * power;
}

// A tick label with as many decimals as the step needs: 0.5, 10, 200000.
std::string Number(double v, double step) {
    // Step 0.5 needs one decimal, step 20 none. The small subtraction keeps rounding dust in the
    // logarithm from adding a decimal.
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    // A value that is tiny beside the step prints as plain zero, not as a negative zero.
    return fmt::format("{:.{}f}", std::abs(v) < step * 1e-6 ? 0.0 : v, decimals);
}

// The points of one line, in plot coordinates. Past two samples a pixel column, each column keeps its
// lowest and highest in time order: the line's shape stays, the file stays small on the longest runs.
std::string LinePoints(const std::vector<std::pair<double, double>>& samples) {
    std::string out;
    auto add = [&out](const std::pair<double, double>& p) {
        fmt::format_to(std::back_inserter(out), "{}{:.1f},{:.1f}", out.empty() ? "" : " ", p.first, p.second);
    };
    // The plot is 626 pixels wide, so up to 1252 samples are written unthinned.
    if (samples.size() <= 2 * static_cast<std::size_t>(kPlotWidth)) {
        for (const auto& p : samples) add(p);
        return out;
    }
    // A column is a run of neighbouring samples with the same whole x, so the samples must come in
    // time order. Heights 30, 10, 50, 20 in one column leave 10 and then 50.
    for (std::size_t i = 0; i < samples.size();) {
        const double column = std::floor(samples[i].first);
        std::size_t lo = i, hi = i, j = i;
        for (; j < samples.size() && std::floor(samples[j].first) == column; ++j) {
            // SVG's y grows downwards, so the smaller y is the higher point on the chart.
            if (samples[j].second < samples[lo].second) lo = j;
            if (samples[j].second > samples[hi].second) hi = j;
        }
        add(samples[std::min(lo, hi)]);
        // A flat or single-sample column has one extreme, which is written once.
        if (lo != hi) add(samples[std::max(lo, hi)]);
        i = j;
    }
    return out;
}

std::string Panel(const ojson& level, double top) {
    const double start = level.value("start", 0.0);
    std::vector<double> xs;
    for (const ojson& s : level.value("seconds", ojson::array())) xs.push_back(s.get<double>() - start);
    const ojson& teams = level.contains("teams") ? level["teams"] : ojson::array();
    // Starting at 1 keeps the scales above zero for a level with no samples or no points, where
    // the step and the mapping would otherwise divide by zero.
    double xMax = 1.0, yMax = 1.0;
    for (double x : xs) xMax = std::max(xMax, x);
    for (const ojson& t : teams)
        for (const ojson& p : t.value("points", ojson::array()))
            if (p.is_number()) yMax = std::max(yMax, p.get<double>());
    const double xStep = NiceStep(xMax, 8), yStep = NiceStep(yMax, 5);
    // Rounds up to a whole number of steps so that the last tick falls on the frame: 130 with step
    // 20 becomes 140. The small subtraction keeps an exact multiple from gaining another step.
    xMax = std::ceil(xMax / xStep - 1e-9) * xStep;
    yMax = std::ceil(yMax / yStep - 1e-9) * yStep;
    // Both mappings capture the maxima by reference and so use the rounded values. Y is flipped: 0
    // lies at the bottom of the plot and yMax at its top.
    auto X = [&](double x) { return kLeft + kPlotWidth * x / xMax; };
    auto Y = [&](double y) { return top + kTop + kPlotHeight * (1.0 - y / yMax); };
    const double bottom = top + kTop + kPlotHeight;

    std::string out = fmt::format("<g class=\"level\">\n<text x=\"{}\" y=\"{}\" font-size=\"16\" font-weight=\"bold\">{}</text>\n",
                                  kLeft, top + 26, Escape(level.value("scene", std::string("level")) + ": points per team"));
    out += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"none\" stroke=\"#888\"/>\n", kLeft,
                       top + kTop, kPlotWidth, kPlotHeight);
    // The added step gathers rounding error, so the tolerance keeps the last tick from being lost.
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
    out += fmt::format("<text x=\"{0:.1f}\" y=\"{1:.1f}\" font-size=\"12\" text-anchor=\"middle\" "
                       "transform=\"rotate(-90 {0:.1f} {1:.1f})\">points</text>\n",
                       kLeft - 42, top + kTop + kPlotHeight / 2);
    if (xs.empty())
        out += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"13\" text-anchor=\"middle\">no points sampled</text>\n",
                           kLeft + kPlotWidth / 2, top + kTop + kPlotHeight / 2);

    std::size_t index = 0;
    for (const ojson& t : teams) {
        // The colour is read with [] only after the check has found it, as [] on a constant object
        // needs the key to exist. The fallback goes by the team's position and repeats after six
        // teams.
        const std::string colour = IsHexColour(t.value("colour", ojson())) ? t["colour"].get<std::string>()
                                                                           : kFallback[index % std::size(kFallback)];
        const std::string name = Escape(t.value("name", std::string("?")));
        std::vector<std::pair<double, double>> samples;
        const ojson& ps = t.value("points", ojson::array());
        // Points pair with times by index, and a surplus on either side is ignored. Skipped
        // entries leave no break in the polyline: the samples on both sides are joined directly.
        for (std::size_t i = 0; i < ps.size() && i < xs.size(); ++i)
            if (ps[i].is_number()) samples.emplace_back(X(xs[i]), Y(ps[i].get<double>()));  // null: the team was out
        const std::string points = LinePoints(samples);
        out += fmt::format("<polyline class=\"team\" data-team=\"{}\" fill=\"none\" stroke=\"{}\" stroke-width=\"2\" "
                           "points=\"{}\"/>\n",
                           name, colour, points);
        // Legend rows are 20 units apart, starting 10 below the top of the plot.
        const double ly = top + kTop + 10 + 20.0 * static_cast<double>(index);
        out += fmt::format("<line x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{2:.1f}\" y2=\"{1:.1f}\" stroke=\"{3}\" "
                           "stroke-width=\"3\"/><text x=\"{4:.1f}\" y=\"{5:.1f}\" font-size=\"12\">{6}</text>\n",
                           kLeft + kPlotWidth + 16, ly, kLeft + kPlotWidth + 40, colour, kLeft + kPlotWidth + 46, ly + 4,
                           name);
        ++index;
    }
    return out + "</g>\n";
}
}  // namespace

std::string ChartSvg(const ojson& report) {
    const ojson& levels = report.contains("levels") ? report["levels"] : ojson::array();
    // At least one panel high, so the message for an empty report has room.
    const double height = kPanelHeight * static_cast<double>(std::max<std::size_t>(levels.size(), 1));
    std::string out = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\" "
        "font-family=\"sans-serif\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n",
        kWidth, height);
    if (levels.empty())
        out += fmt::format("<text x=\"{}\" y=\"{}\" font-size=\"14\">no level with teams was played</text>\n", kLeft,
                           kTop);
    for (std::size_t i = 0; i < levels.size(); ++i) out += Panel(levels[i], kPanelHeight * static_cast<double>(i));
    return out + "</svg>\n";
}

// Replaces an existing file. Binary mode keeps the line ends as they are on each platform.
void WriteChart(const std::filesystem::path& file, const ojson& report) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out << ChartSvg(report);
    // Flushing before the test brings out write errors that would otherwise stay hidden in the
    // buffer until the stream closes.
    out.flush();
    if (!out)
        throw std::runtime_error(fmt::format("{}: cannot be written: {}", file.string(), std::strerror(errno)));
}

}  // namespace tf::app
