/*
 * Replaces secrets with three asterisks in two ways. One is told the secret values and searches
 * free text for each, as given and percent-encoded. The other gets only a URL and finds the
 * sensitive parts by position and by parameter name. Both work on their own copy of the text and
 * share no state, so calls need no order or locking.
 */
#include "framework/pool/secrets.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <algorithm>
#include <cctype>

namespace framework::pool {

namespace {

void replace_all(std::string& text, const std::string& secret) {
    // An empty string is found at every position, so without this return the loop would insert
    // asterisks endlessly.
    if (secret.empty()) return;
    // The search resumes behind the three characters just written, so a secret made of asterisks
    // cannot match its own replacement.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
}

// The parameter's name as the URL readers see it: percent-decoded, any case.
bool secret_name(std::string_view name) {
    std::string lower;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // "%70assword" becomes "password" here. A '%' without two hex digits behind it is kept as
        // it stands, and the digit test also keeps stoi from throwing.
        if (c == '%' && i + 2 < name.size() && std::isxdigit(static_cast<unsigned char>(name[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2]))) {
            c = static_cast<char>(std::stoi(std::string(name.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        }
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // A word may sit anywhere in the name, so "sslpassword" and "access_token" match too.
    for (std::string_view word : {"password", "passwd", "secret", "token"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

std::string scrub(std::string text, const std::vector<std::optional<std::string>>& secrets) {
    for (const auto& secret : secrets) {
        if (!secret || secret->empty()) continue;
        replace_all(text, *secret);
        // A secret "p@ss" shows up in a URL as "p%40ss", which the first pass cannot find.
        replace_all(text, boost::urls::encode(*secret, boost::urls::unreserved_chars));
    }
    return text;
}

std::string mask_url(std::string_view url) {
    std::string out(url);
    // User-info: between "//" and the last '@' (a password may hold '/', '?' or '#' unencoded,
    // so the URL's own structure cannot be trusted); the password follows the first ':'.
    if (auto scheme_end = out.find("//"); scheme_end != std::string::npos) {
        const auto start = scheme_end + 2;
        const auto at = out.rfind('@');
        if (at != std::string::npos && at >= start) {
            const auto colon = out.find(':', start);
            if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // Parameters: every "name=value" after '?', split on '&' or ';'.
    const auto query = out.find('?');
    if (query == std::string::npos) return out;
    std::string masked = out.substr(0, query + 1);
    std::string_view rest = std::string_view(out).substr(query + 1);
    while (true) {
        const auto end = std::min(rest.find_first_of("&;#"), rest.size());
        std::string_view param = rest.substr(0, end);
        const auto eq = param.find('=');
        if (eq != std::string_view::npos && secret_name(param.substr(0, eq))) {
            masked += param.substr(0, eq + 1);
            masked += "***";
        } else {
            masked += param;
        }
        if (end == rest.size()) break;
        // The separator is copied as found. Since '#' also splits, name=value pairs in a fragment
        // go through the same test.
        masked += rest[end];
        rest.remove_prefix(end + 1);
    }
    return masked;
}

}  // namespace framework::pool
