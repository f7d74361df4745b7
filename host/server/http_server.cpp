#include "http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "connection_watch.h"
#include "convert.h"
#include "filter_info.h"
#include "detection_json.h"
#include "output/writers.h"
#include "request_options.h"
#include "spool.h"
#include "text_channel.h"

namespace server {

namespace {

// The size of the pieces a response is sent in, and of a connection's
// buffers (which bound a request's headers too).
const size_t kResponseBlock = 256 * 1024;
const size_t kConnectionMemory = 128 * 1024;
// A body refused only as it arrives (too large, and chunked or longer than
// it said; or one the spool cannot hold) cannot be answered before it ends:
// the rest is read and dropped, up to this much, and then the refusal sent;
// a body going on past it is cut off.
const uint64_t kDiscardLimit = 64 << 20;
// Seconds a client turned away as busy is asked to wait.
const char kRetryAfter[] = "1";
const char kJson[] = "application/json";
const char kText[] = "text/plain; charset=utf-8";
const char kDamageHeaders[] = "Textfilter-Damage, Textfilter-First-Damage";

enum class Endpoint { Text, Detect, Encodings, Version, Health };

struct Route {
    const char *path;
    Endpoint endpoint;
    bool takesBody;  // PUT or POST; otherwise GET (and HEAD)
};

const Route kRoutes[] = {
    {"/text", Endpoint::Text, true},
    {"/detect", Endpoint::Detect, true},
    {"/encodings", Endpoint::Encodings, false},
    {"/version", Endpoint::Version, false},
    {"/health", Endpoint::Health, false},
};

using Clock = std::chrono::steady_clock;

// A header value with no line breaks or other control bytes in it.
std::string headerValue(const std::string &text) {
    std::string value = text;
    for (char &c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return value;
}

std::string clientAddress(MHD_Connection *c) {
    const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) return "-";
    char text[INET6_ADDRSTRLEN] = "-";
    const sockaddr *a = info->client_addr;
    if (a->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(a)->sin_addr, text, sizeof text);
    else if (a->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(a)->sin6_addr, text,
                  sizeof text);
    return text;
}

std::string header(MHD_Connection *c, const char *name) {
    const char *value = MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
    return value != nullptr ? value : "";
}

// A query parameter with every byte the client sent, a NUL among them.
MHD_Result collectParameter(void *cls, MHD_ValueKind, const char *key, size_t keySize,
                            const char *value, size_t valueSize) {
    auto *query = static_cast<std::vector<QueryParameter> *>(cls);
    QueryParameter p;
    if (key != nullptr) p.name.assign(key, keySize);
    p.hasValue = value != nullptr;
    if (value != nullptr) p.value.assign(value, valueSize);
    query->push_back(std::move(p));
    return MHD_YES;
}

// How often the headers that say where a body ends were given.
struct BodyFraming {
    int contentLengths = 0;
    int transferEncodings = 0;
};

MHD_Result countFraming(void *cls, MHD_ValueKind, const char *key, size_t, const char *, size_t) {
    auto *framing = static_cast<BodyFraming *>(cls);
    if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) ++framing->contentLengths;
    if (strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) ++framing->transferEncodings;
    return MHD_YES;
}

// Why the request's framing is ambiguous ("" when it is not): a proxy in
// front could take its body to end elsewhere than the server does.
std::string ambiguousFraming(MHD_Connection *c) {
    BodyFraming framing;
    MHD_get_connection_values_n(c, MHD_HEADER_KIND, countFraming, &framing);
    if (framing.contentLengths > 1) return "Content-Length given more than once";
    if (framing.transferEncodings > 1) return "Transfer-Encoding given more than once";
    if (framing.contentLengths > 0 && framing.transferEncodings > 0)
        return "both Content-Length and Transfer-Encoding";
    return "";
}

std::string encodingsJson() {
    std::string json = "[";
    for (const tfhost::Encoding &e : tfhost::encodings()) {
        if (json.size() > 1) json += ",";
        json += "{\"name\":" + tfhost::jsonString(e.name) +
                ",\"label\":" + tfhost::jsonString(e.label) + ",\"aliases\":[";
        std::string aliases = e.aliases;
        size_t at = 0, count = 0;
        while ((at = aliases.find_first_not_of(' ', at)) != std::string::npos) {
            size_t end = aliases.find(' ', at);
            if (end == std::string::npos) end = aliases.size();
            json += (count++ ? "," : "") + tfhost::jsonString(aliases.substr(at, end - at));
            at = end;
        }
        json += "]}";
    }
    return json + "]\n";
}

}  // namespace

