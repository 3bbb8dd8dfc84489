/*
 * Reads line-based scenario text into a Scenario and stops at the first error with a ScenarioError
 * that names a line. loadScenario() reads the file and hands its text to parseScenario(), which
 * runs a Parser once. The parser keeps all lines and one cursor: run() dispatches top-level words,
 * block methods go on reading with next() until "end", and text() takes here-document lines from
 * the same cursor. Variables are expanded while parsing, so they must be set above the place that
 * uses them. The caller gets a complete Scenario or an exception.
 */
#include "Scenario.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace devsim {
namespace {

// Newline is not in the set, because the callers pass text already split into lines.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

class Parser {
public:
    explicit Parser(const std::string& text) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            // Files with CRLF ends leave a '\r' here. next() would trim it anyway, but
            // here-document lines are kept as they are and would carry it into the body.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            m_lines.push_back(line);
        }
    }

    // Moves the result out, so a Parser is good for one run.
    Scenario run() {
        while (next()) {
            if (m_word == "realm") m_sc.realm = needRest();
            else if (m_word == "user") addUser();
            else if (m_word == "auth") m_sc.auth = authMode(needRest(), false);
            else if (m_word == "set") setVar();
            else if (m_word == "model" || m_word == "serial") m_sc.vars[m_word] = needRest();
            else if (m_word == "route") routeBlock(RouteKind::Plain);
            else if (m_word == "stream") routeBlock(RouteKind::Stream);
            else if (m_word == "mjpeg") routeBlock(RouteKind::Mjpeg);
            else if (m_word == "audio") routeBlock(RouteKind::Audio);
            else if (m_word == "rtsp") rtspBlock();
            else fail("unknown directive '" + m_word + "'");
        }
        return std::move(m_sc);
    }

