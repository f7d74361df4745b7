// Evidence: the charset a page declares of itself, in <meta charset>, <meta
// http-equiv="Content-Type" content="...; charset=...">, or the encoding of
// an XML declaration. Templates often declare one encoding over text in
// another, so a declaration is trusted only when the bytes decode cleanly
// under it. A declared UTF-16 or UTF-32 is no evidence: the page's markup,
// which reads as ASCII, shows otherwise.

#include <cctype>
#include <cstring>
#include <string>

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

// Right this often on the corpus's development part.
const int kDeclared = 97;
// Declarations stand near the top; a page quoting markup further on is not one.
const size_t kLookAt = 4096;

std::string lowered(const SampleBytes &s) {
    size_t n = s.size < kLookAt ? s.size : kLookAt;
    std::string out(reinterpret_cast<const char *>(s.data), n);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isLabelChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
           c == ':';
}

// The label after "key" and "=" at from in text, quotes and spaces skipped.
std::string valueAfter(const std::string &text, size_t from, size_t end) {
    size_t i = from;
    while (i < end && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i >= end || text[i] != '=') return "";
    ++i;
    while (i < end &&
           (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '"' || text[i] == '\''))
        ++i;
    size_t start = i;
    while (i < end && isLabelChar(text[i]))
        ++i;
    return text.substr(start, i - start);
}

// The label an XML declaration at the start names.
std::string xmlDeclaration(const std::string &text) {
    size_t start = text.find("<?xml");
    if (start == std::string::npos || start > 4) return "";
    size_t end = text.find("?>", start);
    if (end == std::string::npos) return "";
    size_t key = text.find("encoding", start);
    if (key == std::string::npos || key > end) return "";
    return valueAfter(text, key + std::strlen("encoding"), end);
}

// The label the first <meta> that names a charset gives.
std::string metaDeclaration(const std::string &text) {
    for (size_t at = text.find("<meta"); at != std::string::npos; at = text.find("<meta", at + 1)) {
        size_t end = text.find('>', at);
        if (end == std::string::npos) return "";
        size_t key = text.find("charset", at);
        if (key != std::string::npos && key < end) {
            std::string label = valueAfter(text, key + std::strlen("charset"), end);
            if (!label.empty()) return label;
        }
    }
    return "";
}

}  // namespace

bool declaredCharset(const SampleBytes &s, Detection *found) {
    std::string text = lowered(s);
    std::string label = xmlDeclaration(text);
    const char *where = "the XML declaration";
    if (label.empty()) {
        label = metaDeclaration(text);
        where = "a <meta> tag";
    }
    if (label.empty()) return false;
    const Encoding *e = encodingForLabel(label.c_str());
    if (e == nullptr || e->family == Family::Unicode || !decodesCleanly(e, s)) return false;
    *found = Detection();
    found->encoding = e;
    found->confidence = kDeclared;
    found->reason = "declared as " + label + " in " + where + ", and the bytes agree";
    return true;
}

}  // namespace identify_steps
}  // namespace tfhost