// The work of one /text or /detect request, shared by the connection that
// sends the answer and the job that makes it. The job writes detection and
// result before it closes the channel, and the connection reads them only
// once it has seen the channel full or closed.
struct HttpServer::Conversion {
    Spool body;
    Spool text;  // under strict, the whole text, in a file, before any of it is sent
    RequestOptions options;
    bool detectOnly = false;
    TextChannel channel;
    tfhost::Detection detection;
    tfhost::ConvertResult result;
    std::atomic<uint64_t> sent{0};     // bytes of text handed to the connection
    MHD_Response *response = nullptr;  // the streamed response, for its trailer
    // The request's place in the pool, given back once the conversion is
    // done: a client still reading the text holds its connection, no job.
    JobPool *pool = nullptr;
    std::atomic<bool> holdsPlace{false};

    void run() {
        if (detectOnly)
            identifyBody();
        else
            convertBody();
        channel.close();
        leavePlace();
    }

    void leavePlace() {
        if (holdsPlace.exchange(false)) pool->leave();
    }

    void identifyBody() {
        tfhost::Source source;
        if (!body.source(&source)) return failRead();
        tfhost::ConvertOptions o = options.convert;
        o.identify.candidates = options.candidates;
        result = tfhost::identifyFile(source, o);
        detection = result.detection;
    }

    void convertBody() {
        std::unique_ptr<tfhost::InputFile> input;
        tfhost::Source source;
        if (!body.source(&source)) return failRead();
        result.status = tfhost::openInput(source, &input, &result.error);
        if (result.status != tfhost::Status::Ok) return;
        if (options.convert.strict && !text.openFile()) {
            result.status = tfhost::Status::WriteError;
            result.error = errno;
            return;
        }
        tfhost::FdSink spooled(text.fd());
        tfhost::Sink &sink = options.convert.strict ? static_cast<tfhost::Sink &>(spooled) : channel;
        // The decision first, so the connection can send it in the headers
        // ahead of the text.
        tfhost::Conversion conversion(*input, options.convert, sink);
        detection = conversion.detection();
        result = conversion.run();
    }

    void failRead() {
        result.status = tfhost::Status::ReadError;
        result.error = errno;
    }
};

struct HttpServer::Request {
    Clock::time_point start = Clock::now();
    std::string path;    // as the client sent it, before any percent-decoding
    bool begun = false;  // the headers have been seen
    ConnectionWatch::Entry *watch = nullptr;
    Clock::time_point bodyStart;
    const Route *route = nullptr;
    LogEntry log;
    bool counted = false;   // in inFlight_
    bool answered = false;  // a response is queued
    bool streamed = false;  // the response is the text, from the channel
    // The status (413, 507) and error of a body refused as it arrived: what
    // was held of it is gone, and the rest is dropped.
    unsigned refused = 0;
    std::string refusal;
    uint64_t dropped = 0;    // bytes of it read and dropped since
    uint64_t bodyBytes = 0;  // of the body, kept or dropped
    std::shared_ptr<Conversion> conversion;
};

