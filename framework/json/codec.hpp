#pragma once
// JSON reader and writer for described records and the usual member types:
// std::optional, std::string, Secret, bool, integers, double, Decimal, Value,
// std::vector, LinkedMap / std::map with text keys, and
// std::chrono::system_clock::time_point.
//
// Reading: the text is first scanned into a flat token tape (one pass of
// Boost.JSON's basic_parser, number texts kept verbatim), then the target is
// filled straight from the tape. Member names match exactly; unknown members
// are skipped at every level; a missing member or a JSON null keeps the
// member's default (an optional becomes empty); a text member accepts a JSON
// number (its exact text) or boolean ("true"/"false"); a Decimal member takes
// a number or a string holding one, an empty string leaving it empty.
//
// Only syntax is refused with SyntaxError (invalid UTF-8 and nesting beyond
// max_depth included); a well-formed text that does not fit, an empty or
// blank text and a top-level null (unless reading an optional or a Value)
// are ReadErrors.
//
// Writing: one line, no blanks, members in declaration order, absent values
// as null unless the record declares `json_omit_null`. Text is UTF-8 as is,
// with quotes, backslashes and control characters escaped (broken UTF-8 is
// replaced by U+FFFD so the output stays well-formed); doubles as Java's
// Double.toString writes them, NaN and infinities as the texts "NaN" and
// "Infinity"; Decimals as numbers in their own notation; a Secret as its
// mask unless the options ask for the clear text. A Secret reads as a text.
#include "framework/json/decimal.hpp"
#include "framework/json/errors.hpp"
#include "framework/json/linked_map.hpp"
#include "framework/json/secret.hpp"
#include "framework/json/value.hpp"

#include <boost/describe.hpp>
#include <boost/mp11.hpp>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace framework::json {

enum class TimeFormat {
    EpochMillis,  // milliseconds since 1970-01-01T00:00:00Z, as a JSON number
    Iso8601,      // "2024-05-01T10:20:30.123+00:00" (bodies sent to peers)
};

enum class SecretForm {
    Masked,  // one '*' per character: every text that is shown
    Clear,   // the text itself: only a body that carries the secret to its peer
};

struct WriteOptions {
    TimeFormat time_format = TimeFormat::EpochMillis;
    SecretForm secrets = SecretForm::Masked;
};

// Nesting deeper than this is refused as a syntax failure.
inline constexpr std::size_t max_depth = 128;

// JSON text kept as pieces: the writer's own short texts, and views of the
// long texts it writes unchanged, so a large value written several times is
// not copied at all. What it was written from must outlive it.
class PieceText {
public:
    // Texts at least this long that need no escaping are kept as views.
    static constexpr std::size_t kViewFrom = 4096;

    void push_back(char c) { own_.push_back(c); }
    void append(std::string_view text) { own_.append(text); }
    void append(const char* text, std::size_t size) { own_.append(text, size); }
    // A view when long enough to be worth one, else copied.
    void append_unchanged(std::string_view text);
    std::string& own() noexcept { return own_; }

    // The text's pieces in order; valid while this and what it views live.
    std::vector<std::string_view> pieces() const;
    std::size_t size() const noexcept;

private:
    struct View {
        std::size_t after;  // own_ bytes that come before it
        std::string_view text;
    };
    std::string own_;
    std::vector<View> views_;
};

