/*
 * textfilter_host.h -- identify a file's encoding and read its text as UTF-8.
 *
 * The C interface of libtextfilter_host.so: what the textfilter command does,
 * for programs in any language that can call C. It identifies the encoding of
 * bytes, a path or a descriptor; converts a path to a path (written whole or
 * not at all) or to memory; and reads a file's text piece by piece into the
 * caller's buffer, with each piece's position in the input.
 *
 * Conventions:
 *   - Every function that can fail returns an int: TFH_OK (0) or a negative
 *     TFH_E_* code; tfh_strerror() gives its text. Pointers the caller passes
 *     for results are written only on success unless said otherwise.
 *   - Handles (tfh_options, tfh_result, tfh_reader) are opaque. Each is made
 *     by one function and released by its own *_free or *_close, which accept
 *     NULL. A handle may be used by one thread at a time; different handles
 *     from different threads at once.
 *   - Strings the library returns belong to the handle they came from and stay
 *     valid until it is freed. Memory the library hands over (converted text)
 *     is released with tfh_free().
 *   - The library does nothing process-wide: it installs no signal handler,
 *     leaves no option of the filter set after a call returns, and removes only
 *     the temporary files it made itself.
 */
#ifndef TEXTFILTER_HOST_H
#define TEXTFILTER_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TFH_API __attribute__((visibility("default")))
#else
#define TFH_API
#endif

/* ---- Results of calls --------------------------------------------------- */

#define TFH_OK 0
#define TFH_END 1                     /* tfh_reader_read: no more text */
#define TFH_E_ARGUMENT (-1)           /* a required pointer is NULL, or a size is 0 */
#define TFH_E_NO_MEMORY (-2)          /* an allocation failed */
#define TFH_E_UNKNOWN_OPTION (-3)     /* tfh_options_set: no option has that name */
#define TFH_E_BAD_VALUE (-4)          /* tfh_options_set: the value does not fit the option */
#define TFH_E_UNKNOWN_ENCODING (-5)   /* the "encoding" option names no known encoding */
#define TFH_E_NO_SUCH_FILE (-6)       /* the path names nothing */
#define TFH_E_PERMISSION (-7)         /* the input cannot be opened for reading */
#define TFH_E_IS_DIRECTORY (-8)       /* the path names a folder */
#define TFH_E_READ (-9)               /* the input could not be read (tfh_result_errno says why) */
#define TFH_E_EMPTY (-10)             /* the input holds no bytes (only where text is required) */
#define TFH_E_BINARY (-11)            /* the input is not text (set "binary" to read it anyway) */
#define TFH_E_REFUSED (-12)           /* the filter refused the input */
#define TFH_E_WRITE (-13)             /* the output could not be written (see tfh_result_errno) */
#define TFH_E_CANNOT_REPOSITION (-14) /* a stream could not go back as far as the filter asked */
#define TFH_E_SMALL_BUFFER (-15)      /* tfh_reader_read: the next piece needs a larger buffer */
#define TFH_E_CALLBACK (-16)          /* a caller's callback failed or answered out of range */
#define TFH_E_DAMAGED (-17)           /* "strict": the input holds bytes that are not text */
#define TFH_E_LOW_CONFIDENCE (-18)    /* identified below "min-confidence", with no "fallback" */
#define TFH_E_REENTERED (-19)         /* tfh_reader_read from inside a read of the same reader */

/* The text for a result code ("no such file", ...); never NULL. */
TFH_API const char *tfh_strerror(int code);

/* The library's version, "MAJOR.MINOR.PATCH". */
TFH_API const char *tfh_version(void);

/* ---- Options ------------------------------------------------------------ */

typedef struct tfh_options tfh_options;

/* A set of options with every option at its default. NULL when out of memory. */
TFH_API tfh_options *tfh_options_new(void);
TFH_API void tfh_options_free(tfh_options *options);

/*
 * Set an option by name, the value as the command's option takes it:
 *   "encoding"   a name or alias (as `textfilter --list` lists them), or ""
 *                to identify the encoding (the default);
 *   "buffer-kb"  the filter's input buffer, 1 to 1048576 KiB (default 64);
 *   "bidi"       "1" marks right-to-left paragraphs (U+202B ... U+202C), "0" not;
 *   "binary"     "1" reads an input that looks binary all the same;
 *   "strict"     "1" fails an input holding bytes its encoding cannot read
 *                with TFH_E_DAMAGED (tfh_result_first_damage says where),
 *                writing no output file and handing over no text;
 *   "candidates" "1" lists the answer, the runner-up and the other
 *                encodings that read the input cleanly into other text (see
 *                tfh_result_candidate);
 *   "prefer"     hints: a comma-separated list of encodings; one that reads
 *                the input cleanly wins unless its reading is far worse
 *                than the best (the man page's rule for --prefer);
 *   "lang"       hints: ISO 639-1 codes ("ru,uk"); the answer is an
 *                encoding of those languages whenever one reads the input
 *                cleanly. Hints never override a byte-order mark, valid
 *                UTF-8 beyond ASCII or an encoding the bytes rule out;
 *   "min-confidence" 0 to 100: an input identified below it fails with
 *                TFH_E_LOW_CONFIDENCE, unless
 *   "fallback"   names the encoding to read such an input in instead.
 * A flag also takes "true"/"false", "yes"/"no" or "on"/"off"; a value holding
 * a control byte fits no option. The names are textfilter-server's query
 * options too (one table in the host library sets both).
 * TFH_E_UNKNOWN_OPTION, TFH_E_BAD_VALUE or TFH_E_UNKNOWN_ENCODING otherwise,
 * and the options stay as they were. Every function below takes a NULL
 * options pointer for all defaults, and copies what it needs: the options may
 * be changed or freed as soon as the call returns.
 */
