// Demo project builder: turns the readable page sources of demo/ into the TEQ pages of the demo
// project and copies the project's other files (the start page) next to them.
//
//     corvane-demo-builder <source folder> <output folder>
//
// Every "<name>.page" file becomes "<name>.teq"; every other file except "README.md" is copied as it
// is. A page source is a list of lines, one statement each; a '#' at the start of a line, or followed
// by a blank, starts a comment. The statements set
// the drawing state as a TEQ page does (it stays in force for the objects that follow) or place an
// object:
//
//     page W H                      page size            background #RRGGBB   page background
//     linecolor #RRGGBB             fillcolor #RRGGBB    fill on|off          frame on|off
//     style N (0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 8 none)   width N
//     font "Name" SIZE [bold] [italic] [underline] [strike]
//     rect X Y W H [round] [inset]  rectangle (rounded corners; fill inset by the line width)
//     line X1 Y1 X2 Y2 [marks=N]    line (end marks: 1 start, 2 end, 3 both)
//     oval X Y W H                  ellipse
//     arc X Y W H A B [marks=N]     elliptic arc from angle B to angle A (degrees; marks=4: pie outline)
//     polygon [rotate=DEG] X,Y X,Y ...     closed polygon, optionally turned about its centre
//     polyline [marks=N] X,Y X,Y ...       open polyline
//     text X Y W H "TEXT"           one line of text in the box, left and bottom aligned, line colour
//     rule CODE VALUE [when REF == TEXT]   a repaint rule for the next object (several may come before
//                                   it): VALUE is ppo:NAME (a process value), co:NAME (a container) or a
//                                   literal text; the rule holds while the reference REF (ppo:NAME or
//                                   co:NAME) equals TEXT, or always without "when". Codes used by the
//                                   demo: 2 hide, 39 fill colour, 53 move down, 54 wider, 55 taller.
//
// Colours may also be written "R,G,B". Errors name the file and line and end the program with 1, so
// that the build stops.
#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_painters.h"
#include "tests/support/teq_writer_records.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int32_t kEditorVersion = 105;

// One statement being compiled.
struct Statement {
    std::string file;
    int32_t line = 0;
    std::vector<std::string> words; // the keyword first; quoted texts without their quotes
    std::string error;               // set by the first failing conversion
};

bool fail(Statement& s, const std::string& why)
{
    if (s.error.empty())
        s.error = why;
    return false;
}

// Splits a line into words: blanks separate, double quotes enclose a text ("" inside is a quote).
bool splitWords(Statement& s, const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
            continue;
        }
        // A comment starts the line, or is a '#' standing alone; "#RRGGBB" is a colour.
        if (c == '#' && (s.words.empty() || i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\t'))
            break;
        std::string word;
        if (c == '"') {
            i++;
            bool closed = false;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        word += '"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    i++;
                    break;
                }
                word += text[i++];
            }
            if (!closed)
                return fail(s, "text without its closing quote");
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
                word += text[i++];
        }
        s.words.push_back(word);
    }
    return true;
}

bool toInt(Statement& s, std::string_view text, int32_t* value)
{
    int32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size())
        return fail(s, "not a whole number: \"" + std::string(text) + "\"");
    *value = v;
    return true;
}

bool toColour(Statement& s, std::string_view text, TW_Rgb* colour)
{
    int32_t part[3] = {0, 0, 0};
    if (text.size() == 7 && text[0] == '#') {
        for (int k = 0; k < 3; k++) {
            auto [end, ec] = std::from_chars(text.data() + 1 + 2 * k, text.data() + 3 + 2 * k, part[k], 16);
            if (ec != std::errc() || end != text.data() + 3 + 2 * k)
                return fail(s, "not a colour: \"" + std::string(text) + "\"");
        }
    } else {
        size_t start = 0;
        for (int k = 0; k < 3; k++) {
            size_t comma = k < 2 ? text.find(',', start) : text.size();
            if (comma == std::string_view::npos || !toInt(s, text.substr(start, comma - start), &part[k]) ||
                part[k] < 0 || part[k] > 255)
                return fail(s, "not a colour (#RRGGBB or R,G,B): \"" + std::string(text) + "\"");
            start = comma + 1;
        }
    }
    *colour = TW_Rgb{static_cast<uint8_t>(part[0]), static_cast<uint8_t>(part[1]), static_cast<uint8_t>(part[2])};
    return true;
}

bool toPoint(Statement& s, std::string_view text, TW_Point* point)
{
    size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return fail(s, "not a point X,Y: \"" + std::string(text) + "\"");
    return toInt(s, text.substr(0, comma), &point->x) && toInt(s, text.substr(comma + 1), &point->y);
}

// The positional words after the keyword and the options (word=value, or a bare flag word).
struct Arguments {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
};

