#include "framework/json/secret.hpp"

#include "framework/json/utf8.hpp"

#include <ostream>

namespace framework {

void append_masked(std::string& out, std::string_view text) {
    while (!text.empty()) {
        const auto character = utf8::next(text);
        text.remove_prefix(character ? character->length : 1);
        out.push_back('*');
    }
}

std::string masked(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_masked(out, text);
    return out;
}

std::string Secret::hiddenIn(std::string text) const {
    if (clear_.empty()) return text;
    const std::string mask = masked();
    for (auto at = text.find(clear_); at != std::string::npos; at = text.find(clear_, at + mask.size()))
        text.replace(at, clear_.size(), mask);
    return text;
}

std::ostream& operator<<(std::ostream& out, const Secret& secret) { return out << secret.masked(); }

}  // namespace framework