TFH_API int tfh_options_set(tfh_options *options, const char *name, const char *value);

/* ---- What a call found -------------------------------------------------- */

typedef struct tfh_result tfh_result;

/*
 * A result records what an identification or a conversion found. Functions
 * that take a tfh_result ** store a new one there whenever they got far enough
 * to have one (also on most failures: the encoding of a binary file, the errno
 * of a read error); otherwise NULL. The caller frees it.
 */
TFH_API void tfh_result_free(tfh_result *result);

/* The encoding read, by its canonical name ("shift_jis"); "" when none was settled. */
TFH_API const char *tfh_result_encoding(const tfh_result *result);
/* How sure identification is, 0 to 100 (100 where the encoding was named). */
TFH_API int tfh_result_confidence(const tfh_result *result);
/* Why, for people ("valid UTF-8", "named"). */
TFH_API const char *tfh_result_reason(const tfh_result *result);
/* The next likeliest encoding, where the evidence had one; else "". */
TFH_API const char *tfh_result_runner_up(const tfh_result *result);
/* The language of the text (ISO 639-1), where the evidence gives one; else "". */
TFH_API const char *tfh_result_language(const tfh_result *result);
/*
 * With the "candidates" option: how many encodings were listed (at most
 * ten, best first), and the one at index: its name, confidence
 * and language ("" where none), each pointer may be NULL. TFH_E_ARGUMENT for
 * an index past the count.
 */
TFH_API size_t tfh_result_candidate_count(const tfh_result *result);
TFH_API int tfh_result_candidate(const tfh_result *result, size_t index, const char **encoding,
                                 int *confidence, const char **language);
/* The identification as one JSON object, as `textfilter --detect --json` prints it. */
TFH_API const char *tfh_result_json(const tfh_result *result);
/* 1 when the bytes look like no text at all. */
TFH_API int tfh_result_binary(const tfh_result *result);
/* The errno behind TFH_E_READ and TFH_E_WRITE; else 0. */
TFH_API int tfh_result_errno(const tfh_result *result);
/* Bytes of input the filter read, and bytes of UTF-8 written. */
TFH_API uint64_t tfh_result_bytes_in(const tfh_result *result);
TFH_API uint64_t tfh_result_bytes_out(const tfh_result *result);
/* 1 when the input held no bytes (converted to no text). */
TFH_API int tfh_result_empty(const tfh_result *result);
/*
 * Damage: how many U+FFFD a conversion wrote for bytes the encoding could not
 * read (not counting U+FFFD that stood in the input itself; under "strict"
 * the first only), and the input offset of the first of them (-1: none).
 * Characters the filter drops by its rules (unpaired UTF-16 surrogates,
 * noncharacters, NUL bytes in byte text) are not counted.
 */
TFH_API uint64_t tfh_result_damage(const tfh_result *result);
TFH_API int64_t tfh_result_first_damage(const tfh_result *result);

/* ---- Identification ----------------------------------------------------- */

/*
 * Identify the encoding of size bytes at data, of the file at path, or of
 * what descriptor fd holds from where it stands (left open, its position
 * unchanged when it can seek). Options used: "encoding" (checks the input as
 * that encoding), "binary". On TFH_OK *result says what was found; TFH_E_EMPTY
 * for an input without bytes, TFH_E_BINARY (with *result) for one that looks
 * binary unless "binary" is set, and the open's errors for a path.
 */
TFH_API int tfh_identify_bytes(const void *data, size_t size, const tfh_options *options,
                               tfh_result **result);
TFH_API int tfh_identify_path(const char *path, const tfh_options *options, tfh_result **result);
TFH_API int tfh_identify_fd(int fd, const tfh_options *options, tfh_result **result);

/* ---- Conversion --------------------------------------------------------- */

/*
 * Convert the file at input to UTF-8 written to output. The output is written
 * whole or not at all: the text goes to a temporary file beside it, renamed
 * over output once complete; on failure the temporary is removed and an
 * existing output keeps its old text. Refuses (TFH_E_ARGUMENT) an output that
 * is the input itself. result may be NULL.
 */