Arguments arguments(const Statement& s, size_t positionalCount)
{
    Arguments a;
    for (size_t i = 1; i < s.words.size(); i++) {
        const std::string& w = s.words[i];
        size_t eq = w.find('=');
        if (a.positional.size() < positionalCount && eq == std::string::npos)
            a.positional.push_back(w);
        else if (eq != std::string::npos)
            a.options.emplace_back(w.substr(0, eq), w.substr(eq + 1));
        else
            a.options.emplace_back(w, std::string());
    }
    return a;
}

bool needCount(Statement& s, const Arguments& a, size_t count)
{
    if (a.positional.size() != count)
        return fail(s, "\"" + s.words[0] + "\" takes " + std::to_string(count) + " values");
    return true;
}

bool ints(Statement& s, const Arguments& a, int32_t* out, size_t count)
{
    if (!needCount(s, a, count))
        return false;
    for (size_t i = 0; i < count; i++)
        if (!toInt(s, a.positional[i], &out[i]))
            return false;
    return true;
}

// Repaint rules given by "rule" statements, for the next object.
std::vector<TW_Repaint> s_pendingRules;

// A value reference word: "ppo:NAME", "co:NAME" or a literal text.
TW_Param valueParam(const std::string& word)
{
    if (word.rfind("ppo:", 0) == 0)
        return TW_makeTextParam(0, TW_KIND_PPO, word.substr(4));
    if (word.rfind("co:", 0) == 0)
        return TW_makeTextParam(0, TW_KIND_CO, word.substr(3));
    return TW_makeTextParam(0, TW_KIND_STRING, word);
}

TW_Operand operandOf(const std::string& word)
{
    if (word.rfind("ppo:", 0) == 0)
        return TW_makeOperand(TW_KIND_PPO, word.substr(4));
    if (word.rfind("co:", 0) == 0)
        return TW_makeOperand(TW_KIND_CO, word.substr(3));
    return TW_makeOperand(TW_KIND_STRING, word);
}

// Moves the pending rules into an object's record.
void takePendingRules(TW_PainterRecord* record)
{
    for (const TW_Repaint& r : s_pendingRules)
        record->repaints.push_back(r);
    s_pendingRules.clear();
}

// A repaint rule whose value is the literal text and whose condition always holds.
TW_Repaint literalRule(int32_t code, const std::string& text)
{
    return TW_makeRepaint(code, TW_makeTextParam(0, TW_KIND_STRING, text));
}

// Options that become repaint rules: marks=N (47), rotate=DEG (56), round (45), inset (89).
bool optionRules(Statement& s, const Arguments& a, TW_PainterRecord* record)
{
    for (const auto& [key, value] : a.options) {
        int32_t n = 0;
        if (key == "marks" && toInt(s, value, &n))
            record->repaints.push_back(literalRule(47, value));
        else if (key == "rotate" && toInt(s, value, &n))
            record->repaints.push_back(literalRule(56, value));
        else if (key == "round" && value.empty())
            record->repaints.push_back(literalRule(45, "1"));
        else if (key == "inset" && value.empty())
            record->repaints.push_back(literalRule(89, "1"));
        else
            return fail(s, "unknown option \"" + key + "\"");
    }
    return s.error.empty();
}

bool onOff(Statement& s, const Arguments& a, bool* on)
{
    if (!needCount(s, a, 1))
        return false;
    if (a.positional[0] != "on" && a.positional[0] != "off")
        return fail(s, "\"" + s.words[0] + "\" takes on or off");
    *on = a.positional[0] == "on";
    return true;
}

// ---- Statements ----

using StatementFn = bool (*)(Statement& s, TW_Buffer& page);

bool stPage(Statement& s, TW_Buffer& page)
{
    int32_t v[2];
    return ints(s, arguments(s, 2), v, 2) && TW_pageSize(page, v[0], v[1]) == 1;
}

bool colourStatement(Statement& s, TW_Buffer& page, int32_t (*writer)(TW_Buffer&, TW_Rgb))
{
    Arguments a = arguments(s, 1);
    TW_Rgb c;
    return needCount(s, a, 1) && toColour(s, a.positional[0], &c) && writer(page, c) == 1;
}

bool stBackground(Statement& s, TW_Buffer& page)
{
    return colourStatement(s, page, TW_backgroundColor);
}

bool stLineColor(Statement& s, TW_Buffer& page)
{
    return colourStatement(s, page, TW_lineColor);
}

bool stFillColor(Statement& s, TW_Buffer& page)
{
    return colourStatement(s, page, TW_fillColor);
}

bool stFill(Statement& s, TW_Buffer& page)
{
    bool on = false;
    return onOff(s, arguments(s, 1), &on) && (on ? TW_fillOn(page) : TW_fillOff(page)) == 1;
}

