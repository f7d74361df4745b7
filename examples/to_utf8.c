/*
 * to_utf8.c -- print a file's text as UTF-8, saying on standard error which
 * encoding it was read in: the C interface of libtextfilter_host in a small
 * program.
 *
 *   cc to_utf8.c $(pkg-config --cflags --libs textfilter-host) -o to_utf8
 *   ./to_utf8 notes.txt [ENCODING]
 */
#include <stdio.h>
#include <stdlib.h>

#include <textfilter_host.h>

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s FILE [ENCODING]\n", argv[0]);
        return 2;
    }
    tfh_options *options = tfh_options_new();
    if (options == NULL) return 1;
    if (argc == 3 && tfh_options_set(options, "encoding", argv[2]) != TFH_OK) {
        fprintf(stderr, "%s: unknown encoding %s\n", argv[0], argv[2]);
        return 2;
    }

    tfh_reader *reader = NULL;
    tfh_result *result = NULL;
    int code = tfh_reader_open_path(argv[1], options, &reader, &result);
    tfh_options_free(options);
    if (code != TFH_OK) {
        fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], tfh_strerror(code));
        tfh_result_free(result);
        return 1;
    }
    fprintf(stderr, "%s: %s (confidence %d: %s)\n", argv[1], tfh_result_encoding(result),
            tfh_result_confidence(result), tfh_result_reason(result));
    tfh_result_free(result);

    static char piece[TFH_PIECE_MAX];
    size_t length;
    while ((code = tfh_reader_read(reader, piece, sizeof piece, &length, NULL)) == TFH_OK)
        fwrite(piece, 1, length, stdout);
    tfh_reader_close(reader);
    if (code != TFH_END) {
        fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], tfh_strerror(code));
        return 1;
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
