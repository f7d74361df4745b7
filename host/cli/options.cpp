/*
 * Turns the argument vector into an Options value and prints the help text. One loop in
 * parseOptions walks the arguments, with bare flags matched by whole-string comparison and options
 * with a value going through Reader, which shares the loop's index so that it can consume the
 * following argument. Checks that concern a single value run at once, while checks on combinations
 * wait until the loop is done, so the order of options on the command line does not matter to
 * them. The first problem found ends parsing with one message.
 */
#include "options.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Caps both an explicit -j and the default taken from the processor count. The -j error message
// spells the number out, so the two change together.
const long kMaxJobs = 256;

// The processors this process may run on (its affinity), at least 1.
int processorsAvailable() {
    // The affinity mask counts only the processors this process may be scheduled on, which can be
    // fewer than the machine has. If the call fails, for instance because the kernel's mask is
    // larger than cpu_set_t, the answer falls back to one job.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    // Clamped to 1..kMaxJobs: a count of 8 gives 8, a count of 384 gives 256.
    return static_cast<int>(std::min<long>(kMaxJobs, std::max(1, CPU_COUNT(&set))));
}

// Options that take a value: the value, from "-x V", "-xV", "--long V" or "--long=V".
struct Reader {
    // The position in the arguments is shared with the loop in parseOptions. index names the
    // argument being looked at, and starts at 1 because argv[0] is the program's name.
    int argc;
    char **argv;
    int index = 1;
    std::string *error;

    // Tries one option against arg. A false result means either that arg is some other option or
    // that its value is missing; only the second leaves a message in *error, and that is how the
    // caller's last branch tells them apart. shortName may be null for options with a long form
    // only.
    bool takeValue(const char *arg, const char *shortName, const char *longName,
                   std::string *value) {
        size_t shortLen = shortName ? std::strlen(shortName) : 0;
        size_t longLen = std::strlen(longName);
        // The value is the next argument, whatever it looks like: "-o -q" writes to a file named
        // "-q". Moving index onto it keeps the caller's loop from reading it again as an option or
        // input.
        if (std::strcmp(arg, longName) == 0 || (shortName && std::strcmp(arg, shortName) == 0)) {
            if (index + 1 >= argc) {
                *error = std::string("option ") + arg + " needs a value";
                return false;
            }
            *value = argv[++index];
            return true;
        }
        // Requiring '=' right after the name keeps options with a common prefix apart:
        // "--output-dir=d" starts with "--output", but has '-' in that place and so does not match
        // it. "--output=" matches and gives an empty value, which the caller has to judge.
        if (std::strncmp(arg, longName, longLen) == 0 && arg[longLen] == '=') {
            *value = arg + longLen + 1;
            return true;
        }
        // The attached form, where "-j4" gives "4". An '=' is not stripped here, so "-o=f" gives
        // "=f".
        if (shortName && std::strncmp(arg, shortName, shortLen) == 0 && arg[shortLen] != '\0' &&
            arg[1] != '-') {
            *value = arg + shortLen;
            return true;
        }
        return false;
    }
};

// Accepts text only if all of it is a number within low..high, and leaves *out alone otherwise.
// Base 0 lets the prefix choose the base: "0x10" is 16, "010" is 8, and "08" is refused because
// reading stops at the 8.
bool parseNumber(const std::string &text, long low, long high, long *out) {
    // strtol would read empty text as 0 with nothing left over, which would pass wherever low is
    // 0.
    if (text.empty()) return false;
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 0);
    // A number too large for long comes back as LONG_MAX or LONG_MIN, so the range check refuses
    // it as long as the bounds lie inside those limits.
    if (*end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

}  // namespace