namespace detail {

enum class Tok : std::uint8_t { Null, True, False, Number, String, Key, ObjectBegin, ObjectEnd, ArrayBegin, ArrayEnd };

struct Token {
    Tok kind;
    bool integral = false;     // Number: written without fraction or exponent
    bool in_input = false;     // Number/String/Key: the text lies in Tape::input, else in Tape::text
    std::uint32_t offset = 0;  // Number/String/Key: position of the text
    std::uint32_t length = 0;  // Number/String/Key: size; *Begin: index of the matching *End
};

struct Tape {
    std::vector<Token> tokens;
    std::string_view input;  // the parsed document, where texts without escapes are taken from
    std::string text;        // decoded strings and texts that came in parts, back to back
    std::string_view view(const Token& t) const {
        return {(t.in_input ? input.data() : text.data()) + t.offset, t.length};
    }
};

// Throws SyntaxError when not well-formed, ReadError when empty or blank.
void parse_tape(std::string_view json, Tape& tape);

// A tape kept per thread so that reading allocates no token buffers in the
// steady state; a nested use gets a fresh one.
class ScratchTape {
public:
    ScratchTape();
    ~ScratchTape();
    ScratchTape(const ScratchTape&) = delete;
    ScratchTape& operator=(const ScratchTape&) = delete;
    Tape& operator*() noexcept { return *tape_; }

private:
    std::optional<Tape> nested_;  // only for a nested use
    Tape* tape_;
};
void tape_from_value(const Value& value, Tape& tape);

// A text buffer kept per thread, so that writing a large body does not grow a
// fresh string step by step; a nested use gets a fresh one.
class ScratchText {
public:
    ScratchText();
    ~ScratchText();
    ScratchText(const ScratchText&) = delete;
    ScratchText& operator=(const ScratchText&) = delete;
    std::string& operator*() noexcept { return *text_; }

private:
    std::optional<std::string> nested_;  // only for a nested use
    std::string* text_;
};

const char* token_name(Tok kind) noexcept;
[[noreturn]] void fail_kind(const char* expected, Tok found);
[[noreturn]] void fail(std::string reason);
std::string join_path(std::string_view head, const std::string& rest);
std::string index_path(std::size_t index, const std::string& rest);

Value read_value(const Tape& tape, std::size_t& pos);
void read_decimal(std::string_view text, Decimal& out);
std::chrono::system_clock::time_point read_time(const Tape& tape, const Token& t);

void append_escaped(std::string& out, std::string_view text);
void append_escaped(PieceText& out, std::string_view text);
void append_time(std::string& out, std::chrono::system_clock::time_point tp, TimeFormat format);
void append_double(std::string& out, double d);

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
struct is_text_map : std::false_type {};
template <class V>
struct is_text_map<framework::LinkedMap<std::string, V>> : std::true_type {};
template <class V, class C, class A>
struct is_text_map<std::map<std::string, V, C, A>> : std::true_type {};

template <class T>
inline constexpr bool is_record = boost::describe::has_describe_members<T>::value;

template <class T>
using members_of = boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;

template <class T>
constexpr bool omits_null() {
    if constexpr (requires { T::json_omit_null; })
        return T::json_omit_null;
    else
        return false;
}

template <class T>
constexpr std::string_view wire_name(std::string_view member) {
    if constexpr (requires { T::json_name(member); })
        return T::json_name(member);
    else
        return member;
}

template <class T>
const auto& wire_names() {
    using M = members_of<T>;
    static const auto names = [] {
        std::array<std::string_view, boost::mp11::mp_size<M>::value> out{};
        std::size_t i = 0;
        boost::mp11::mp_for_each<M>([&](auto D) { out[i++] = wire_name<T>(D.name); });
        return out;
    }();
    return names;
}

// `"name":` of every member, and the same after a comma, ready to append.
template <class T>
const auto& member_prefixes() {
    using M = members_of<T>;
    static const auto prefixes = [] {
        std::array<std::string, boost::mp11::mp_size<M>::value * 2> out{};
        std::size_t i = 0;
        boost::mp11::mp_for_each<M>([&](auto D) {
            std::string p;
            append_escaped(p, wire_name<T>(D.name));
            p.push_back(':');
            out[2 * i] = p;
            out[2 * i + 1] = "," + p;
            ++i;
        });
        return out;
    }();
    return prefixes;
}

template <class T>
void read_into(const Tape& tape, std::size_t& pos, T& out);

// Equality of two short texts (member names) without a call into memcmp.
// "true"/"True"/"TRUE" and "false"/"False"/"FALSE", blanks around allowed.
inline std::optional<bool> flag_word(std::string_view text) noexcept {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text == "true" || text == "True" || text == "TRUE") return true;
    if (text == "false" || text == "False" || text == "FALSE") return false;
    return std::nullopt;
}

