#include "framework/json/codec.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace framework::json {

namespace detail {

namespace {

// Offsets and token indexes are kept in 32 bits. Unescaping never makes text longer, so an input
// under this bound keeps both the input and the text buffer within range.
constexpr std::size_t max_input = std::numeric_limits<std::uint32_t>::max() / 2;

// Fills the tape as the parser reports events. Strings and numbers may come
// in parts; each is appended to the text buffer and closed by its final event.
struct TapeHandler {
    // The parser requires these four limits. The largest size_t switches them off, since
    // parse_tape already bounds the whole input.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    Tape* tape;
    // Indexes of unclosed *Begin tokens; the parser refuses deeper nesting
    // before it reports the opening.
    std::array<std::uint32_t, max_depth + 1> open;
    std::size_t depth = 0;
    std::uint32_t part_start = 0;
    bool in_part = false;

    // Marks where a text starts in the buffer, on its first part only; later parts must not move
    // the mark.
    void begin_part() {
        if (!in_part) {
            part_start = static_cast<std::uint32_t>(tape->text.size());
            in_part = true;
        }
    }
    // A text that came whole and unescaped is still in the input: point at
    // it there instead of copying.
    Token text_token(Tok kind, boost::json::string_view s) {
        const char* base = tape->input.data();
        // With parts pending, the start of the text is already in the buffer, so the last part has
        // to join it there even if it lies in the input itself.
        if (!in_part && s.data() >= base && s.data() + s.size() <= base + tape->input.size())
            return Token{kind, false, true, static_cast<std::uint32_t>(s.data() - base),
                         static_cast<std::uint32_t>(s.size())};
        begin_part();
        tape->text.append(s.data(), s.size());
        // Without this reset the next text would be taken for a continuation and start at the old
        // mark.
        in_part = false;
        return Token{kind, false, false, part_start, static_cast<std::uint32_t>(tape->text.size() - part_start)};
    }
    // Records the position of the opening token so that end() can fill in its partner. Returning
    // false with ec set makes the parser stop.
    bool begin(Tok kind, boost::json::error_code& ec) {
        if (depth == open.size()) {
            ec = boost::json::error::too_deep;
            return false;
        }
        open[depth++] = static_cast<std::uint32_t>(tape->tokens.size());
        tape->tokens.push_back(Token{kind});
        return true;
    }
    // Writes the index of the closing token into the length of the opening one, so a reader can
    // find the end without scanning. For [1,2] the tokens are 0 begin, 1 and 2 numbers, 3 end, and
    // token 0 gets length 3.
    void end(Tok kind) {
        const auto index = static_cast<std::uint32_t>(tape->tokens.size());
        tape->tokens[open[--depth]].length = index;
        tape->tokens.push_back(Token{kind});
    }
    // `fits_integer`: the parser read it as a 64-bit integer, so it has no
    // fraction or exponent; a double may still be a long run of digits.
    void number(boost::json::string_view s, bool fits_integer) {
        Token t = text_token(Tok::Number, s);
        t.integral = true;
        if (!fits_integer) {
            // A whole number too large for 64 bits also arrives as a double. Twenty-five plain
            // digits stay integral, while 1e3 and 2.0 do not, although their values are whole.
            for (char c : tape->view(t))
                if (c == '.' || c == 'e' || c == 'E') {
                    t.integral = false;
                    break;
                }
        }
        tape->tokens.push_back(t);
    }

    bool on_document_begin(boost::json::error_code&) { return true; }
    bool on_document_end(boost::json::error_code&) { return true; }
    bool on_array_begin(boost::json::error_code& ec) { return begin(Tok::ArrayBegin, ec); }
    bool on_array_end(std::size_t, boost::json::error_code&) {
        end(Tok::ArrayEnd);
        return true;
    }
    bool on_object_begin(boost::json::error_code& ec) { return begin(Tok::ObjectBegin, ec); }
    bool on_object_end(std::size_t, boost::json::error_code&) {
        end(Tok::ObjectEnd);
        return true;
    }
    bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        begin_part();
        tape->text.append(s.data(), s.size());
        return true;
    }
    bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        tape->tokens.push_back(text_token(Tok::String, s));
        return true;
    }
    // Keys share the part buffer with strings and numbers. That works because the parser finishes
    // one text before it starts the next.
    bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        begin_part();
        tape->text.append(s.data(), s.size());
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        tape->tokens.push_back(text_token(Tok::Key, s));
        return true;
    }
    bool on_number_part(boost::json::string_view s, boost::json::error_code&) {
        begin_part();
        tape->text.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t, boost::json::string_view s, boost::json::error_code&) {
        number(s, true);
        return true;
    }
    bool on_uint64(std::uint64_t, boost::json::string_view s, boost::json::error_code&) {
        number(s, true);
        return true;
    }
    bool on_double(double, boost::json::string_view s, boost::json::error_code&) {
        number(s, false);
        return true;
    }
    bool on_bool(bool b, boost::json::error_code&) {
        tape->tokens.push_back(Token{b ? Tok::True : Tok::False});
        return true;
    }
    bool on_null(boost::json::error_code&) {
        tape->tokens.push_back(Token{Tok::Null});
        return true;
    }
    // Comments are refused under the default parse options; these two exist because the parser's
    // handler interface asks for them.
    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }
};