// *error must be empty on entry, since the last branch of the loop takes any text in it as a
// message from Reader. Inputs are appended and other fields overwritten as options are met, so *o
// should start out fresh, and after a false return it may be partly filled.
bool parseOptions(int argc, char **argv, Options *o, std::string *error) {
    Reader r{argc, argv, 1, error};
    bool onlyFiles = false;
    // These record that an option appeared, which the stored value cannot always show: "-j 1" and
    // "--min-confidence 0" equal the defaults, and "--output=" leaves the string empty.
    bool outputGiven = false, outputDirGiven = false, jobsGiven = false, lineEndsGiven = false;
    bool minConfidenceGiven = false, backupGiven = false;
    for (; r.index < argc; ++r.index) {
        const char *arg = argv[r.index];
        std::string value;
        long number = 0;
        // A lone "-" counts as an input, as does an empty argument. After "--" everything does,
        // even names that start with '-'.
        if (onlyFiles || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            o->inputs.push_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            onlyFiles = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            // Parsing goes on after this flag, so a later usage error still makes the call fail.
            o->help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            o->version = true;
        } else if (std::strcmp(arg, "--info") == 0) {
            o->info = true;
        } else if (std::strcmp(arg, "-l") == 0 || std::strcmp(arg, "--list") == 0) {
            o->list = true;
        } else if (std::strcmp(arg, "-q") == 0 || std::strcmp(arg, "--quiet") == 0) {
            o->quiet = true;
        } else if (std::strcmp(arg, "--events") == 0) {
            o->events = true;
        } else if (std::strcmp(arg, "--bidi") == 0) {
            o->bidi = true;
        } else if (std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "--verbose") == 0) {
            o->verbose = true;
        } else if (std::strcmp(arg, "-r") == 0 || std::strcmp(arg, "--recursive") == 0) {
            o->recursive = true;
        } else if (std::strcmp(arg, "--detect") == 0) {
            o->detect = true;
        } else if (std::strcmp(arg, "--binary") == 0) {
            o->binary = true;
        } else if (std::strcmp(arg, "--strict") == 0) {
            o->strict = true;
        } else if (std::strcmp(arg, "--formfeed-as-nul") == 0) {
            o->formfeedAsNul = true;
        } else if (r.takeValue(arg, "-e", "--encoding", &value)) {
            std::string unknown;
            tfhost::ReadingError bad =
                tfhost::findReading(value, &o->encoding, &o->mixedWith, &unknown);
            if (bad == tfhost::ReadingError::UnknownEncoding) {
                *error = "unknown encoding '" + unknown + "' (textfilter -l lists them)";
                return false;
            }
            if (bad == tfhost::ReadingError::BadMixed) {
                *error =
                    "-e takes utf-8,ENC for mixed text, ENC a single- or double-byte "
                    "encoding";
                return false;
            }
        } else if (std::strcmp(arg, "--json") == 0) {
            o->json = true;
        } else if (std::strcmp(arg, "--all") == 0) {
            o->all = true;
        } else if (r.takeValue(arg, nullptr, "--min-confidence", &value)) {
            if (!parseNumber(value, 0, 100, &number)) {
                *error = "--min-confidence takes a confidence from 0 to 100";
                return false;
            }
            o->minConfidence = static_cast<int>(number);
            minConfidenceGiven = true;
        } else if (r.takeValue(arg, nullptr, "--fallback", &value)) {
            o->fallback = tfhost::findEncoding(value);
            if (o->fallback == nullptr) {
                *error = "unknown encoding '" + value + "' (textfilter -l lists them)";
                return false;
            }
        } else if (r.takeValue(arg, nullptr, "--prefer", &value)) {
            std::string bad;
            if (!tfhost::addPreferredEncodings(value, &o->hints, &bad)) {
                *error = "unknown encoding '" + bad + "' (textfilter -l lists them)";
                return false;
            }
        } else if (r.takeValue(arg, nullptr, "--stream-read-ahead", &value)) {
            if (!parseNumber(value, 0, 4096, &number)) {
                *error = "--stream-read-ahead takes a size in MiB from 0 to 4096";
                return false;
            }
            // MiB to bytes, widened before the shift: 16 becomes 16777216.
            o->streamReadAhead = static_cast<size_t>(number) << 20;
        } else if (r.takeValue(arg, nullptr, "--lang", &value)) {
            std::string bad;
            if (!tfhost::addLanguages(value, &o->hints, &bad)) {
                *error = "--lang takes two-letter language codes (ISO 639-1), such as ru,uk";
                return false;
            }
        } else if (r.takeValue(arg, "-o", "--output", &value)) {
            o->output = value;
            outputGiven = true;
        } else if (std::strcmp(arg, "-i") == 0 || std::strcmp(arg, "--in-place") == 0) {
            o->inPlace = true;
        } else if (std::strcmp(arg, "--keep-bom") == 0) {
            o->keepBom = true;
        } else if (std::strcmp(arg, "--force") == 0) {
            o->force = true;
        } else if (r.takeValue(arg, nullptr, "--backup", &value)) {
            backupGiven = true;
            o->backupSuffix = value;
        } else if (r.takeValue(arg, nullptr, "--output-dir", &value)) {
            o->outputDir = value;
            outputDirGiven = true;
        } else if (r.takeValue(arg, "-j", "--jobs", &value)) {
            jobsGiven = true;
            if (!parseNumber(value, 1, kMaxJobs, &number)) {
                *error = "-j takes a number of jobs from 1 to 256";
                return false;
            }
            o->jobs = static_cast<int>(number);
        } else if (r.takeValue(arg, nullptr, "--buffer-kb", &value)) {
            // The lower bound of 1 keeps 0 free to mean the filter's default. The message and the
            // usage text write the upper limit in digits, so a change to the constant has to be
            // carried over to both.
            if (!parseNumber(value, 1, tfhost::kMaxBufferKiB, &number)) {
                *error = "--buffer-kb takes a size in KiB from 1 to 1048576";
                return false;
            }
            o->bufferKb = static_cast<unsigned>(number);
        } else if (r.takeValue(arg, nullptr, "--line-ends", &value)) {
            lineEndsGiven = true;
            if (value != "lf" && value != "crlf" && value != "keep") {
                *error = "--line-ends takes lf, crlf or keep";
                return false;
            }
            // The check above has left three possible values, so the final case can only be "lf".
            o->lineEnds = value == "crlf"   ? tfhost::LineEnds::CrLf
                          : value == "keep" ? tfhost::LineEnds::Keep
                                            : tfhost::LineEnds::Lf;
        } else if (r.takeValue(arg, nullptr, "--file-type", &value)) {
            // A given type is never negative, so -1 still means that the option was absent.
            if (!parseNumber(value, 0, 0xFFFF, &number)) {
                *error = "--file-type takes a file type number from 0 to 65535";
                return false;
            }
            o->fileType = number;
        } else {
            // A known option whose value is missing has said so already.
            if (error->empty()) *error = std::string("unknown option '") + arg + "'";
            return false;
        }
    }
    // An empty name stands for standard output in Options, so without this check "-o ''" would
    // pass as if -o had not been given.
    if (outputGiven && o->output.empty()) {
        *error = "-o needs a file name";
        return false;
    }
    if (outputDirGiven && o->outputDir.empty()) {
        *error = "--output-dir needs a folder name";
        return false;
    }
    if (outputGiven && outputDirGiven) {
        *error = "-o and --output-dir exclude each other";
        return false;
    }
    if (jobsGiven && !outputDirGiven && !o->detect && !o->inPlace) {
        *error = "-j needs --output-dir, -i or --detect (parallel jobs write one file each)";
        return false;
    }
    // Filled in even for runs where an explicit -j is refused, so jobs above 1 does not imply that
    // each file has its own output.
    if (!jobsGiven) o->jobs = processorsAvailable();
    if ((backupGiven || o->force) && !o->inPlace) {
        *error = std::string(backupGiven ? "--backup" : "--force") + " goes with -i";
        return false;
    }
    // The suffix is appended to the file's name: an empty one would give the file itself, and one
    // with '/' would lead to a different folder.
    if (backupGiven &&
        (o->backupSuffix.empty() || o->backupSuffix.find('/') != std::string::npos)) {
        *error = "--backup takes a suffix for the file's name, such as .orig";
        return false;
    }
    if (o->inPlace && (outputGiven || outputDirGiven || o->detect || o->events)) {
        *error =
            "-i replaces each file by its text: not with -o, --output-dir, --detect or "
            "--events";
        return false;
    }
    // No inputs at all means standard input too, and "-" is looked for at every position because
    // it may stand among real files.
    if (o->inPlace && (o->inputs.empty() ||
                       std::find(o->inputs.begin(), o->inputs.end(), "-") != o->inputs.end())) {
        *error = "-i needs the files to replace, not standard input";
        return false;
    }
    if (o->detect && outputDirGiven) {
        *error = "--detect writes one listing: -o names its file, --output-dir has no use";
        return false;
    }
    if ((lineEndsGiven || o->keepBom) && (o->detect || o->events)) {
        *error = std::string(lineEndsGiven ? "--line-ends" : "--keep-bom") +
                 " is for text, not for --detect or --events";
        return false;
    }
    // Any explicit threshold satisfies this, even 0, because the flag is tested and not the
    // number.
    if (o->fallback != nullptr && !minConfidenceGiven) {
        *error =
            "--fallback needs --min-confidence, the confidence below which a file is "
            "read in the fallback";
        return false;
    }
    if (o->json && !o->list && !o->detect) {
        *error = "--json goes with --list or --detect";
        return false;
    }
    return true;
}