inline bool same_text(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n >= 8) {
        std::uint64_t x, y;
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y) return false;
        }
        std::memcpy(&x, a.data() + n - 8, 8);  // the tail, overlapping
        std::memcpy(&y, b.data() + n - 8, 8);
        return x == y;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

inline void skip(const Tape& tape, std::size_t& pos) {
    const Token& t = tape.tokens[pos];
    pos = (t.kind == Tok::ObjectBegin || t.kind == Tok::ArrayBegin) ? t.length + 1 : pos + 1;
}

inline std::size_t count_items(const Tape& tape, std::size_t pos, std::size_t end) {
    std::size_t n = 0;
    for (; pos < end; ++n) skip(tape, pos);
    return n;
}

// Answers may quote their integers ("record":"1"), as the peers' reader
// allowed; a text that is not an integer stays the wrong kind.
inline bool integer_text(std::string_view text) noexcept {
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

template <class T>
void read_integer(const Tape& tape, const Token& t, T& out) {
    auto text = tape.view(t);
    if (t.kind == Tok::String) {
        if (!integer_text(text)) fail_kind("an integer", t.kind);
    } else if (t.kind != Tok::Number || !t.integral) {
        if (t.kind == Tok::Number) fail("expected an integer, found a number with fraction or exponent");
        fail_kind("an integer", t.kind);
    }
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        if constexpr (std::is_unsigned_v<T>) {
            if (!text.empty() && text[0] == '-' && text.find_first_not_of("-0") == std::string_view::npos) {
                out = 0;  // "-0"
                return;
            }
        }
        fail("integer " + std::string(quoted_part(text)) + " out of range");
    }
    out = value;
}

// Equality with a text of N bytes, N known when compiling: a few overlapping
// loads instead of a loop.
template <std::size_t N>
inline bool same_text_n(const char* a, const char* b) noexcept {
    auto eq = [&]<class U>(std::size_t at) {
        U x, y;
        std::memcpy(&x, a + at, sizeof(U));
        std::memcpy(&y, b + at, sizeof(U));
        return x == y;
    };
    if constexpr (N == 0) {
        return true;
    } else if constexpr (N == 1) {
        return a[0] == b[0];
    } else if constexpr (N < 4) {
        return eq.template operator()<std::uint16_t>(0) & eq.template operator()<std::uint16_t>(N - 2);
    } else if constexpr (N < 8) {
        return eq.template operator()<std::uint32_t>(0) & eq.template operator()<std::uint32_t>(N - 4);
    } else {
        bool same = eq.template operator()<std::uint64_t>(N - 8);
        for (std::size_t i = 0; i + 8 < N; i += 8) same &= eq.template operator()<std::uint64_t>(i);
        return same;
    }
}

template <class T, class D>
concept constant_wire_name = requires {
    typename std::integral_constant<std::size_t, wire_name<T>(D::name).size()>;
};

// Whether `key` names member D of T.
template <class T, class D>
inline bool names_member(std::string_view key) noexcept {
    if constexpr (constant_wire_name<T, D>) {
        static constexpr std::string_view name = wire_name<T>(D::name);
        return key.size() == name.size() && same_text_n<name.size()>(key.data(), name.data());
    } else {
        return same_text(key, wire_name<T>(D::name));
    }
}

// Index of the member of T named `key`, or the member count when none is.
template <class T>
std::size_t find_member(std::string_view key) noexcept {
    const auto& names = wire_names<T>();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (same_text(names[i], key)) return i;
    return names.size();
}

// Inlined into the pass over the members; its address serves the other orders.
template <class T, class D>
[[gnu::always_inline]] inline void read_member(const Tape& tape, std::size_t& pos, T& out, std::string_view key) {
    try {
        read_into(tape, pos, out.*D::pointer);
    } catch (const ReadError& e) {
        throw ReadError(e.reason(), join_path(key, e.path()));
    }
}