bool stFrame(Statement& s, TW_Buffer& page)
{
    bool on = false;
    return onOff(s, arguments(s, 1), &on) && (on ? TW_frameOn(page) : TW_frameOff(page)) == 1;
}

bool byteStatement(Statement& s, TW_Buffer& page, int32_t (*writer)(TW_Buffer&, int32_t))
{
    int32_t v = 0;
    if (!ints(s, arguments(s, 1), &v, 1))
        return false;
    if (v < 0 || v > 255)
        return fail(s, "\"" + s.words[0] + "\" takes 0 to 255");
    return writer(page, v) == 1;
}

bool stStyle(Statement& s, TW_Buffer& page)
{
    return byteStatement(s, page, TW_lineStyle);
}

bool stWidth(Statement& s, TW_Buffer& page)
{
    return byteStatement(s, page, TW_lineWidth);
}

bool stFont(Statement& s, TW_Buffer& page)
{
    Arguments a = arguments(s, 2);
    int32_t size = 0;
    if (!needCount(s, a, 2) || !toInt(s, a.positional[1], &size))
        return false;
    int32_t style = 0;
    for (const auto& [key, value] : a.options) {
        if (!value.empty())
            return fail(s, "unknown font option \"" + key + "=" + value + "\"");
        if (key == "bold")
            style |= 1;
        else if (key == "italic")
            style |= 2;
        else if (key == "underline")
            style |= 4;
        else if (key == "strike")
            style |= 8;
        else
            return fail(s, "unknown font style \"" + key + "\"");
    }
    return TW_font32(page, TW_makeFont(a.positional[0], style, size)) == 1;
}

bool stRect(Statement& s, TW_Buffer& page)
{
    Arguments a = arguments(s, 4);
    int32_t v[4];
    TW_PainterRecord record;
    if (!ints(s, a, v, 4) || !optionRules(s, a, &record))
        return false;
    takePendingRules(&record);
    return TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, v[0], v[1], v[2], v[3]), record) == 1;
}

bool stLine(Statement& s, TW_Buffer& page)
{
    Arguments a = arguments(s, 4);
    int32_t v[4];
    TW_PainterRecord record;
    if (!ints(s, a, v, 4) || !optionRules(s, a, &record))
        return false;
    takePendingRules(&record);
    return TW_lineFromTo(page, {v[0], v[1]}, {v[2], v[3]}, record) == 1;
}

bool stOval(Statement& s, TW_Buffer& page)
{
    Arguments a = arguments(s, 4);
    int32_t v[4];
    TW_PainterRecord record;
    if (!ints(s, a, v, 4) || !optionRules(s, a, &record))
        return false;
    takePendingRules(&record);
    return TW_oval(page, TW_makePainterHeader(TW_CLASS_XOVAL, v[0], v[1], v[2], v[3]), record) == 1;
}

bool stArc(Statement& s, TW_Buffer& page)
{
    Arguments a = arguments(s, 6);
    int32_t v[6];
    TW_PainterRecord record;
    if (!ints(s, a, v, 6))
        return false;
    record.repaints.push_back(literalRule(34, a.positional[4]));
    record.repaints.push_back(literalRule(35, a.positional[5]));
    if (!optionRules(s, a, &record))
        return false;
    takePendingRules(&record);
    return TW_oval(page, TW_makePainterHeader(TW_CLASS_XOVAL, v[0], v[1], v[2], v[3]), record) == 1;
}

bool pointStatement(Statement& s, TW_Buffer& page, bool closed)
{
    Arguments a = arguments(s, 0);
    TW_PainterRecord record;
    std::vector<TW_Point> points;
    Arguments rules;
    for (const auto& [key, value] : a.options) {
        TW_Point p;
        if (value.empty() && key.find(',') != std::string::npos) {
            if (!toPoint(s, key, &p))
                return false;
            points.push_back(p);
        } else {
            rules.options.emplace_back(key, value);
        }
    }
    if (points.size() < 2)
        return fail(s, "\"" + s.words[0] + "\" takes at least two points X,Y");
    if (!optionRules(s, rules, &record))
        return false;
    takePendingRules(&record);
    return TW_polygon(page, closed, points, record) == 1;
}

bool stPolygon(Statement& s, TW_Buffer& page)
{
    return pointStatement(s, page, true);
}

bool stPolyline(Statement& s, TW_Buffer& page)
{
    return pointStatement(s, page, false);
}

bool stText(Statement& s, TW_Buffer& page)
{
    Arguments a = arguments(s, 5);
    int32_t v[4];
    if (!needCount(s, a, 5) || !a.options.empty())
        return fail(s, "\"text\" takes X Y W H \"TEXT\"");
    for (int k = 0; k < 4; k++)
        if (!toInt(s, a.positional[k], &v[k]))
            return false;
    return TW_defaultText(page, v[0], v[1], v[2], v[3], a.positional[4]) == 1;
}

