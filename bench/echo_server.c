/* The yardstick of the server benchmark: a bare libmicrohttpd server that
 * answers each request with its own body, in the daemon mode
 * textfilter-server uses (a thread per connection, poll), and nothing else:
 * what HTTP alone costs on this machine, with the library's own defaults
 * otherwise (its connection memory among them). The benchmark builds it.
 *   echo_server PORT_FILE   (listens on a free loopback port, written there) */

#include <arpa/inet.h>
#include <microhttpd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct body {
    char *data;
    size_t size;
};

static enum MHD_Result echo(void *cls, struct MHD_Connection *c, const char *url,
                            const char *method, const char *version, const char *upload,
                            size_t *upload_size, void **context) {
    struct body *b = *context;
    (void)cls, (void)url, (void)method, (void)version;
    if (b == NULL) {
        *context = calloc(1, sizeof *b);
        return *context != NULL ? MHD_YES : MHD_NO;
    }
    if (*upload_size != 0) {
        char *grown = realloc(b->data, b->size + *upload_size);
        if (grown == NULL) return MHD_NO;
        memcpy(grown + b->size, upload, *upload_size);
        b->data = grown;
        b->size += *upload_size;
        *upload_size = 0;
        return MHD_YES;
    }
    struct MHD_Response *r =
        MHD_create_response_from_buffer(b->size, b->data, MHD_RESPMEM_MUST_COPY);
    if (r == NULL) return MHD_NO;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
    enum MHD_Result queued = MHD_queue_response(c, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return queued;
}

static void completed(void *cls, struct MHD_Connection *c, void **context,
                      enum MHD_RequestTerminationCode code) {
    struct body *b = *context;
    (void)cls, (void)c, (void)code;
    if (b != NULL) free(b->data);
    free(b);
    *context = NULL;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: echo_server PORT_FILE\n");
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, NULL);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    struct MHD_Daemon *d = MHD_start_daemon(
        MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL, 0, NULL,
        NULL, echo, NULL, MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_CONNECTION_LIMIT, 1024u,
        MHD_OPTION_NOTIFY_COMPLETED, completed, NULL, MHD_OPTION_END);
    if (d == NULL) return 1;
    const union MHD_DaemonInfo *info = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT);
    FILE *f = fopen(argv[1], "w");
    if (f == NULL || info == NULL) return 1;
    fprintf(f, "%u\n", (unsigned)info->port);
    fclose(f);
    int signal = 0;
    sigwait(&stop, &signal);
    MHD_stop_daemon(d);
    return 0;
}