template <class T>
using member_reader = void (*)(const Tape&, std::size_t&, T&, std::string_view);

template <class T, std::size_t... I>
constexpr std::array<member_reader<T>, sizeof...(I)> make_member_readers(std::index_sequence<I...>) {
    return {&read_member<T, boost::mp11::mp_at_c<members_of<T>, I>>...};
}

template <class T>
void read_record(const Tape& tape, std::size_t& pos, T& out) {
    const Token& open = tape.tokens[pos];
    if (open.kind != Tok::ObjectBegin) fail_kind("an object", open.kind);
    const std::size_t end = open.length;
    ++pos;
    using M = members_of<T>;
    constexpr std::size_t n = boost::mp11::mp_size<M>::value;
    if constexpr (n == 0) {
        pos = end + 1;
    } else {
        // Peers mostly write the members in declaration order, some left out:
        // one straight pass over the members takes each key that comes next.
        std::size_t expected = 0;  // the member after the last one read
        // Held here so that they stay in registers across the member reads.
        const Token* const tokens = tape.tokens.data();
        const char* const input = tape.input.data();
        const char* const text = tape.text.data();
        boost::mp11::mp_for_each<boost::mp11::mp_iota_c<n>>([&](auto I) {
            using D = boost::mp11::mp_at_c<M, I>;
            if (pos < end) {
                const Token& t = tokens[pos];
                const std::string_view key((t.in_input ? input : text) + t.offset, t.length);
                if (names_member<T, D>(key)) {
                    ++pos;
                    read_member<T, D>(tape, pos, out, key);
                    expected = I + 1;
                }
            }
        });
        // Whatever is left, in any order; unknown members are skipped.
        static constexpr auto readers = make_member_readers<T>(std::make_index_sequence<n>());
        const auto& names = wire_names<T>();
        while (pos < end) {
            if (expected == n) expected = 0;
            const auto key = tape.view(tape.tokens[pos]);
            ++pos;
            const std::size_t found = same_text(names[expected], key) ? expected : find_member<T>(key);
            if (found == n) {
                skip(tape, pos);
                continue;
            }
            readers[found](tape, pos, out, key);
            expected = found + 1;
        }
        pos = end + 1;
    }
}

template <class Map>
void read_map(const Tape& tape, std::size_t& pos, Map& out) {
    const Token& open = tape.tokens[pos];
    if (open.kind != Tok::ObjectBegin) fail_kind("an object", open.kind);
    const std::size_t end = open.length;
    ++pos;
    out.clear();
    while (pos < end) {
        std::string key(tape.view(tape.tokens[pos]));
        ++pos;
        typename Map::mapped_type value{};
        try {
            read_into(tape, pos, value);
        } catch (const ReadError& e) {
            throw ReadError(e.reason(), join_path(key, e.path()));
        }
        out.insert_or_assign(std::move(key), std::move(value));
    }
    pos = end + 1;
}