// fputs does no formatting, so a '%' added to this text needs no doubling. The defaults in
// brackets, such as 64 and 16, are plain text and do not follow the constants in the code.
void printUsage(std::FILE *to) {
    std::fputs(
        "usage: textfilter [options] [FILE...]   (no FILE, or '-': standard input)\n"
        "Reads text files in any encoding it knows and writes them as UTF-8.\n"
        "\n"
        "Reading:\n"
        "  -e, --encoding NAME     the files' encoding (default: identify each file);\n"
        "                          utf-8,ENC for mixed text; -l lists the names\n"
        "      --binary            read files that look binary all the same\n"
        "      --strict            stop a file at its first unreadable byte (exit 3)\n"
        "      --buffer-kb N       the filter's input buffer, 1 to 1048576 KiB (64)\n"
        "      --file-type N       the file type passed to the filter (--info lists them)\n"
        "Identification:\n"
        "      --detect            print FILE: ENCODING (confidence N), convert nothing\n"
        "      --json, --all       with --detect: JSON lines; every candidate\n"
        "      --min-confidence N  fail a file identified below N, 0 to 100 (exit 4)\n"
        "      --fallback ENC      with --min-confidence: read such a file in ENC\n"
        "      --prefer ENC,...    hints: these encodings are likelier\n"
        "      --lang LL,...       hints: text in these languages is likelier\n"
        "      --stream-read-ahead N  MiB of an ASCII stream read before deciding (16)\n"
        "Output:\n"
        "  -o, --output FILE       write to FILE, whole or not at all\n"
        "      --output-dir DIR    write each file to DIR/its name (-r: its path below)\n"
        "  -i, --in-place          replace each FILE by its UTF-8 text, atomically\n"
        "      --backup SUFFIX     with -i: keep the original as FILE+SUFFIX\n"
        "      --force             with -i: convert a file that is already UTF-8\n"
        "  -r, --recursive         a folder stands for the files below it\n"
        "  -j, --jobs N            N files at a time (--output-dir, -i or --detect;\n"
        "                          default: every processor the command may use)\n"
        "      --line-ends E       lf (default), crlf, or keep: the input's most used\n"
        "      --keep-bom          UTF-8 output opens with a mark where the input did\n"
        "      --bidi              wrap right-to-left paragraphs in U+202B ... U+202C\n"
        "      --formfeed-as-nul   a form feed becomes U+0000, not a page break\n"
        "      --events            write every call of the filter as JSON Lines\n"
        "Messages:\n"
        "  -v, --verbose           say what was chosen, how sure and why\n"
        "  -q, --quiet             no progress line, no summary\n"
        "Information:\n"
        "  -l, --list              every encoding's name (--json: with its aliases)\n"
        "      --info              what the filter reports about itself\n"
        "      --version, -h, --help\n"
        "\n"
        "Exit status: 0 converted; 1 some file failed; 2 a usage error or a refused\n"
        "plan; 3 damage under --strict; 4 below --min-confidence (1 over 4 over 3).\n"
        "man textfilter has the details.\n",
        to);
}