bool stRule(Statement& s, TW_Buffer&)
{
    const std::vector<std::string>& w = s.words;
    int32_t code = 0;
    if ((w.size() != 3 && w.size() != 7) || !toInt(s, w[1], &code) || code < 0 || code > 255)
        return fail(s, "\"rule\" takes CODE VALUE [when REF == TEXT]");
    TW_Repaint rule = TW_makeRepaint(code, valueParam(w[2]));
    if (w.size() == 7) {
        if (w[3] != "when" || w[5] != "==" || (w[4].rfind("ppo:", 0) != 0 && w[4].rfind("co:", 0) != 0))
            return fail(s, "\"rule\" conditions read: when ppo:NAME == TEXT");
        rule.comparison = TW_makeComparison(1, operandOf(w[4]), operandOf(w[6]));
    }
    s_pendingRules.push_back(rule);
    return true;
}

struct StatementRow {
    const char* keyword;
    StatementFn compile;
};

const StatementRow kStatements[] = {
    {"page", stPage},         {"background", stBackground}, {"linecolor", stLineColor},
    {"fillcolor", stFillColor}, {"fill", stFill},            {"frame", stFrame},
    {"style", stStyle},       {"width", stWidth},           {"font", stFont},
    {"rect", stRect},         {"line", stLine},             {"oval", stOval},
    {"arc", stArc},           {"polygon", stPolygon},       {"polyline", stPolyline},
    {"text", stText},         {"rule", stRule},
};

// Compiles one page source into a page; false (with the message printed) on the first error.
bool compilePage(const fs::path& source, TW_Buffer& page)
{
    std::ifstream in(source);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", source.string().c_str());
        return false;
    }
    std::string text;
    int32_t lineNumber = 0;
    s_pendingRules.clear();
    while (std::getline(in, text)) {
        lineNumber++;
        Statement s;
        s.file = source.string();
        s.line = lineNumber;
        bool ok = splitWords(s, text);
        if (ok && !s.words.empty()) {
            const StatementRow* row = nullptr;
            for (const StatementRow& r : kStatements)
                if (s.words[0] == r.keyword)
                    row = &r;
            if (!row)
                ok = fail(s, "unknown statement \"" + s.words[0] + "\"");
            else
                ok = row->compile(s, page);
        }
        if (!ok || !TW_ok(page)) {
            std::fprintf(stderr, "%s:%d: %s\n", s.file.c_str(), s.line,
                         (s.error.empty() ? page.fault : s.error).c_str());
            return false;
        }
    }
    if (!s_pendingRules.empty()) {
        std::fprintf(stderr, "%s: \"rule\" statements at the end without an object\n", source.string().c_str());
        return false;
    }
    TW_end(page);
    return TW_ok(page);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: corvane-demo-builder <source folder> <output folder>\n");
        return 2;
    }
    const fs::path sourceDir(argv[1]);
    const fs::path outputDir(argv[2]);
    std::error_code ec;
    fs::create_directories(outputDir, ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", outputDir.string().c_str(), ec.message().c_str());
        return 1;
    }
    std::vector<fs::path> sources;
    for (const fs::directory_entry& e : fs::directory_iterator(sourceDir, ec))
        if (e.is_regular_file())
            sources.push_back(e.path());
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", sourceDir.string().c_str(), ec.message().c_str());
        return 1;
    }
    // The start page is written last, so that its time stamp tells the build that the project is
    // complete.
    fs::path startPage;
    int32_t pages = 0;
    for (const fs::path& source : sources) {
        const std::string name = source.filename().string();
        if (name == "README.md")
            continue;
        if (name == "start.html") {
            startPage = source;
            continue;
        }
        if (source.extension() == ".page") {
            TW_Buffer page = TW_newPage(kEditorVersion);
            fs::path target = outputDir / source.stem();
            target += ".teq";
            if (!compilePage(source, page))
                return 1;
            if (TW_save(page, target.string()) != 1) {
                std::fprintf(stderr, "%s: cannot be written\n", target.string().c_str());
                return 1;
            }
            pages++;
            continue;
        }
        fs::copy_file(source, outputDir / source.filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "%s: %s\n", source.string().c_str(), ec.message().c_str());
            return 1;
        }
    }
    if (startPage.empty()) {
        std::fprintf(stderr, "%s: no start.html\n", sourceDir.string().c_str());
        return 1;
    }
    fs::copy_file(startPage, outputDir / "start.html", fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", startPage.string().c_str(), ec.message().c_str());
        return 1;
    }
    std::printf("demo project: %d pages in %s\n", pages, outputDir.string().c_str());
    return 0;
}