template <class T>
void read_into(const Tape& tape, std::size_t& pos, T& out) {
    const Token& t = tape.tokens[pos];
    if constexpr (is_optional<T>::value) {
        using U = typename T::value_type;
        if (t.kind == Tok::Null) {
            out.reset();
            ++pos;
        } else if constexpr (std::is_same_v<U, Decimal>) {
            if (t.kind == Tok::String && t.length == 0) {
                out.reset();
                ++pos;
            } else {
                out.emplace();
                read_into(tape, pos, *out);
            }
        } else if constexpr (std::is_same_v<U, std::string>) {
            if (t.kind == Tok::String || t.kind == Tok::Number) {
                out.emplace(tape.view(t));
                ++pos;
            } else {
                out.emplace();
                read_into(tape, pos, *out);
            }
        } else {
            // A fresh value: nothing of an earlier one is merged in.
            out.emplace();
            read_into(tape, pos, *out);
        }
    } else if constexpr (std::is_same_v<T, Value>) {
        out = read_value(tape, pos);
    } else if (t.kind == Tok::Null) {
        ++pos;  // keeps the default
    } else if constexpr (std::is_same_v<T, std::string>) {
        switch (t.kind) {
            case Tok::String:
            case Tok::Number: out.assign(tape.view(t)); break;
            case Tok::True: out.assign("true"); break;
            case Tok::False: out.assign("false"); break;
            default: fail_kind("text", t.kind);
        }
        ++pos;
    } else if constexpr (std::is_same_v<T, Secret>) {
        std::string clear;
        read_into(tape, pos, clear);
        out = Secret(std::move(clear));
    } else if constexpr (std::is_same_v<T, bool>) {
        if (t.kind == Tok::True)
            out = true;
        else if (t.kind == Tok::False)
            out = false;
        else if (auto word = t.kind == Tok::String ? flag_word(tape.view(t)) : std::nullopt)
            out = *word;  // stored settings may quote their flags, as the peers' reader allowed
        else
            fail_kind("a boolean", t.kind);
        ++pos;
    } else if constexpr (std::is_integral_v<T>) {
        read_integer(tape, t, out);
        ++pos;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (t.kind != Tok::Number) fail_kind("a number", t.kind);
        auto text = tape.view(t);
        T value{};
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc::result_out_of_range) fail("number " + std::string(quoted_part(text)) + " out of range");
        if (ec != std::errc()) fail("number " + std::string(quoted_part(text)) + " cannot be read");
        out = value;
        ++pos;
    } else if constexpr (std::is_same_v<T, Decimal>) {
        if (t.kind == Tok::Number || t.kind == Tok::String) {
            if (!(t.kind == Tok::String && t.length == 0)) read_decimal(tape.view(t), out);
        } else {
            fail_kind("a decimal number", t.kind);
        }
        ++pos;
    } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
        out = read_time(tape, t);
        ++pos;
    } else if constexpr (is_vector<T>::value) {
        if (t.kind != Tok::ArrayBegin) fail_kind("an array", t.kind);
        const std::size_t end = t.length;
        ++pos;
        out.clear();
        out.reserve(count_items(tape, pos, end));
        while (pos < end) {
            using U = typename T::value_type;
            if constexpr (is_record<U> && std::is_copy_constructible_v<U>) {
                // A copy of a blank record sets each member alone, cheaper
                // than value-initialising (zeroing) the whole record first.
                static const U blank{};
                out.push_back(blank);
            } else {
                out.emplace_back();
            }
            try {
                read_into(tape, pos, out.back());
            } catch (const ReadError& e) {
                throw ReadError(e.reason(), index_path(out.size() - 1, e.path()));
            }
        }
        pos = end + 1;
    } else if constexpr (is_text_map<T>::value) {
        read_map(tape, pos, out);
    } else if constexpr (is_record<T>) {
        read_record(tape, pos, out);
    } else {
        static_assert(sizeof(T) == 0, "type cannot be read from JSON: describe it with BOOST_DESCRIBE_STRUCT");
    }
}

template <class T>
T read_top(const Tape& tape) {
    std::size_t pos = 0;
    if constexpr (!is_optional<T>::value && !std::is_same_v<T, Value>) {
        if (tape.tokens[0].kind == Tok::Null) fail("expected a value, found null");
    }
    T out{};
    read_into(tape, pos, out);
    return out;
}

template <class Out, class T>
void write_value(Out& out, const T& v, const WriteOptions& opts);

// The text a writer's helpers append to: a string, or a piece text's own text.
inline std::string& own_text(std::string& out) noexcept { return out; }
inline std::string& own_text(PieceText& out) noexcept { return out.own(); }

template <class T>
bool is_absent(const T& v) {
    if constexpr (is_optional<T>::value)
        return !v.has_value() || is_absent(*v);
    else if constexpr (std::is_same_v<T, Value>)
        return v.is_null();
    else
        return false;
}