// The callbacks the HTTP daemon makes, and the answers they queue.
struct Handlers {
    static MHD_Result access(void *cls, MHD_Connection *c, const char *, const char *method,
                             const char *, const char *upload, size_t *uploadSize, void **context) {
        auto &s = *static_cast<HttpServer *>(cls);
        auto *r = static_cast<HttpServer::Request *>(*context);
        if (!r->begun) {
            r->begun = true;
            r->log.client = clientAddress(c);
            r->log.method = method;
            return begin(s, *r, c, method);
        }
        if (r->answered) {
            *uploadSize = 0;  // the rest of a refused body is dropped
            return MHD_YES;
        }
        if (!r->route->takesBody) {
            if (*uploadSize == 0) return answerGet(s, *r, c);
            *uploadSize = 0;  // a body sent with a GET is dropped
            return MHD_YES;
        }
        if (*uploadSize != 0) return receive(s, *r, upload, uploadSize);
        return finish(s, *r, c);
    }

    // The request line is in: the request begins, and its headers are due.
    static void *requestLine(void *, const char *uri, MHD_Connection *c) {
        auto *r = new HttpServer::Request;
        r->path.assign(uri, std::strcspn(uri, "?"));
        r->log.path = r->path;
        r->watch = watchOf(c);
        return r;
    }

    static ConnectionWatch::Entry *watchOf(MHD_Connection *c) {
        const MHD_ConnectionInfo *info =
            MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info != nullptr ? static_cast<ConnectionWatch::Entry *>(info->socket_context)
                               : nullptr;
    }

    static void setDeadline(HttpServer &s, ConnectionWatch::Entry *watch,
                            ConnectionWatch::Phase phase, Clock::time_point deadline) {
        if (watch != nullptr) s.watch_.set(watch, phase, deadline);
    }

    static std::chrono::seconds seconds(unsigned n) { return std::chrono::seconds(n); }

