// tfhost.h -- the reusable parts of the reference host: host file objects,
// the table of encodings it knows, turning the filter's runs into UTF-8, and
// driving one stream through the filter's full calling order.

#ifndef TFHOST_H
#define TFHOST_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "textfilter.h"

namespace tfhost {

// ---- Encodings --------------------------------------------------------------

// How the units of a run in an encoding become characters.
enum class Family {
    Unicode,     // UTF-8 or UTF-16: runs arrive as UTF-16 units
    SingleByte,  // one unit per byte
    DoubleByte,  // a unit is a byte or a lead/trail pair
    SevenBit,    // printable ASCII only
    Ebcdic,      // one unit per EBCDIC byte
    Jis,         // ISO-2022-JP: ASCII bytes and JIS X 0208 codes
};

struct Encoding {
    const char *name;     // canonical name, as --help lists it
    const char *aliases;  // other accepted names, separated by spaces
    uint16_t fileId;      // the file type a host identifies for it
    uint32_t charsetId;   // the CharsetId the host passes to the filter
    const char *icuName;  // the ICU converter for its bytes (null for Unicode)
    Family family;
    const char *label;  // what it is, for people
};

// Every encoding the host accepts, in the order --help lists them.
const std::vector<Encoding> &encodings();

// By name or alias, ignoring case and the characters '-', '_' and ' '; null when unknown.
const Encoding *findEncoding(const std::string &name);

// The encoding whose runs carry charsetId; null when none does.
const Encoding *findEncodingByCharset(uint32_t charsetId);

// ---- Identification -----------------------------------------------------------

struct Guess {
    const Encoding *encoding;
    std::string reason;  // why, for -v
};

// Guess the encoding of a file from its first bytes: a byte-order mark, plain
// ASCII or valid UTF-8, EBCDIC text, ICU's charset detector, then windows-1252.
Guess guessEncoding(const uint8_t *data, size_t size);

// ---- From runs to UTF-8 --------------------------------------------------------

// Turns the filter's runs into UTF-8. A unit up to 0xFF is one byte of the
// run's character set, a larger one a lead and trail byte; a unit whose two
// bytes both lie in 0x21..0x7E is a JIS X 0208 code (ISO-2022-JP designation).
// Bytes the character set cannot map become U+FFFD.
class TextDecoder {
  public:
    TextDecoder();
    ~TextDecoder();
    TextDecoder(const TextDecoder &) = delete;
    TextDecoder &operator=(const TextDecoder &) = delete;

    void appendRun(const uint16_t *units, uint32_t count, uint32_t charsetId, std::string &out);
    // Flush anything held across runs (a lone high surrogate, an EUC-JP 0x8F).
    void finish(std::string &out);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

void appendUtf8(uint32_t codePoint, std::string &out);

// ---- Host file objects ---------------------------------------------------------

// A HostFile over a POSIX file descriptor, with 64-bit positioning offered.
struct FdFile {
    HostFile ops;  // first member
    int fd;
    explicit FdFile(int descriptor);
};

// A HostFile over bytes in memory (standard input that cannot seek).
struct BufferFile {
    HostFile ops;  // first member
    std::string data;
    int64_t position = 0;
    explicit BufferFile(std::string bytes);
};

// ---- Driving a stream ----------------------------------------------------------

// Receives every call the filter makes on one stream.
class Listener {
  public:
    virtual ~Listener() = default;
    virtual void textRun(const uint16_t *units, uint32_t count, uint32_t charset) = 0;
    virtual void specialChar(uint32_t kind) = 0;
    // The answer: STOP_ANSWER ends the read.
    virtual uint32_t breakChunk(uint32_t kind) = 0;
    virtual void readSetup(uint32_t, uint32_t) {}
    virtual void paraAttr(uint32_t, uint32_t, uint32_t, uint32_t) {}
    virtual void charsetSwitch(uint32_t) {}
    virtual void sectionType(uint32_t, uint32_t, uint32_t) {}
    virtual void sectionFlags(uint32_t) {}
};

struct StreamRequest {
    uint32_t fileId;
    uint32_t fileCharset;
    // The character set the host mapping gives the three file types that ask
    // it (1184, 4003, 4025); 0 leaves the mapping as it is.
    uint32_t mappedCharset = 0;
};

struct StreamOutcome {
    int32_t openResult = 0;  // VwStreamOpen's result; the rest is valid when 0
    uint32_t outputCharset = 0;
    uint32_t fileCharset = 0;
    bool ended = false;  // the end of input was reported
};

// Run one stream: alloc, install, open, section, reads until the listener has
// seen EndOfInput, close, free. Thread-safe: opens are serialised because the
// host services are one per process.
StreamOutcome runStream(HostFile *file, const StreamRequest &request, Listener &listener);

// Writes the text of a stream as UTF-8: paragraph and line breaks as "\n",
// tabs as "\t", page breaks as "\f"; with bidi, the paragraphs of a
// right-to-left read between U+202B and U+202C.
class TextWriter : public Listener {
  public:
    TextWriter(std::FILE *out, bool bidi);
    ~TextWriter() override;
    void textRun(const uint16_t *units, uint32_t count, uint32_t charset) override;
    void specialChar(uint32_t kind) override;
    uint32_t breakChunk(uint32_t kind) override;
    void readSetup(uint32_t, uint32_t) override;
    void paraAttr(uint32_t attr, uint32_t, uint32_t, uint32_t) override;
    // Write what is pending; false when the output failed.
    bool flush();

  private:
    void openParagraph();
    std::FILE *out_;
    bool bidi_;
    bool rightToLeft_ = false;
    bool inParagraph_ = false;
    bool failed_ = false;
    TextDecoder decoder_;
    std::string pending_;
};

// Writes every call as one JSON object a line.
class EventWriter : public Listener {
  public:
    explicit EventWriter(std::FILE *out, bool stopAtParagraphs = false);
    void textRun(const uint16_t *units, uint32_t count, uint32_t charset) override;
    void specialChar(uint32_t kind) override;
    uint32_t breakChunk(uint32_t kind) override;
    void readSetup(uint32_t a, uint32_t b) override;
    void paraAttr(uint32_t attr, uint32_t a, uint32_t b, uint32_t c) override;
    void charsetSwitch(uint32_t charset) override;
    void sectionType(uint32_t a, uint32_t b, uint32_t c) override;
    void sectionFlags(uint32_t flags) override;
    bool flush();

  private:
    void line(const std::string &json);
    std::FILE *out_;
    bool stopAtParagraphs_;
    TextDecoder decoder_;
    std::string pending_;
};

std::string jsonString(const std::string &utf8);

}  // namespace tfhost

#endif