template <class Out, class T>
void write_record(Out& out, const T& v, const WriteOptions& opts) {
    const auto& prefixes = member_prefixes<T>();
    out.push_back('{');
    std::size_t first = 0;  // 0 before the first member written, 1 after
    std::size_t i = 0;
    boost::mp11::mp_for_each<members_of<T>>([&](auto D) {
        const auto& member = v.*D.pointer;
        const std::size_t index = i++;
        if constexpr (omits_null<T>()) {
            if (is_absent(member)) return;
        }
        out.append(prefixes[2 * index + first]);
        first = 1;
        write_value(out, member, opts);
    });
    out.push_back('}');
}

template <class Out, class T>
void write_value(Out& out, const T& v, const WriteOptions& opts) {
    if constexpr (is_optional<T>::value) {
        if (v)
            write_value(out, *v, opts);
        else
            out.append("null");
    } else if constexpr (std::is_same_v<T, Value>) {
        v.append_json(own_text(out));
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        append_escaped(out, v);
    } else if constexpr (std::is_same_v<T, Secret>) {
        // masked() is a temporary: never viewed.
        append_escaped(own_text(out), opts.secrets == SecretForm::Clear ? v.reveal() : v.masked());
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        if (v)
            append_escaped(out, v);
        else
            out.append("null");
    } else if constexpr (std::is_same_v<T, bool>) {
        out.append(v ? "true" : "false");
    } else if constexpr (std::is_integral_v<T>) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, static_cast<std::size_t>(r.ptr - buf));
    } else if constexpr (std::is_floating_point_v<T>) {
        append_double(own_text(out), static_cast<double>(v));
    } else if constexpr (std::is_same_v<T, Decimal>) {
        v.append_to(own_text(out));
    } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
        append_time(own_text(out), v, opts.time_format);
    } else if constexpr (is_vector<T>::value) {
        out.push_back('[');
        bool first = true;
        for (const auto& item : v) {
            if (!first) out.push_back(',');
            first = false;
            write_value(out, item, opts);
        }
        out.push_back(']');
    } else if constexpr (is_text_map<T>::value) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, item] : v) {
            if (!first) out.push_back(',');
            first = false;
            append_escaped(out, key);
            out.push_back(':');
            write_value(out, item, opts);
        }
        out.push_back('}');
    } else if constexpr (is_record<T>) {
        write_record(out, v, opts);
    } else {
        static_assert(sizeof(T) == 0, "type cannot be written as JSON: describe it with BOOST_DESCRIBE_STRUCT");
    }
}

}  // namespace detail

// Reads `json` into a T. SyntaxError when not well-formed, ReadError when it
// does not fit T (a top-level null included, unless T is an optional or Value).
template <class T>
T read(std::string_view json) {
    detail::ScratchTape tape;
    detail::parse_tape(json, *tape);
    return detail::read_top<T>(*tape);
}

// The generic tree of `json`.
Value parse(std::string_view json);

// Reads a generic tree into a T with the same rules as read.
template <class T>
T from_value(const Value& value) {
    detail::ScratchTape tape;
    detail::tape_from_value(value, *tape);
    return detail::read_top<T>(*tape);
}

// Appends the JSON text of `value` to `out`.
template <class T>
void write_to(std::string& out, const T& value, const WriteOptions& options = {}) {
    detail::write_value(out, value, options);
}

template <class T>
std::string write(const T& value, const WriteOptions& options = {}) {
    detail::ScratchText scratch;
    std::string& out = *scratch;
    detail::write_value(out, value, options);
    return out;  // one allocation of the final size
}

// The JSON text of `value` as pieces, its long texts viewed where they are:
// `value` must outlive the result.
template <class T>
PieceText write_pieces(const T& value, const WriteOptions& options = {}) {
    PieceText out;
    detail::write_value(out, value, options);
    return out;
}

template <class T>
Value to_value(const T& value, const WriteOptions& options = {}) {
    if constexpr (std::is_same_v<T, Value>)
        return value;
    else
        return parse(write(value, options));
}

}  // namespace framework::json