    // A connection's life: from its start it is watched, and its first
    // request's headers are due.
    static void connection(void *cls, MHD_Connection *c, void **socketContext,
                           MHD_ConnectionNotificationCode code) {
        auto &s = *static_cast<HttpServer *>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo *info =
                MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            if (info == nullptr) return;
            auto *watch = s.watch_.add(info->connect_fd);
            *socketContext = watch;
            setDeadline(s, watch, ConnectionWatch::Phase::Headers,
                        Clock::now() + seconds(s.options_.headerTimeout));
        } else if (*socketContext != nullptr) {
            s.watch_.remove(static_cast<ConnectionWatch::Entry *>(*socketContext));
            *socketContext = nullptr;
        }
    }

    static void completed(void *cls, MHD_Connection *, void **context,
                          MHD_RequestTerminationCode code) {
        auto &s = *static_cast<HttpServer *>(cls);
        auto *r = static_cast<HttpServer::Request *>(*context);
        if (r == nullptr) return;
        *context = nullptr;
        // A connection kept open waits as long for its next request's headers.
        setDeadline(s, r->watch, ConnectionWatch::Phase::Headers,
                    Clock::now() + seconds(s.options_.headerTimeout));
        if (r->conversion) r->conversion->channel.cancel();
        if (r->streamed) r->log.bytesOut = r->conversion->sent;
        r->log.aborted = code != MHD_REQUEST_TERMINATED_COMPLETED_OK;
        r->log.milliseconds =
            std::chrono::duration<double, std::milli>(Clock::now() - r->start).count();
        // A request the HTTP library refused before its headers were whole
        // (a bad Content-Length, headers too large) was never begun here.
        if (r->begun) s.log_.write(r->log);
        if (r->conversion) r->conversion->leavePlace();
        if (r->counted) {
            std::lock_guard<std::mutex> hold(s.lock_);
            --s.inFlight_;
        }
        delete r;
    }

    // The first call, with the headers: route, check, admit, or answer at once.
    static MHD_Result begin(HttpServer &s, HttpServer::Request &r, MHD_Connection *c,
                            const char *method) {
        // Whatever the answer, it has its time to be sent; a body taken in
        // has its own deadline first.
        setDeadline(s, r.watch, ConnectionWatch::Phase::Response,
                    Clock::now() + seconds(s.options_.responseTimeout));
        {
            std::lock_guard<std::mutex> hold(s.lock_);
            if (!s.draining_) {
                r.counted = true;
                ++s.inFlight_;
            }
        }
        if (!r.counted)
            return error(r, c, MHD_HTTP_SERVICE_UNAVAILABLE, "shutting down",
                         {{MHD_HTTP_HEADER_CONNECTION, "close"},
                          {MHD_HTTP_HEADER_RETRY_AFTER, kRetryAfter}});
        std::string ambiguous = ambiguousFraming(c);
        if (!ambiguous.empty())
            return error(r, c, MHD_HTTP_BAD_REQUEST, ambiguous,
                         {{MHD_HTTP_HEADER_CONNECTION, "close"}});
        if (!s.token_.empty() && !sameToken(bearerToken(header(c, "Authorization")), s.token_))
            return error(r, c, MHD_HTTP_UNAUTHORIZED, "a bearer token is required");
        for (const Route &route : kRoutes)
            if (r.path == route.path) r.route = &route;
        if (r.route == nullptr) return error(r, c, MHD_HTTP_NOT_FOUND, "no such endpoint");
        bool isGet = std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0;
        bool isPut = std::strcmp(method, "PUT") == 0 || std::strcmp(method, "POST") == 0;
        if (r.route->takesBody ? !isPut : !isGet)
            return error(r, c, MHD_HTTP_METHOD_NOT_ALLOWED,
                         r.route->takesBody ? "use PUT or POST" : "use GET",
                         {{"Allow", r.route->takesBody ? "PUT, POST" : "GET, HEAD"}});
        // A GET is answered on the next call: the HTTP library closes a
        // connection whose answer was queued with the headers.
        if (!r.route->takesBody) return MHD_YES;

        auto conversion = std::make_shared<HttpServer::Conversion>();
        conversion->detectOnly = r.route->endpoint == Endpoint::Detect;
        std::vector<QueryParameter> query;
        MHD_get_connection_values_n(c, MHD_GET_ARGUMENT_KIND, collectParameter, &query);
        std::string why;
        if (!parseRequestOptions(query, &conversion->options, &why))
            return error(r, c, MHD_HTTP_BAD_REQUEST, why);
        std::string declared = header(c, MHD_HTTP_HEADER_CONTENT_LENGTH);
        uint64_t length = 0;
        if (!declared.empty() && parseContentLength(declared, &length) &&
            length > s.options_.maxBody)
            return error(r, c, MHD_HTTP_CONTENT_TOO_LARGE, tooLargeText(s));
        if (!s.pool_.admit())
            return error(r, c, MHD_HTTP_TOO_MANY_REQUESTS, "every job is busy; retry later",
                         {{MHD_HTTP_HEADER_RETRY_AFTER, kRetryAfter}});
        conversion->pool = &s.pool_;
        conversion->holdsPlace = true;
        r.conversion = std::move(conversion);
        r.bodyStart = Clock::now();
        setDeadline(s, r.watch, ConnectionWatch::Phase::Body,
                    r.bodyStart + seconds(s.options_.headerTimeout));
        return MHD_YES;
    }

    // A piece of the body: onto the spool, or refused once past the limit or
    // when the spool cannot take it.
    static MHD_Result receive(HttpServer &s, HttpServer::Request &r, const char *data,
                              size_t *size) {
        bodyProgress(s, r, *size);
        if (r.refused != 0) {
            r.dropped += *size;
            *size = 0;
            return r.dropped <= kDiscardLimit ? MHD_YES : MHD_NO;
        }
        Spool &body = r.conversion->body;
        if (body.size() + *size > s.options_.maxBody)
            return refuse(r, MHD_HTTP_CONTENT_TOO_LARGE, tooLargeText(s), size);
        if (!body.write(data, *size))
            return refuse(r, MHD_HTTP_INSUFFICIENT_STORAGE,
                          std::string("cannot hold the body: ") + std::strerror(errno), size);
        r.log.bytesIn = body.size();
        *size = 0;
        return MHD_YES;
    }

    // The body's deadline moves on with what has come: after its first
    // headerTimeout seconds it must keep up kMinBodyRate.
    static void bodyProgress(HttpServer &s, HttpServer::Request &r, size_t size) {
        r.bodyBytes += size;
        auto allowed = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(r.bodyBytes) / kMinBodyRate));
        setDeadline(s, r.watch, ConnectionWatch::Phase::Body,
                    r.bodyStart + seconds(s.options_.headerTimeout) + allowed);
    }

    static MHD_Result refuse(HttpServer::Request &r, unsigned status, const std::string &why,
                             size_t *size) {
        r.refused = status;
        r.refusal = why;
        r.conversion->leavePlace();
        r.conversion.reset();
        r.dropped = *size;
        *size = 0;
        return MHD_YES;
    }

    // The whole body is in: convert or identify it on the pool, then answer.
    static MHD_Result finish(HttpServer &s, HttpServer::Request &r, MHD_Connection *c) {
        setDeadline(s, r.watch, ConnectionWatch::Phase::Response,
                    Clock::now() + seconds(s.options_.responseTimeout));
        if (r.refused != 0) return error(r, c, r.refused, r.refusal);
        std::shared_ptr<HttpServer::Conversion> conversion = r.conversion;
        s.pool_.submit([conversion] { conversion->run(); });
        conversion->channel.waitClosedOrFull();
        uint64_t size = 0;
        bool whole = conversion->channel.holdsEverything(&size);
        const tfhost::ConvertResult &result = conversion->result;
        if (conversion->detection.encoding != nullptr)
            r.log.encoding = conversion->detection.encoding->name;
        if (conversion->detectOnly) return answerDetection(r, c, result);
        if (whole && result.status != tfhost::Status::Ok) return failed(r, c, result);
        MHD_Response *response = nullptr;
        if (conversion->options.convert.strict) {
            // The text is whole in its own file: sent from there, its damage known.
            response = MHD_create_response_from_fd(result.bytesOut, conversion->text.release());
            r.log.bytesOut = result.bytesOut;
        } else if (whole) {
            // Known whole, it goes from one buffer: a response read through
            // a callback costs a block of kResponseBlock, cleared, however
            // short the text.
            std::string text = conversion->channel.takeEverything();
            response =
                MHD_create_response_from_buffer(text.size(), &text[0], MHD_RESPMEM_MUST_COPY);
            r.log.bytesOut = text.size();
        } else {
            response = MHD_create_response_from_callback(
                MHD_SIZE_UNKNOWN, kResponseBlock, readText,
                new std::shared_ptr<HttpServer::Conversion>(conversion), freeText);
            conversion->response = response;
            r.streamed = true;
        }
        if (response == nullptr) return MHD_NO;
        // The damage goes in the headers when it is known before the text is
        // sent, and in a trailer when the text is sent as it is converted.
        if (whole)
            addDamage(response, result, MHD_add_response_header);
        else
            MHD_add_response_header(response, MHD_HTTP_HEADER_TRAILER, kDamageHeaders);
        const tfhost::Detection &d = conversion->detection;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kText);
        MHD_add_response_header(response, "Textfilter-Encoding", d.encoding->name);
        MHD_add_response_header(response, "Textfilter-Confidence",
                                std::to_string(d.confidence).c_str());
        MHD_add_response_header(response, "Textfilter-Reason", headerValue(d.reason).c_str());
        if (d.runnerUp != nullptr)
            MHD_add_response_header(response, "Textfilter-Runner-Up", d.runnerUp->name);
        if (d.language != nullptr)
            MHD_add_response_header(response, "Textfilter-Language", d.language);
        return queue(r, c, MHD_HTTP_OK, response);
    }

    // The text as it comes; a conversion that fails part way cuts the
    // response short, so the client cannot take it for the whole text.
    static ssize_t readText(void *cls, uint64_t, char *to, size_t max) {
        HttpServer::Conversion &conversion =
            **static_cast<std::shared_ptr<HttpServer::Conversion> *>(cls);
        size_t n = conversion.channel.read(to, max);
        if (n > 0) {
            conversion.sent += n;
            return static_cast<ssize_t>(n);
        }
        if (conversion.result.status != tfhost::Status::Ok || conversion.channel.broken())
            return MHD_CONTENT_READER_END_WITH_ERROR;
        addDamage(conversion.response, conversion.result, MHD_add_response_footer);
        return MHD_CONTENT_READER_END_OF_STREAM;
    }

    // Textfilter-Damage: the U+FFFD written for bytes that could not be read;
    // Textfilter-First-Damage: the input offset of the first, when known.
    static void addDamage(MHD_Response *response, const tfhost::ConvertResult &result,
                          MHD_Result (*add)(MHD_Response *, const char *, const char *)) {
        add(response, "Textfilter-Damage", std::to_string(result.damage).c_str());
        if (result.firstDamage >= 0)
            add(response, "Textfilter-First-Damage", std::to_string(result.firstDamage).c_str());
    }

    static void freeText(void *cls) {
        delete static_cast<std::shared_ptr<HttpServer::Conversion> *>(cls);
    }

    static MHD_Result answerGet(HttpServer &s, HttpServer::Request &r, MHD_Connection *c) {
        switch (r.route->endpoint) {
            case Endpoint::Encodings:
                return answer(r, c, MHD_HTTP_OK, encodingsJson(), kJson);
            case Endpoint::Version:
                return answer(r, c, MHD_HTTP_OK,
                              "{\"version\":" + tfhost::jsonString(TF_VERSION) +
                                  ",\"filter_built\":" +
                                  tfhost::jsonString(tfhost::filterBuildStamp()) + "}\n",
                              kJson);
            default:
                return answer(r, c, MHD_HTTP_OK,
                              "{\"status\":\"ok\",\"jobs\":" + std::to_string(s.pool_.jobs()) +
                                  ",\"queue\":" + std::to_string(s.options_.queue) +
                                  ",\"running\":" + std::to_string(s.pool_.running()) +
                                  ",\"admitted\":" + std::to_string(s.pool_.admitted()) + "}\n",
                              kJson);
        }
    }

    // An empty or binary body is an answer of its own here, as for the
    // command's --detect --json.
    static MHD_Result answerDetection(HttpServer::Request &r, MHD_Connection *c,
                                      const tfhost::ConvertResult &result) {
        switch (result.status) {
            case tfhost::Status::Ok:
            case tfhost::Status::EmptyFile:
            case tfhost::Status::BinaryFile:
            case tfhost::Status::LowConfidence:
                return answer(r, c, MHD_HTTP_OK, tfhost::detectionJson("", result), kJson);
            default:
                return failed(r, c, result);
        }
    }

    static MHD_Result failed(HttpServer::Request &r, MHD_Connection *c,
                             const tfhost::ConvertResult &result) {
        switch (result.status) {
            case tfhost::Status::BinaryFile:
                return error(r, c, MHD_HTTP_UNSUPPORTED_MEDIA_TYPE,
                             "the body looks binary (binary=1 reads it all the same)");
            case tfhost::Status::EmptyFile:
                return error(r, c, MHD_HTTP_UNPROCESSABLE_CONTENT, "empty body");
            case tfhost::Status::Refused:
                return error(r, c, MHD_HTTP_UNPROCESSABLE_CONTENT, "the filter refused the body");
            case tfhost::Status::Damaged:
            case tfhost::Status::LowConfidence:
                return error(r, c, MHD_HTTP_UNPROCESSABLE_CONTENT, tfhost::resultMessage(result));
            case tfhost::Status::WriteError:
                // Only a spool is written to before the status is sent.
                return error(r, c, MHD_HTTP_INSUFFICIENT_STORAGE,
                             "cannot hold the text: " + tfhost::resultMessage(result));
            default:
                return error(r, c, MHD_HTTP_INTERNAL_SERVER_ERROR, tfhost::resultMessage(result));
        }
    }

    static std::string tooLargeText(HttpServer &s) {
        return "the body is larger than " + std::to_string(s.options_.maxBody) + " bytes";
    }

    struct Header {
        const char *name;
        const char *value;
    };

    static MHD_Result error(HttpServer::Request &r, MHD_Connection *c, unsigned status,
                            const std::string &why, std::initializer_list<Header> extra = {}) {
        r.log.error = why;
        std::string body = "{\"error\":" + tfhost::jsonString(why) +
                           ",\"status\":" + std::to_string(status) + "}\n";
        return answer(r, c, status, body, kJson, extra);
    }

    static MHD_Result answer(HttpServer::Request &r, MHD_Connection *c, unsigned status,
                             const std::string &body, const char *type,
                             std::initializer_list<Header> extra = {}) {
        MHD_Response *response = MHD_create_response_from_buffer(
            body.size(), const_cast<char *>(body.data()), MHD_RESPMEM_MUST_COPY);
        if (response == nullptr) return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
        for (const Header &h : extra)
            MHD_add_response_header(response, h.name, h.value);
        r.log.bytesOut = body.size();
        return queue(r, c, status, response);
    }

    static MHD_Result queue(HttpServer::Request &r, MHD_Connection *c, unsigned status,
                            MHD_Response *response) {
        MHD_Result queued = MHD_queue_response(c, status, response);
        MHD_destroy_response(response);
        r.answered = true;
        r.log.status = static_cast<int>(status);
        return queued;
    }

    static void logError(void *cls, const char *format, va_list args) {
        auto &s = *static_cast<HttpServer *>(cls);
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        std::string line = text;
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        s.log_.note("http: " + line);
    }
};

