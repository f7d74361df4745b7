// Converting one input end to end: a Conversion pulled to its end.

#include "convert.h"

namespace tfhost {

ConvertResult convertInput(InputFile &input, const ConvertOptions &options, Sink &sink) {
    Conversion conversion(input, options, sink);
    return conversion.run();
}

ConvertResult convertFile(const Source &source, const ConvertOptions &options, Sink &sink) {
    std::unique_ptr<InputFile> input;
    ConvertResult result;
    result.status = openInput(source, &input, &result.error);
    if (result.status != Status::Ok) return result;
    return convertInput(*input, options, sink);
}

ConvertResult identifyOpenInput(InputFile &input, const ConvertOptions &options) {
    return Conversion(input, options).result();
}

ConvertResult identifyFile(const Source &source, const ConvertOptions &options) {
    std::unique_ptr<InputFile> input;
    ConvertResult result;
    result.status = openInput(source, &input, &result.error);
    if (result.status != Status::Ok) return result;
    return identifyOpenInput(*input, options);
}

std::string resultMessage(const ConvertResult &result) {
    if (result.status == Status::Damaged)
        return result.firstDamage < 0
                   ? std::string("Damaged input (a byte its encoding cannot read)")
                   : "Damaged input at byte " + std::to_string(result.firstDamage) +
                         " (a byte its encoding cannot read)";
    return statusMessage(result.status, result.error);
}

}  // namespace tfhost