TFH_API int tfh_convert_path_to_path(const char *input, const char *output,
                                     const tfh_options *options, tfh_result **result);

/*
 * Convert the file at path, or size bytes at data, to UTF-8 in memory: on
 * TFH_OK *text points at *length bytes followed by a NUL (not counted), to be
 * released with tfh_free(); an empty input gives empty text. result may be NULL.
 */
TFH_API int tfh_convert_path_to_memory(const char *path, const tfh_options *options, char **text,
                                       size_t *length, tfh_result **result);
TFH_API int tfh_convert_bytes_to_memory(const void *data, size_t size, const tfh_options *options,
                                        char **text, size_t *length, tfh_result **result);

/* Release text the library handed over. NULL is ignored. */
TFH_API void tfh_free(void *text);

/* ---- Reading piece by piece --------------------------------------------- */

typedef struct tfh_reader tfh_reader;

/*
 * The caller's source of bytes for tfh_reader_open_callbacks. read stores up
 * to size bytes at buffer and returns how many (0 at the end, negative on an
 * error); it may be called from the thread that calls tfh_reader_read only.
 * Inside it, tfh_reader_read on the same reader is refused with
 * TFH_E_REENTERED (the read under way goes on unharmed), and
 * tfh_reader_close on it takes effect once that read has returned.
 * seek, which may be NULL for a source that cannot seek, moves to offset
 * bytes from the start and returns 0 (anything else is a failure). Answers
 * out of range (more bytes than asked for) are taken for errors.
 */
typedef long (*tfh_read_fn)(void *context, void *buffer, size_t size);
typedef int (*tfh_seek_fn)(void *context, int64_t offset);

/*
 * Open a reader over the file at path, descriptor fd (read from where it
 * stands, left open; it must stay open until tfh_reader_close), size bytes
 * at data (not copied: they must stay unchanged until tfh_reader_close), or
 * the caller's callbacks with context (which must outlive the reader). The
 * encoding is identified unless "encoding" names it. On TFH_OK *reader is
 * ready to read and, when result is not NULL, *result says what was decided.
 * A source that cannot seek (a pipe, callbacks without seek) is read forward
 * with a bounded look-back, so memory stays flat however long it is.
 */
TFH_API int tfh_reader_open_path(const char *path, const tfh_options *options, tfh_reader **reader,
                                 tfh_result **result);
TFH_API int tfh_reader_open_fd(int fd, const tfh_options *options, tfh_reader **reader,
                               tfh_result **result);
TFH_API int tfh_reader_open_bytes(const void *data, size_t size, const tfh_options *options,
                                  tfh_reader **reader, tfh_result **result);
TFH_API int tfh_reader_open_callbacks(tfh_read_fn read, tfh_seek_fn seek, void *context,
                                      const tfh_options *options, tfh_reader **reader,
                                      tfh_result **result);

/* A buffer of this many bytes always holds the next piece. */
#define TFH_PIECE_MAX (128 * 1024)

/*
 * Copy the next piece of text into buffer: a paragraph, its line end
 * included, or part of a long one (pieces of a paragraph longer than 64 KiB
 * end where the filter splits it). On TFH_OK *length holds its size in
 * bytes of UTF-8 (never a character cut in two; no NUL is added) and, when
 * offset is not NULL, *offset where the piece is read from in the input: its
 * first byte, or the LF of a CR LF that ended the piece before (the two are
 * paired as the text is read on). It is a byte offset in the input for every
 * encoding the filter reads itself; for the
 * encodings the library transcodes first (UTF-32, GB18030, Big5-HKSCS,
 * ISO-2022-KR/-CN, ...), an offset in the UTF-8 made from them. TFH_END once
 * the text is over; TFH_E_SMALL_BUFFER with *length set to the size needed
 * when the piece does not fit (it stays next); TFH_E_READ or
 * TFH_E_CANNOT_REPOSITION when the input failed; under "strict",
 * TFH_E_DAMAGED once the text before the first damage has been read. After an
 * error every further call returns
 * the same error.
 */
TFH_API int tfh_reader_read(tfh_reader *reader, char *buffer, size_t size, size_t *length,
                            int64_t *offset);

/*
 * The damage of the text read (see tfh_result_damage): once tfh_reader_read
 * has returned TFH_END or TFH_E_DAMAGED, the count and the input offset of
 * the first; before that 0 and -1. Either pointer may be NULL.
 */
TFH_API int tfh_reader_damage(const tfh_reader *reader, uint64_t *count, int64_t *first_offset);

/* Close the reader (the source is not closed). NULL is ignored. */
TFH_API void tfh_reader_close(tfh_reader *reader);

#ifdef __cplusplus
}
#endif

#endif