// Gives the parser the same depth limit that sizes the handler's list of open tokens, so the two
// must change together.
boost::json::parse_options parser_options() {
    boost::json::parse_options o;
    o.max_depth = max_depth;
    return o;
}

bool blank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

// Appends one value and, by recursion, all it holds, in the token layout TapeHandler produces. The
// depth check bounds that recursion for values that never went through the parser.
void emit(const Value& v, Tape& tape, std::size_t depth) {
    if (depth > max_depth) throw ReadError("value nested deeper than " + std::to_string(max_depth) + " levels");
    auto text = [&](Tok kind, std::string_view s, bool integral = false) {
        // The offset must be taken before the append. The third token field stays false because
        // this text lies in the tape's buffer, not in an input.
        const auto offset = static_cast<std::uint32_t>(tape.text.size());
        tape.text.append(s);
        tape.tokens.push_back(Token{kind, integral, false, offset, static_cast<std::uint32_t>(s.size())});
    };
    switch (v.kind()) {
        case Value::Kind::Null: tape.tokens.push_back(Token{Tok::Null}); break;
        case Value::Kind::Bool: tape.tokens.push_back(Token{v.as_bool() ? Tok::True : Tok::False}); break;
        case Value::Kind::Int32:
        case Value::Kind::Int64:
        case Value::Kind::BigInt: text(Tok::Number, v.to_json(), true); break;
        case Value::Kind::Double: {
            const double d = v.as_double();
            if (!std::isfinite(d)) {
                // JSON has no number for NaN or the infinities, so they become text tokens,
                // matching what append_double writes.
                text(Tok::String, java_double_text(d));
            } else {
                // Keep the double a double, even when whole.
                std::string s = java_double_text(d);
                text(Tok::Number, s, false);
            }
            break;
        }
        case Value::Kind::String: text(Tok::String, v.as_string()); break;
        case Value::Kind::Array: {
            // Kept as an index, not a reference: the nested calls append tokens and may move the
            // vector's storage.
            const auto begin = tape.tokens.size();
            tape.tokens.push_back(Token{Tok::ArrayBegin});
            for (const auto& item : v.as_array()) emit(item, tape, depth + 1);
            tape.tokens[begin].length = static_cast<std::uint32_t>(tape.tokens.size());
            tape.tokens.push_back(Token{Tok::ArrayEnd});
            break;
        }
        case Value::Kind::Object: {
            const auto begin = tape.tokens.size();
            tape.tokens.push_back(Token{Tok::ObjectBegin});
            for (const auto& [key, item] : v.as_object()) {
                text(Tok::Key, key);
                emit(item, tape, depth + 1);
            }
            tape.tokens[begin].length = static_cast<std::uint32_t>(tape.tokens.size());
            tape.tokens.push_back(Token{Tok::ObjectEnd});
            break;
        }
    }
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    using namespace std::chrono;
    return sys_days(year(static_cast<int>(y)) / month(m) / day(d)).time_since_epoch().count();
}

