// detection_json.h -- an input's identification as one JSON object, the
// form every front end prints it in (the command's --detect --json, the
// server's /detect).

#ifndef TFHOST_DETECTION_JSON_H
#define TFHOST_DETECTION_JSON_H

#include <string>

#include "convert.h"

namespace tfhost {

// One line, {"file":NAME,...} (NAME as fileEventLine gives it; no "file"
// when name is empty), then by the result's status:
//   identified:  "type":"text","encoding","confidence","language" (where the
//                evidence gives one),"reason", and "candidates" (encoding,
//                confidence, language each) when they were asked for;
//   empty (result.empty, or EmptyFile): "type":"empty";  BinaryFile: "type":"binary";
//   LowConfidence: as identified, with "error";
//   any other:   "error", the result's message.
std::string detectionJson(const std::string &name, const ConvertResult &result);

}  // namespace tfhost

#endif
