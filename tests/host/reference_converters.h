// The reference converters the host's encodings are held to: glibc iconv by
// name, ICU where iconv lacks the encoding ("icu:NAME"), and for the pages
// neither carries as their vendor published them Python's codec, generated
// from the vendor's mapping file ("python:CODEC", decoding only).

#ifndef TESTS_REFERENCE_CONVERTERS_H
#define TESTS_REFERENCE_CONVERTERS_H

#include <memory>
#include <string>

// Bytes in encoding `reference` to UTF-8; false when the converter rejects them.
bool referenceDecode(const std::string &reference, const std::string &bytes, std::string *utf8);

// UTF-8 text in encoding `reference`; false when it cannot hold the text.
bool referenceEncode(const std::string &reference, const std::string &utf8, std::string *bytes);

// Many short inputs through one open converter: each decoded as referenceDecode
// decodes it, from the converter's initial state.
class ReferenceDecoder {
  public:
    explicit ReferenceDecoder(const std::string &reference);
    ~ReferenceDecoder();
    ReferenceDecoder(const ReferenceDecoder &) = delete;
    ReferenceDecoder &operator=(const ReferenceDecoder &) = delete;

    bool opened() const;
    bool decode(const std::string &bytes, std::string *utf8);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

#endif
