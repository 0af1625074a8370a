/*
 * Makes locations for the nginx options and turns the options into lines of key=value and back.
 * Order carries meaning: a "location" line begins a new location, and the path, status, body,
 * target and header lines after it belong to that one. Escaping keeps a value on its line. A key
 * added to the encoder needs its branch in the decoder, which refuses keys it does not know.
 */
#include "nginx_options.h"

#include <sstream>

namespace vltest {

NginxLocation NginxLocation::FixedStatus(std::string path, int status, std::string body,
                                         std::string header) {
    // The values go to the members by position: kind, path, status, body, target, header. Changing
    // the order of the members would need a change here and in the two functions below.
    return {Kind::FixedStatus, std::move(path), status, std::move(body), {}, std::move(header)};
}

NginxLocation NginxLocation::Redirect(std::string path, std::string target, int status) {
    return {Kind::Redirect, std::move(path), status, {}, std::move(target)};
}

NginxLocation NginxLocation::NoLength(std::string path) {
    return {Kind::NoLength, std::move(path), 200, {}, {}};
}

namespace {

// One value a line: backslash and line break escaped.
std::string Escape(const std::string& text) {
    // The backslash is doubled so that a backslash followed by the letter n stays distinct from a
    // line break, which becomes those two characters.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing after it and is kept as it is.
        if (text[i] == '\\' && i + 1 < text.size()) {
            // The index moves on before the comparison, so both characters of a pair are used up.
            // For two backslashes and an n, the pair gives one backslash and the n follows as a
            // plain letter.
            out += text[++i] == 'n' ? '\n' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::string EncodeNginxOptions(const NginxOptions& o) {
    std::ostringstream out;
    auto put = [&](const char* key, const std::string& value) {
        out << key << '=' << Escape(value) << '\n';
    };
    put("root", o.root);
    put("listen", o.listenAddress);
    put("allow", o.allowOnlyFrom);
    put("rate", std::to_string(o.limitRate));
    put("headers", o.logRequestHeaders ? "1" : "0");
    put("connection", o.logConnection ? "1" : "0");
    put("directives", o.serverDirectives);
    put("certificate", o.tlsCertificate);
    put("key", o.tlsKey);
    for (const NginxLocation& l : o.locations) {
        // The kind travels as its number, so both sides must agree on the order of the enum. This
        // line comes first because it creates the location that the next five fill.
        put("location", std::to_string(static_cast<int>(l.kind)));
        put("path", l.path);
        put("status", std::to_string(l.status));
        put("body", l.body);
        put("target", l.target);
        put("header", l.header);
    }
    return out.str();
}

// Starts from default options, so a key that is absent keeps its default and empty text succeeds.
// On false, o holds whatever was read up to the bad line.
bool DecodeNginxOptions(const std::string& text, NginxOptions* o) {
    std::istringstream in(text);
    std::string line;
    *o = NginxOptions{};
    // std::stol and std::stoi throw on text that is no number or is out of range, so "rate=abc"
    // ends in false.
    try {
        while (std::getline(in, line)) {
            // The first "=" divides the line, so a value may hold more of them: "directives=a=b"
            // gives the value "a=b".
            const size_t eq = line.find('=');
            if (eq == std::string::npos) return false;
            const std::string key = line.substr(0, eq);
            const std::string value = Unescape(line.substr(eq + 1));
            // Looked up anew for each line, because push_back can move the locations. While there
            // is none, a line such as "path" falls through to the refusal at the end.
            NginxLocation* l = o->locations.empty() ? nullptr : &o->locations.back();
            if (key == "root")
                o->root = value;
            else if (key == "listen")
                o->listenAddress = value;
            else if (key == "allow")
                o->allowOnlyFrom = value;
            else if (key == "rate")
                o->limitRate = std::stol(value);
            else if (key == "headers")
                o->logRequestHeaders = value == "1";
            else if (key == "connection")
                o->logConnection = value == "1";
            else if (key == "directives")
                o->serverDirectives = value;
            else if (key == "certificate")
                o->tlsCertificate = value;
            else if (key == "key")
                o->tlsKey = value;
            else if (key == "location")
                o->locations.push_back({static_cast<NginxLocation::Kind>(std::stoi(value))});
            else if (l != nullptr && key == "path")
                l->path = value;
            else if (l != nullptr && key == "status")
                l->status = std::stoi(value);
            else if (l != nullptr && key == "body")
                l->body = value;
            else if (l != nullptr && key == "target")
                l->target = value;
            else if (l != nullptr && key == "header")
                l->header = value;
            else
                return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace vltest
