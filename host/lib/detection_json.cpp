// An identification as JSON.

#include "detection_json.h"

#include "output/writers.h"

namespace tfhost {

namespace {

// The leading comma lets fields be chained after an earlier member. The value goes in as it is, so
// strings must already have been through jsonString.
std::string field(const char *key, const std::string &jsonValue) {
    return std::string(",\"") + key + "\":" + jsonValue;
}

std::string candidateJson(const Candidate &c) {
    // The first member is written by hand because field would put a comma right after the brace.
    std::string out = "{\"encoding\":" + jsonString(c.encoding->name) +
                      field("confidence", std::to_string(c.confidence));
    if (c.language != nullptr) out += field("language", jsonString(c.language));
    return out + "}";
}

std::string identified(const Detection &d) {
    std::string out = field("type", "\"text\"") + field("encoding", jsonString(d.encoding->name)) +
                      field("confidence", std::to_string(d.confidence));
    if (d.language != nullptr) out += field("language", jsonString(d.language));
    out += field("reason", jsonString(d.reason));
    if (!d.candidates.empty()) {
        std::string list;
        for (const Candidate &c : d.candidates)
            list += (list.empty() ? "" : ",") + candidateJson(c);
        out += field("candidates", "[" + list + "]");
    }
    return out;
}

}  // namespace

std::string detectionJson(const std::string &name, const ConvertResult &r) {
    // The line is left open in both cases, ending either in a bare brace or after the name member.
    std::string line = name.empty() ? "{" : fileEventLine(name);
    // fileEventLine closes its object and line: reopen it for the fields.
    if (!name.empty()) line.resize(line.size() - 2);
    std::string fields;
    switch (r.status) {
        case Status::Ok:
            // Empty input can also arrive as Ok, so r.empty is tested before the detection is
            // read.
            fields = r.empty ? field("type", "\"empty\"") : identified(r.detection);
            break;
        case Status::EmptyFile:
            fields = field("type", "\"empty\"");
            break;
        case Status::BinaryFile:
            fields = field("type", "\"binary\"");
            break;
        case Status::LowConfidence:
            // The weak guess is still reported, with the error beside it.
            fields = identified(r.detection) + field("error", jsonString(resultMessage(r)));
            break;
        default:
            fields = field("error", jsonString(resultMessage(r)));
            break;
    }
    // An object without a name opens with its first field, without the comma.
    if (name.empty()) fields.erase(0, 1);
    return line + fields + "}\n";
}

}  // namespace tfhost