HttpServer::HttpServer(const ServerOptions &options, std::string token)
    : options_(options),
      token_(std::move(token)),
      log_(options.jsonLog),
      pool_(options.jobs, options.queue) {}

HttpServer::~HttpServer() {
    stop();
}

bool HttpServer::start(int listenFd, std::string *error) {
    // Connections past the caps, overall and from one address, are closed as
    // they are accepted: nothing of theirs has been read to answer.
    daemon_ = MHD_start_daemon(
        MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL |
            MHD_USE_ERROR_LOG,
        0, nullptr, nullptr, &Handlers::access, this, MHD_OPTION_EXTERNAL_LOGGER,
        &Handlers::logError, this, MHD_OPTION_LISTEN_SOCKET, listenFd,
        MHD_OPTION_CONNECTION_TIMEOUT, options_.timeout, MHD_OPTION_CONNECTION_LIMIT,
        options_.maxConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, options_.maxPerClient,
        MHD_OPTION_URI_LOG_CALLBACK, &Handlers::requestLine, this, MHD_OPTION_NOTIFY_CONNECTION,
        &Handlers::connection, this, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
        MHD_OPTION_NOTIFY_COMPLETED, &Handlers::completed, this, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        *error = "the HTTP daemon did not start";
        return false;
    }
    return true;
}

void HttpServer::beginDrain() {
    std::lock_guard<std::mutex> hold(lock_);
    draining_ = true;
}

bool HttpServer::drained() {
    std::lock_guard<std::mutex> hold(lock_);
    return inFlight_ == 0;
}

void HttpServer::stop() {
    if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

}  // namespace server
