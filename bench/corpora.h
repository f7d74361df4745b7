// Deterministic benchmark corpora, generated at run time.

#ifndef BENCH_CORPORA_H
#define BENCH_CORPORA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Corpus {
    std::string name;   // as the table shows it
    std::string bytes;  // the file
    uint32_t fileId;    // what a host passes to the filter
    uint32_t charset;
    std::string icuName;  // the baseline converters' name for the encoding
    std::string iconvName;
    bool lineBased;  // read by the line loops: compare with the memchr loop too
};

// Every corpus, each about `bytes` long.
std::vector<Corpus> makeCorpora(size_t bytes);

// Web text for the whole-command rows: prose with blocks of short markup
// lines beside it, in one encoding, and the names each program gives it.
struct WebCorpus {
    std::string name;
    std::string bytes;
    std::string textfilterName;  // -e
    std::string iconvName;       // iconv -f
    std::string uconvName;       // uconv -f (ICU's name)
};
std::vector<WebCorpus> makeWebCorpora(size_t bytes);

// UTF-16 text as UTF-8, UTF-16LE, or bytes of an ICU encoding.
std::string toUtf8(const std::u16string &text);
std::string toUtf16le(const std::u16string &text);
std::string toEncoding(const std::u16string &text, const char *icuName);

#endif