// Reads exactly count digits, or returns -1 if the text is too short or holds another character.
// As no valid result is negative, callers test for failure with a simple comparison.
int digits_at(std::string_view s, std::size_t pos, std::size_t count) {
    if (pos + count > s.size()) return -1;
    int v = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// "2024-05-01T10:20:30[.fraction](Z|+hh:mm|-hh:mm)".
bool parse_iso(std::string_view s, std::int64_t& millis) {
    // A missing digit or a text that ends early yields -1 and fails the range checks below. Second
    // 60 is let through for leap seconds and counts as the first second of the next minute.
    const int y = digits_at(s, 0, 4), mo = digits_at(s, 5, 2), d = digits_at(s, 8, 2);
    const int h = digits_at(s, 11, 2), mi = digits_at(s, 14, 2), se = digits_at(s, 17, 2);
    if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 60)
        return false;
    // Reading these positions needs no length check: the seconds were read from positions 17 and
    // 18, so the text has at least 19 characters.
    if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':') return false;
    using namespace std::chrono;
    // The ranges above allow day 31 in each month; this rejects dates such as 2023-02-29.
    if (!year_month_day(year(y) / month(static_cast<unsigned>(mo)) / day(static_cast<unsigned>(d))).ok()) return false;
    std::size_t i = 19;
    int ms = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        int scale = 100;
        const std::size_t start = i;
        // Scale runs 100, 10, 1 and then 0, so digits after the third are read but add nothing: .5
        // gives 500 ms and .1239 gives 123.
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            ms += (s[i] - '0') * scale;
            scale /= 10;
        }
        if (i == start) return false;
    }
    int offset_minutes = 0;
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
        ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        const int oh = digits_at(s, i + 1, 2), om = digits_at(s, i + 4, 2);
        // The minutes were read from i + 4 onwards, so s[i + 3] exists once om is not negative;
        // the order of the tests matters.
        if (oh < 0 || om < 0 || s[i + 3] != ':') return false;
        offset_minutes = (oh * 60 + om) * (s[i] == '-' ? -1 : 1);
        i += 6;
    } else {
        return false;
    }
    // Anything after the zone makes the whole text invalid.
    if (i != s.size()) return false;
    // The offset is subtracted to get UTC: 10:20:30+02:00 is 37230 seconds into the day, less
    // 7200, which leaves 30030, or 08:20:30.
    const std::int64_t seconds = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                                 h * 3600 + mi * 60 + se - offset_minutes * 60;
    millis = seconds * 1000 + ms;
    return true;
}

}  // namespace

void parse_tape(std::string_view json, Tape& tape) {
    // An empty or blank text is a ReadError, not a SyntaxError, so callers can tell a missing
    // document from a malformed one.
    if (blank(json)) throw ReadError("no content to read");
    if (json.size() > max_input) throw SyntaxError("JSON text too large");
    tape.tokens.clear();
    tape.text.clear();
    // Set before parsing starts, since text_token compares each text with this range. Only the
    // view is stored, not the characters.
    tape.input = json;
    // A guess of one token per eight bytes, to save regrowth: 800 bytes reserve 104 tokens. A
    // denser document still grows the vector.
    tape.tokens.reserve(json.size() / 8 + 4);
    boost::json::basic_parser<TapeHandler> parser(parser_options());
    parser.handler().tape = &tape;
    boost::json::error_code ec;
    // The false says that no more input follows, so a document cut short is an error here and not
    // a pause.
    const std::size_t used = parser.write_some(false, json.data(), json.size(), ec);
    if (ec) {
        if (ec == boost::json::error::too_deep)
            throw SyntaxError("JSON nested deeper than " + std::to_string(max_depth) + " levels");
        throw SyntaxError("malformed JSON at offset " + std::to_string(used) + ": " + ec.message());
    }
    // The parser stops after one complete document without complaint. For {}x it uses 2 of 3
    // bytes, and this check turns the rest into an error.
    if (used != json.size()) throw SyntaxError("malformed JSON at offset " + std::to_string(used) + ": extra data");
}

namespace {
thread_local Tape thread_tape;
thread_local bool thread_tape_busy = false;
}  // namespace

ScratchTape::ScratchTape() : tape_(thread_tape_busy ? &nested_.emplace() : &thread_tape) { thread_tape_busy = true; }

ScratchTape::~ScratchTape() {
    if (nested_) return;
    thread_tape_busy = false;
    // Do not keep the memory of one huge document for the thread's life.
    if (tape_->tokens.capacity() > (1u << 16)) std::vector<Token>().swap(tape_->tokens);
    if (tape_->text.capacity() > (1u << 20)) std::string().swap(tape_->text);
    tape_->input = {};
}

namespace {
thread_local std::string thread_text;
thread_local bool thread_text_busy = false;
}  // namespace

ScratchText::ScratchText() : text_(thread_text_busy ? &nested_.emplace() : &thread_text) {
    thread_text_busy = true;
    text_->clear();
}

ScratchText::~ScratchText() {
    if (nested_) return;
    thread_text_busy = false;
    // Do not keep the memory of one huge body for the thread's life.
    if (text_->capacity() > (1u << 20)) std::string().swap(*text_);
}

void tape_from_value(const Value& value, Tape& tape) {
    tape.tokens.clear();
    tape.text.clear();
    // All text of this tape is in its own buffer, so a view left from an earlier parse must not
    // stay behind.
    tape.input = {};
    emit(value, tape, 0);
}

