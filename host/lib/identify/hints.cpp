// Hints as front ends take them: comma-separated encoding names and ISO 639-1
// language codes.

#include "identify/identify.h"

namespace tfhost {

namespace {

// The items of a comma-separated list, empty ones left out.
std::vector<std::string> listItems(const std::string &text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

}  // namespace

bool isLanguageCode(const std::string &code) {
    return code.size() == 2 && code[0] >= 'a' && code[0] <= 'z' && code[1] >= 'a' && code[1] <= 'z';
}

bool addPreferredEncodings(const std::string &list, IdentifyHints *hints, std::string *bad) {
    for (const std::string &name : listItems(list)) {
        const Encoding *e = findEncoding(name);
        if (e == nullptr) {
            *bad = name;
            return false;
        }
        hints->prefer.push_back(e);
    }
    return true;
}

bool addLanguages(const std::string &list, IdentifyHints *hints, std::string *bad) {
    for (const std::string &code : listItems(list)) {
        if (!isLanguageCode(code)) {
            *bad = code;
            return false;
        }
        hints->languages.push_back(code);
    }
    return true;
}

}  // namespace tfhost
