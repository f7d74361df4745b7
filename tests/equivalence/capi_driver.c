/*
 * capi_driver.c -- one input through every way the C interface converts it,
 * for the front-end equivalence test: a path and bytes to memory, and a
 * reader over a path, over bytes and over callbacks that cannot seek. Each
 * way prints one JSON line: its result code, the text (hexadecimal; null
 * where none was handed over), the encoding and confidence decided, the
 * damage and its first offset.
 *
 *   capi_driver FILE [OPTION=VALUE ...]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "textfilter_host.h"

struct bytes {
    char *data;
    size_t size;
};

/* Returns null data when the file cannot be opened; main turns that into an empty input. Otherwise
   the caller owns the buffer. */
static struct bytes readWhole(const char *path) {
    struct bytes b = {NULL, 0};
    FILE *f = fopen(path, "rb");
    if (f == NULL) return b;
    size_t room = 1 << 16;
    b.data = malloc(room);
    size_t n;
    while (b.data != NULL && (n = fread(b.data + b.size, 1, room - b.size, f)) > 0) {
        b.size += n;
        /* Doubles the buffer as soon as it is full. With no room left, fread would be asked for 0
           bytes, return 0 and look like the end of the file. */
        if (b.size == room) b.data = realloc(b.data, room *= 2);
    }
    fclose(f);
    return b;
}

/* The text collected by a reader. */
struct text {
    char *data;
    size_t size, room;
};

/* Keeps one byte more than the text needs, so even an append of nothing allocates. Room starts at
   65536 and doubles: 65530 bytes plus 10 need 65541, so it grows to 131072. */
static void append(struct text *t, const char *data, size_t size) {
    if (t->size + size + 1 > t->room) {
        while (t->size + size + 1 > t->room)
            t->room = t->room ? t->room * 2 : 1 << 16;
        t->data = realloc(t->data, t->room);
    }
    memcpy(t->data + t->size, data, size);
    t->size += size;
}

/* A source of bytes that cannot seek, handing out at most 4093 at a time. */
struct source {
    const struct bytes *b;
    size_t at;
};

/* Hands out the least of what is left, what was asked for and 4093. With large requests, 10000
   bytes come as 4093, 4093 and 1814, then 0 for the end. */
static long sourceRead(void *context, void *buffer, size_t size) {
    struct source *s = context;
    size_t n = s->b->size - s->at;
    if (n > size) n = size;
    if (n > 4093) n = 4093;
    memcpy(buffer, s->b->data + s->at, n);
    s->at += n;
    return (long)n;
}

static void printLine(const char *mode, int code, const char *text, size_t length,
                      const tfh_result *result, uint64_t damage, int64_t first) {
    printf("{\"mode\":\"%s\",\"code\":%d,\"text\":", mode, code);
    if (text == NULL) {
        printf("null");
    } else {
        putchar('"');
        /* The cast keeps a byte such as E9 from being sign-extended where char is signed, which
           would print ffffffe9 instead of e9. */
        for (size_t i = 0; i < length; ++i)
            printf("%02x", (unsigned char)text[i]);
        putchar('"');
    }
    printf(",\"encoding\":\"%s\",\"confidence\":%d,\"damage\":%llu,\"first\":%lld}\n",
           tfh_result_encoding(result), tfh_result_confidence(result),
           (unsigned long long)damage, (long long)first);
}

/* A path selects the conversion by path; with a null path the bytes are converted. Text is printed
   only on TFH_OK, so any failure shows as null. */
static void toMemory(const char *mode, const char *path, const struct bytes *b,
                     const tfh_options *o) {
    char *text = NULL;
    size_t length = 0;
    tfh_result *result = NULL;
    int code = path != NULL ? tfh_convert_path_to_memory(path, o, &text, &length, &result)
                            : tfh_convert_bytes_to_memory(b->data, b->size, o, &text, &length,
                                                          &result);
    printLine(mode, code, code == TFH_OK ? text : NULL, length, result,
              tfh_result_damage(result), tfh_result_first_damage(result));
    tfh_free(text);
    tfh_result_free(result);
}

static void byReader(const char *mode, const char *path, const struct bytes *b,
                     const tfh_options *o) {
    tfh_reader *reader = NULL;
    tfh_result *result = NULL;
    struct source s = {b, 0};
    int code;
    if (path != NULL)
        code = tfh_reader_open_path(path, o, &reader, &result);
    else if (strcmp(mode, "reader-bytes") == 0)
        code = tfh_reader_open_bytes(b->data, b->size, o, &reader, &result);
    else
        code = tfh_reader_open_callbacks(sourceRead, NULL, &s, o, &reader, &result);
    struct text t = {NULL, 0, 0};
    uint64_t damage = 0;
    int64_t first = -1;
    /* Remembered separately because the read loop overwrites code. An opened reader prints the
       text it gave even if a later read failed, where toMemory prints null. */
    int opened = code == TFH_OK;
    if (opened) {
        static char piece[TFH_PIECE_MAX];
        size_t length = 0;
        while ((code = tfh_reader_read(reader, piece, sizeof piece, &length, NULL)) == TFH_OK)
            append(&t, piece, length);
        /* The normal end is reported as TFH_OK so that the line matches those of the conversions
           to memory. */
        if (code == TFH_END) code = TFH_OK;
        /* Asked after the last read, when the count is complete, and before the close that ends
           the reader. */
        tfh_reader_damage(reader, &damage, &first);
        tfh_reader_close(reader);
    }
    /* Appending nothing makes t.data non-null, so a reader that gave no pieces prints an empty
       string, which printLine keeps apart from null. */
    append(&t, "", 0);
    printLine(mode, code, opened ? t.data : NULL, t.size, result, damage, first);
    free(t.data);
    tfh_result_free(result);
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: capi_driver FILE [OPTION=VALUE ...]\n");
        return 2;
    }
    tfh_options *o = tfh_options_new();
    for (int i = 2; i < argc; ++i) {
        /* Splits the argument in place at its first equals sign, so the value may itself contain
           one. */
        char *equals = strchr(argv[i], '=');
        if (equals == NULL) return 2;
        *equals = '\0';
        int code = tfh_options_set(o, argv[i], equals + 1);
        if (code != TFH_OK) {
            fprintf(stderr, "capi_driver: %s: %s\n", argv[i], tfh_strerror(code));
            return 2;
        }
    }
    const char *path = argv[1];
    struct bytes b = readWhole(path);
    /* Gives the ways that take bytes a valid pointer with size 0 when the file could not be
       opened, while the ways that take a path report their own error. */
    if (b.data == NULL) b.data = malloc(1);
    toMemory("path", path, &b, o);
    toMemory("bytes", NULL, &b, o);
    byReader("reader-path", path, &b, o);
    byReader("reader-bytes", NULL, &b, o);
    byReader("reader-callbacks", NULL, &b, o);
    free(b.data);
    tfh_options_free(o);
    /* Failed conversions are told by the code in each line, not by the exit status; 2 is kept for
       bad arguments. */
    return 0;
}