const char* token_name(Tok kind) noexcept {
    switch (kind) {
        case Tok::Null: return "null";
        case Tok::True:
        case Tok::False: return "a boolean";
        case Tok::Number: return "a number";
        case Tok::String: return "text";
        case Tok::Key: return "a member name";
        case Tok::ObjectBegin:
        case Tok::ObjectEnd: return "an object";
        case Tok::ArrayBegin:
        case Tok::ArrayEnd: return "an array";
    }
    // Reached only if kind holds a number that is no enumerator.
    return "a value";
}

void fail_kind(const char* expected, Tok found) {
    throw ReadError(std::string("expected ") + expected + ", found " + token_name(found));
}

void fail(std::string reason) { throw ReadError(std::move(reason)); }

// Puts a member name before the path of what lies inside it. A dot goes between names but not
// before an index: order and id give order.id, items and [2].id give items[2].id.
std::string join_path(std::string_view head, const std::string& rest) {
    std::string out(head);
    if (!rest.empty()) {
        if (rest[0] != '[') out.push_back('.');
        out.append(rest);
    }
    return out;
}

// The same for an array position: 2 and id give [2].id, and an empty rest gives just [2].
std::string index_path(std::size_t index, const std::string& rest) {
    std::string out(1, '[');
    out.append(std::to_string(index));
    out.push_back(']');
    if (!rest.empty()) {
        if (rest[0] != '[') out.push_back('.');
        out.append(rest);
    }
    return out;
}

// Builds the value that starts at pos and leaves pos on the first token after it. The loops below
// rely on this to step from one item to the next.
Value read_value(const Tape& tape, std::size_t& pos) {
    const Token& t = tape.tokens[pos];
    switch (t.kind) {
        case Tok::Null: ++pos; return Value();
        case Tok::True: ++pos; return Value(true);
        case Tok::False: ++pos; return Value(false);
        case Tok::Number: ++pos; return Value::from_number_text(tape.view(t));
        case Tok::String: ++pos; return Value(std::string(tape.view(t)));
        case Tok::ArrayBegin: {
            // The opening token's length is the index of its closing token, so the loop ends there
            // and end + 1 is the next sibling.
            const std::size_t end = t.length;
            ++pos;
            Array a;
            while (pos < end) a.push_back(read_value(tape, pos));
            pos = end + 1;
            return Value(std::move(a));
        }
        case Tok::ObjectBegin: {
            const std::size_t end = t.length;
            ++pos;
            Object o;
            while (pos < end) {
                std::string key(tape.view(tape.tokens[pos]));
                ++pos;
                // When a name occurs twice in an object, the last value wins.
                o.insert_or_assign(std::move(key), read_value(tape, pos));
            }
            pos = end + 1;
            return Value(std::move(o));
        }
        // A closing token or a key where a value should start ends up here.
        default: fail_kind("a value", t.kind);
    }
}

void read_decimal(std::string_view text, Decimal& out) {
    if (!Decimal::try_parse(text, out)) fail("\"" + std::string(quoted_part(text)) + "\" is not a decimal number");
}

std::chrono::system_clock::time_point read_time(const Tape& tape, const Token& t) {
    using namespace std::chrono;
    std::int64_t millis = 0;
    if (t.kind == Tok::Number) {
        read_integer(tape, t, millis);
    } else if (t.kind == Tok::String) {
        if (!parse_iso(tape.view(t), millis))
            fail("\"" + std::string(quoted_part(tape.view(t))) + "\" is not an ISO-8601 date and time");
    } else {
        fail_kind("a date and time", t.kind);
    }
    // Guard the conversion to the clock's finer unit.
    constexpr std::int64_t limit = std::numeric_limits<system_clock::rep>::max() / 1'000'000 / 2;
    if (millis > limit || millis < -limit) fail("date and time out of range");
    return system_clock::time_point(duration_cast<system_clock::duration>(milliseconds(millis)));
}

namespace {
// Bytes that cannot be copied as they are: controls, quote, backslash, non-ASCII.
constexpr auto special = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return t;
}();
}  // namespace