private:
    // Moves to the next line that is not blank or a comment; splits it into word and rest.
    bool next() {
        while (m_pos < m_lines.size()) {
            // m_pos is the index of the next unread line, so after the increment it equals the
            // number, counted from 1, of the line just taken.
            m_lineNo = static_cast<int>(++m_pos);
            std::string t = trim(m_lines[m_pos - 1]);
            if (t.empty() || t[0] == '#') continue;
            size_t sp = t.find_first_of(" \t");
            m_word = t.substr(0, sp);
            m_rest = sp == std::string::npos ? std::string() : trim(t.substr(sp));
            return true;
        }
        return false;
    }

    // Being noreturn, it can end a function such as authMode() without a return value after it.
    [[noreturn]] void fail(const std::string& what) const {
        throw ScenarioError("line " + std::to_string(m_lineNo) + ": " + what);
    }

    // Returns a copy, so the value survives a later next(), which overwrites m_rest.
    std::string needRest() const {
        if (m_rest.empty()) fail("'" + m_word + "' needs a value");
        return m_rest;
    }

    // The whole text must be used up: "12" gives 12, "12ms" fails. The test for empty text is
    // needed because strtol() returns 0 for it and leaves end at the terminator, as after a good
    // number. A minus sign is accepted, so ranges are up to the caller.
    long number(const std::string& text) const {
        char* end = nullptr;
        long v = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0') fail("'" + text + "' is not a number");
        return v;
    }

    // 'inherit' is accepted for routes only; the device-wide and RTSP settings have nothing to
    // inherit from.
    AuthMode authMode(const std::string& s, bool allowInherit) const {
        if (s == "none") return AuthMode::None;
        if (s == "basic") return AuthMode::Basic;
        if (s == "digest") return AuthMode::Digest;
        if (s == "both") return AuthMode::Both;
        if (allowInherit && s == "inherit") return AuthMode::Inherit;
        fail("unknown authentication '" + s + "' (none, basic, digest, both)");
    }

    void addUser() {
        std::istringstream in(needRest());
        std::string name, password;
        in >> name >> password;
        // Only the name is required here; a user without a second word gets an empty password.
        if (name.empty()) fail("'user' needs a name and a password");
        m_sc.users.emplace_back(name, password);
    }

    void setVar() {
        std::string r = needRest();
        size_t sp = r.find_first_of(" \t");
        // The rest is already trimmed, so a blank inside it means that a value follows.
        if (sp == std::string::npos) fail("'set' needs a name and a value");
        m_sc.vars[r.substr(0, sp)] = trim(r.substr(sp));
    }

    // ${name} replaced by the variable; an unknown name is an error, so a typo shows at once.
    std::string expand(const std::string& s) const {
        // With x set to 1, "a${x}b" is found open at 1 and closed at 4: "a" is copied, the name is
        // the single character at 3, "1" is added, and the scan goes on at 5 with "b".
        std::string out;
        size_t i = 0;
        while (i < s.size()) {
            size_t open = s.find("${", i);
            if (open == std::string::npos) break;
            size_t close = s.find('}', open);
            // A "${" without a closing brace is no error; the rest of the text is copied as it
            // stands.
            if (close == std::string::npos) break;
            out.append(s, i, open - i);
            std::string name = s.substr(open + 2, close - open - 2);
            auto it = m_sc.vars.find(name);
            if (it == m_sc.vars.end()) fail("unknown variable '" + name + "'");
            // The value is appended without being scanned again, so a "${" inside a value stays
            // literal.
            out += it->second;
            i = close + 1;
        }
        out.append(s, i, std::string::npos);
        return out;
    }

    static std::string unescape(const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            // A backslash at the very end has nothing to escape and is kept.
            if (s[i] != '\\' || i + 1 == s.size()) {
                out += s[i];
                continue;
            }
            char c = s[++i];
            switch (c) {
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            // next() trims each line, so a blank at the end of a value can be given only as \s.
            case 's': out += ' '; break;
            // Other characters stand for themselves, which is how "\\" gives one backslash.
            default: out += c; break;
            }
        }
        return out;
    }

    // A text value: the rest of the line with escapes, or a here-document "<<TAG" whose lines,
    // each ending in "\n", run up to a line that is TAG alone.
    std::string text(const std::string& value) {
        // A bare "<<" has no tag and is taken as ordinary text.
        if (value.size() > 2 && value.compare(0, 2, "<<") == 0) {
            std::string tag = value.substr(2);
            std::string out;
            int start = m_lineNo;
            while (true) {
                if (m_pos >= m_lines.size()) {
                    // Puts the error on the line that opened the here-document instead of the last
                    // line of the file.
                    m_lineNo = start;
                    fail("here-document '" + tag + "' is not closed");
                }
                // Reads past next() on purpose of content: blank lines, lines that start with '#'
                // and indentation belong to the text. The closing tag itself may be indented.
                std::string l = m_lines[m_pos++];
                m_lineNo = static_cast<int>(m_pos);
                if (trim(l) == tag) break;
                out += l;
                out += '\n';
            }
            // Backslashes stay as written here; variables are still replaced.
            return expand(out);
        }
        // Escapes come first, so backslashes inside a variable's value are not interpreted.
        return expand(unescape(value));
    }

    // Returns the answer that status, type, body, header and delay lines change: the latest one,
    // or a default one made on the spot. After two 'answer' lines, a 'delay' therefore applies to
    // the second.
    Answer& current(Route& r) {
        if (r.answers.empty()) r.answers.emplace_back();
        return r.answers.back();
    }

    // Reads one block up to 'end'. The chain below pairs each word with the route kinds that allow
    // it, so a known word in the wrong kind of block is rejected like an unknown one. Ranges are
    // checked after the block, when all values are in.
    void routeBlock(RouteKind kind) {
        Route r;
        r.kind = kind;
        r.line = m_lineNo;
        std::string target = needRest();
        if (target[0] != '/') fail("a route path starts with '/'");
        size_t q = target.find('?');
        r.path = target.substr(0, q);
        if (q != std::string::npos) r.query = splitQuery(target.substr(q + 1));
        // Set before the block's lines are read, so that a 'boundary' line can still replace it.
        if (kind == RouteKind::Mjpeg) r.boundary = "devsimframe";
        if (kind == RouteKind::Audio) {
            r.partType = "audio/pcmu";
            // PCMU takes 8000 bytes a second, so 100 ms match the default part size of 800 bytes.
            r.intervalMs = 100;
        }
        bool closed = false;
        while (next()) {
            // A reference to m_word, so it holds only until the next call of next().
            const std::string& w = m_word;
            if (w == "end") {
                closed = true;
                break;
            }
            if (w == "method") r.method = needRest();
            else if (w == "auth") r.auth = authMode(needRest(), true);
            else if (kind == RouteKind::Plain && w == "answer") answerLine(r);
            else if (kind == RouteKind::Plain && w == "status") current(r).status = static_cast<int>(number(needRest()));
            else if (kind == RouteKind::Plain && w == "type") current(r).type = needRest();
            else if (kind == RouteKind::Plain && w == "body") current(r).body = text(m_rest);
            else if (kind == RouteKind::Plain && w == "header") header(current(r));
            else if (kind == RouteKind::Plain && w == "delay") current(r).delayMs = static_cast<int>(number(needRest()));
            else if (kind == RouteKind::Plain && w == "blackhole") r.blackhole = true;
            else if (kind == RouteKind::Plain && w == "then") then(r);
            else if (kind == RouteKind::Stream && w == "mode") streamMode(r);
            else if (kind != RouteKind::Plain && w == "boundary") r.boundary = needRest();
            else if (kind == RouteKind::Stream && w == "type") r.partType = needRest();
            else if (kind == RouteKind::Audio && w == "type") r.partType = needRest();
            else if (kind != RouteKind::Plain && w == "interval") r.intervalMs = static_cast<int>(number(needRest()));
            else if (kind == RouteKind::Stream && w == "part") r.parts.push_back(text(m_rest));
            else if (kind != RouteKind::Plain && w == "scheduled") r.scheduled = number(needRest());
            else if (kind != RouteKind::Plain && w == "close-after") r.closeAfter = number(needRest());
            else if (kind == RouteKind::Mjpeg && w == "size") size(r);
            else if (kind == RouteKind::Mjpeg && w == "fps") r.fps = static_cast<int>(number(needRest()));
            else if (kind == RouteKind::Audio && w == "part-bytes") r.partBytes = static_cast<int>(number(needRest()));
            else fail("'" + w + "' is not allowed in this block");
        }
        if (!closed) fail("block of line " + std::to_string(r.line) + " has no 'end'");
        // Every plain route ends up with at least one answer, so a block with no answer lines
        // replies with the defaults.
        if (kind == RouteKind::Plain && r.answers.empty()) r.answers.emplace_back();
        // Zero is allowed for stream and mjpeg blocks, but an audio block needs a positive
        // interval.
        if (r.intervalMs < 0 || (kind == RouteKind::Audio && r.intervalMs == 0))
            fail("bad interval in block of line " + std::to_string(r.line));
        if (kind == RouteKind::Mjpeg && (r.fps <= 0 || r.fps > 60)) fail("fps must be 1 to 60");
        if (kind == RouteKind::Audio && (r.partBytes <= 0 || r.partBytes > 65536)) fail("part-bytes must be 1 to 65536");
        m_sc.routes.push_back(std::move(r));
    }

    // Takes "STATUS [TYPE [BODY]]": "404 text/html gone" sets all three, and "404" alone keeps the
    // default type and an empty body. The body is what remains of the line, so it may contain
    // blanks or open a here-document.
    void answerLine(Route& r) {
        std::istringstream in(needRest());
        Answer a;
        std::string status;
        in >> status;
        a.status = static_cast<int>(number(status));
        std::string type;
        if (in >> type) a.type = type;
        std::string rest;
        std::getline(in, rest);
        rest = trim(rest);
        if (!rest.empty()) a.body = text(rest);
        r.answers.push_back(std::move(a));
    }

    void header(Answer& a) {
        std::string r = needRest();
        size_t colon = r.find(':');
        // A colon at position 0 would mean an empty header name. Later colons belong to the value,
        // since the split is at the first.
        if (colon == std::string::npos || colon == 0) fail("'header' needs 'Name: value'");
        a.headers.emplace_back(trim(r.substr(0, colon)), expand(trim(r.substr(colon + 1))));
    }

    void then(Route& r) {
        std::string v = needRest();
        if (v == "cycle") r.cycle = true;
        else if (v == "last") r.cycle = false;
        else fail("'then' is 'cycle' or 'last'");
    }

    void streamMode(Route& r) {
        std::string v = needRest();
        if (v == "chunked") r.chunked = true;
        else if (v == "multipart") r.chunked = false;
        else fail("'mode' is 'multipart' or 'chunked'");
    }

    void size(Route& r) {
        std::string v = needRest();
        size_t x = v.find('x');
        // "320x240" splits at 3 into 320 and 240. A missing side or a second 'x' is caught by
        // number().
        if (x == std::string::npos) fail("'size' is WIDTHxHEIGHT");
        r.width = static_cast<int>(number(v.substr(0, x)));
        r.height = static_cast<int>(number(v.substr(x + 1)));
        if (r.width < 16 || r.height < 16 || r.width > 1920 || r.height > 1080) fail("size out of range");
    }

    // Several rtsp blocks may follow each other: their mounts add up, and the last 'auth' applies
    // to all of them.
    void rtspBlock() {
        bool closed = false;
        while (next()) {
            if (m_word == "end") {
                closed = true;
                break;
            }
            if (m_word == "auth") {
                m_sc.rtspAuth = authMode(needRest(), false);
            } else if (m_word == "mount") {
                std::istringstream in(needRest());
                RtspMount m;
                m.line = m_lineNo;
                in >> m.path >> m.codec;
                if (m.path.empty() || m.path[0] != '/' || m.codec.empty()) fail("'mount' needs /path and a codec");
                // Checking the codec here ties the error to a scenario line; launchLine() has no
                // error path of its own.
                static const char* codecs[] = {"h264", "mjpeg", "mpeg4", "pcma", "pcmu", "g726", "aac"};
                bool known = false;
                for (const char* c : codecs) known = known || m.codec == c;
                if (!known) fail("unknown codec '" + m.codec + "'");
                m_sc.rtspMounts.push_back(m);
            } else {
                fail("'" + m_word + "' is not allowed in an rtsp block");
            }
        }
        if (!closed) fail("rtsp block has no 'end'");
    }

    std::vector<std::string> m_lines;
    size_t m_pos = 0;
    int m_lineNo = 0;
    std::string m_word;
    std::string m_rest;
    Scenario m_sc;
};

} // namespace

