/*
 * Reads the texts that cross the web-view bridge: UrlOrigin reduces an address to a comparable
 * origin, and ParseMessageUrl splits a message into path and arguments and decodes each piece with
 * PercentDecode. The two answer bad input differently: UrlOrigin returns an empty string,
 * ParseMessageUrl throws.
 */
#include "engine/webview/MessageUrl.h"

#include "engine/core/Hex.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

namespace engine {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool IsSchemeChar(char c, bool first) {
    if (std::isalpha(static_cast<unsigned char>(c))) return true;
    return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

int DefaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return -1;
}

} // namespace

std::string UrlOrigin(std::string_view url) {
    size_t colon = url.find(':');
    if (colon == 0 || colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") return {};
    for (size_t i = 0; i < colon; ++i)
        if (!IsSchemeChar(url[i], i == 0)) return {};
    std::string scheme = Lower(url.substr(0, colon));

    std::string_view authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // The last @ is taken, so user info that itself holds one is dropped whole and only what
    // follows counts as the host.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);

    std::string_view host;
    std::string_view portText;
    // A bracketed IPv6 host holds colons of its own, so the port is looked for only after the
    // closing bracket; the brackets stay part of the host.
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return {};
        host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return {};
            portText = rest.substr(1);
        }
    } else {
        size_t portColon = authority.find(':');
        host = authority.substr(0, portColon);
        if (portColon != std::string_view::npos) portText = authority.substr(portColon + 1);
    }
    if (host.empty() || host == "[]") return {};

    std::string origin = scheme + "://" + Lower(host);
    if (!portText.empty()) {
        int port = -1;
        // The whole text has to be a number: "80x" stops early and is refused, and a minus sign
        // parses but fails the range test.
        auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (ec != std::errc() || end != portText.data() + portText.size() || port < 0 || port > 65535) return {};
        // Comparing numbers makes "0443" under https count as the default port too, so it is left
        // out.
        if (port != DefaultPort(scheme)) origin += ":" + std::to_string(port);
    }
    return origin;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound leaves room for two digits: in "%41" it holds at index 0 (2 < 3) and 4 * 16 +
        // 1 = 65 gives "A", while a trailing "%4" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = HexDigitValue(text[i + 1]);
            int lo = HexDigitValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

WebViewMessage ParseMessageUrl(std::string url, std::string origin) {
    size_t sep = url.find("://");
    if (sep == std::string::npos)
        throw std::invalid_argument("web view message is not of the form scheme://path?args: \"" + url + "\"");

    WebViewMessage message;
    std::string_view rest = std::string_view(url).substr(sep + 3);
    size_t query = rest.find('?');
    message.path = PercentDecode(rest.substr(0, query));
    if (query != std::string_view::npos) {
        std::string_view args = rest.substr(query + 1);
        // Splitting comes before decoding, so an encoded %26 or %3D stays part of a key or value
        // and does not act as a separator; empty pairs, as in "a=1&&b=2", are skipped.
        while (!args.empty()) {
            size_t amp = args.find('&');
            std::string_view pair = args.substr(0, amp);
            if (!pair.empty()) {
                size_t eq = pair.find('=');
                std::string key = PercentDecode(pair.substr(0, eq));
                std::string value = eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1));
                message.args.insert_or_assign(std::move(key), std::move(value));
            }
            if (amp == std::string_view::npos) break;
            args = args.substr(amp + 1);
        }
    }
    message.origin = std::move(origin);
    // Moved last, because rest and args are views into url.
    message.raw = std::move(url);
    return message;
}

} // namespace engine