namespace {

// The unchanged runs of an escaped text go to `run`, everything else to the
// text `out`.
template <class Run>
void escape_into(std::string& out, std::string_view s, Run run) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t start = 0;  // start of the pending run copied unchanged
    std::size_t i = 0;
    auto flush = [&] { run(s.substr(start, i - start)); };
    while (i < n && !special[p[i]]) ++i;
    if (i == n) {
        // Plain text, the usual case: one copy.
        run(s);
        out.push_back('"');
        return;
    }
    while (i < n) {
        while (i < n && !special[p[i]]) ++i;
        if (i == n) break;
        const unsigned char c = p[i];
        if (c >= 0x80) {
            // Pass valid UTF-8 through; replace broken sequences with U+FFFD
            // so the output stays well-formed.
            std::size_t len = 0;
            std::uint32_t cp = 0;
            if (c >= 0xC2 && c <= 0xDF)
                len = 2, cp = c & 0x1F;
            else if (c >= 0xE0 && c <= 0xEF)
                len = 3, cp = c & 0x0F;
            else if (c >= 0xF0 && c <= 0xF4)
                len = 4, cp = c & 0x07;
            bool ok = len != 0 && i + len <= n;
            for (std::size_t k = 1; ok && k < len; ++k) {
                if ((p[i + k] & 0xC0) != 0x80)
                    ok = false;
                else
                    cp = (cp << 6) | (p[i + k] & 0x3F);
            }
            if (ok) {
                if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                    (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
                    ok = false;
            }
            if (ok) {
                i += len;
                continue;
            }
            flush();
            out.append("\xEF\xBF\xBD");
            ++i;
            start = i;
            continue;
        }
        flush();
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default: {
                const char e[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out.append(e, 6);
            }
        }
        ++i;
        start = i;
    }
    flush();
    out.push_back('"');
}

}  // namespace

void append_escaped(std::string& out, std::string_view s) {
    if (out.capacity() - out.size() < s.size() + 1)
        out.reserve(std::max(out.size() + s.size() + 1, 2 * out.capacity()));
    escape_into(out, s, [&](std::string_view run) { out.append(run); });
}

void append_escaped(PieceText& out, std::string_view s) {
    escape_into(out.own(), s, [&](std::string_view run) { out.append_unchanged(run); });
}

void append_time(std::string& out, std::chrono::system_clock::time_point tp, TimeFormat format) {
    using namespace std::chrono;
    const std::int64_t millis = duration_cast<milliseconds>(tp.time_since_epoch()).count();
    if (format == TimeFormat::EpochMillis) {
        out.append(std::to_string(millis));
        return;
    }
    // floor, unlike a cast, rounds down before 1970 too, which keeps the time within the day from
    // going negative. For -1 ms the day is 1969-12-31 and in_day is 86399999, written as
    // 23:59:59.999.
    const auto day_point = floor<days>(milliseconds(millis));
    const year_month_day ymd{sys_days(day_point)};
    const std::int64_t in_day = millis - duration_cast<milliseconds>(day_point).count();
    char buf[64];
    // The time is in UTC, so the offset is a fixed +00:00. With a four-digit year the result is 31
    // characters, quotes included, well within the buffer.
    const int n = std::snprintf(buf, sizeof buf, "\"%04d-%02u-%02uT%02d:%02d:%02d.%03d+00:00\"", int(ymd.year()),
                                unsigned(ymd.month()), unsigned(ymd.day()), int(in_day / 3600000),
                                int(in_day / 60000 % 60), int(in_day / 1000 % 60), int(in_day % 1000));
    out.append(buf, static_cast<std::size_t>(n));
}

void append_double(std::string& out, double d) {
    // Not JSON numbers: written as text, as the peers' writer does.
    if (!std::isfinite(d)) {
        out.push_back('"');
        append_java_double(out, d);
        out.push_back('"');
        return;
    }
    append_java_double(out, d);
}

}  // namespace detail

// Value is read through the same template as other target types, so there is no separate parsing
// path here to keep in step.
Value parse(std::string_view json) { return read<Value>(json); }

void PieceText::append_unchanged(std::string_view text) {
    if (text.size() < kViewFrom)
        own_.append(text);
    else
        views_.push_back(View{.after = own_.size(), .text = text});
}

std::vector<std::string_view> PieceText::pieces() const {
    std::vector<std::string_view> out;
    out.reserve(2 * views_.size() + 1);
    const std::string_view own = own_;
    std::size_t at = 0;
    for (const View& v : views_) {
        if (v.after > at) out.push_back(own.substr(at, v.after - at));
        out.push_back(v.text);
        at = v.after;
    }
    if (at < own.size() || out.empty()) out.push_back(own.substr(at));
    return out;
}

std::size_t PieceText::size() const noexcept {
    std::size_t n = own_.size();
    for (const View& v : views_) n += v.text.size();
    return n;
}

}  // namespace framework::json