// Splits at '&', then each item at its first '='. "a=1&&b&c=x=y" gives a with 1, b with an empty
// value and c with "x=y"; the empty item is skipped. Duplicate names are all kept.
Params splitQuery(const std::string& query) {
    Params out;
    size_t i = 0;
    // i may equal the size after a trailing '&'; substr() then returns an empty item and the loop
    // ends.
    while (i <= query.size() && !query.empty()) {
        size_t amp = query.find('&', i);
        std::string item = query.substr(i, amp == std::string::npos ? std::string::npos : amp - i);
        if (!item.empty()) {
            size_t eq = item.find('=');
            if (eq == std::string::npos) out.emplace_back(item, std::string());
            else out.emplace_back(item.substr(0, eq), item.substr(eq + 1));
        }
        if (amp == std::string::npos) break;
        i = amp + 1;
    }
    return out;
}

Scenario parseScenario(const std::string& text) { return Parser(text).run(); }

Scenario loadScenario(const std::string& file) {
    // Binary mode leaves the line ends alone on every platform; the Parser constructor removes the
    // '\r'.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ScenarioError("cannot read " + file);
    std::ostringstream all;
    all << in.rdbuf();
    return parseScenario(all.str());
}

const char* authModeName(AuthMode mode) {
    // No default label, so compiler warnings can point at a mode added later without a name here.
    switch (mode) {
    case AuthMode::None: return "none";
    case AuthMode::Basic: return "basic";
    case AuthMode::Digest: return "digest";
    case AuthMode::Both: return "both";
    case AuthMode::Inherit: break;
    }
    return "inherit";
}

} // namespace devsim
