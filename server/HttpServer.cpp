/*
 * Accepts plain and TLS connections on Asio I/O threads and runs each as a chain of asynchronous
 * steps: wait for bytes, read the header, match a route, read the body, run the handler, write the
 * reply, then wait again or close. Pending operations and queued jobs hold a shared pointer to the
 * session, so it dies when the last of them lets go. Each connection has its own strand; worker
 * threads post replies back to it instead of touching the stream. The list of reading connections
 * and the open count are shared by all sessions. Listeners must be added before run().
 */
#include "server/HttpServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include "server/Log.h"
#include "server/WireRequest.h"

namespace server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// --- TLS identity ------------------------------------------------------------------------------

struct TlsIdentity::Impl {
    std::string certFile, keyFile;
    // Guards only the context pointer; the two paths are set in the constructor and just read
    // afterwards.
    std::mutex mutex;
    std::shared_ptr<ssl::context> context;  // replaced whole on reload; connections keep theirs

    // Hands out a shared reference, so a connection keeps its context when reload() swaps in
    // another. It is null until reload() has succeeded once, which must happen before a TLS
    // connection is accepted, because Session::make dereferences it.
    std::shared_ptr<ssl::context> current() {
        std::lock_guard<std::mutex> lock(mutex);
        return context;
    }
};

// Only records the paths; nothing is read from disk until reload().
TlsIdentity::TlsIdentity(std::string certFile, std::string keyFile) : impl_(std::make_shared<Impl>()) {
    impl_->certFile = std::move(certFile);
    impl_->keyFile = std::move(keyFile);
}
TlsIdentity::~TlsIdentity() = default;

// Builds and checks a complete new context aside and swaps it in as the last step, so every
// failure return leaves the current one in use.
bool TlsIdentity::reload(std::string& error) {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
    try {
        ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
        ctx->use_certificate_chain_file(impl_->certFile);
        ctx->use_private_key_file(impl_->keyFile, ssl::context::pem);
        if (SSL_CTX_check_private_key(ctx->native_handle()) != 1) {
            error =
                "the TLS key " + impl_->keyFile + " does not belong to the certificate " + impl_->certFile;
            return false;
        }
    } catch (const boost::system::system_error& e) {
        error = "cannot use the TLS certificate " + impl_->certFile + " and key " + impl_->keyFile + ": " +
                e.code().message();
        return false;
    }
    // The lock covers just the pointer swap; file reading is done by now, so accepting connections
    // does not wait for the disk.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->context = std::move(ctx);
    return true;
}

// --- worker pool -------------------------------------------------------------------------------

namespace {

// Runs queued jobs in FIFO order on a fixed set of threads. One mutex guards the queue and the
// stop flag, and jobs run outside it.
class WorkerPool {
  public:
    WorkerPool(int threads, std::size_t limit) : limit_(limit) {
        for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { work(); });
    }
    ~WorkerPool() { stop(); }

    // False when the queue is full (the caller answers 503).
    bool post(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The limit counts waiting jobs, not running ones: with 2 workers and a limit of 4,
            // six requests can be in hand before the seventh is refused. A stopping pool refuses
            // as well.
            if (stopping_ || jobs_.size() >= limit_) return false;
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
        return true;
    }

    // Drops the jobs still waiting, lets the running ones finish and joins the threads. A second
    // call finds nothing joinable and does no harm. It must not be called from one of the pool's
    // own threads, which would then join itself.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            jobs_.clear();
        }
        wake_.notify_all();
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }

  private:
    void work() {
        for (;;) {
            // Declared inside the loop so that the finished job, and the session reference it
            // holds, is released before the thread waits again.
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                // Tested before the queue is touched, because stop() wakes the threads with the
                // queue empty.
                if (stopping_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// A connection as the server's bookkeeping sees it: counted while it lives, and on the list of
// reading connections (the ones that may be closed to make room) while it waits for a request.
struct LiveConnection : std::enable_shared_from_this<LiveConnection> {
    virtual ~LiveConnection() = default;
    virtual void evict() = 0;
    // Both fields are guarded by the server's readingMutex, and `at` is a valid iterator only
    // while `listed` is true.
    bool listed = false;
    std::list<std::weak_ptr<LiveConnection>>::iterator at;
};

}  // namespace

struct HttpServer::Impl {
    HttpLimits limits;
    // Raised in accept() just before a session is made and lowered by the session's destructor, so
    // it also counts connections that are running a handler or closing.
    std::atomic<std::size_t> open{0};
    std::mutex readingMutex;
    // Weak pointers, so being listed does not keep a finished connection alive.
    std::list<std::weak_ptr<LiveConnection>> reading;  // oldest first
    // Declared after the counter, mutex and list, and so destroyed before them: destroying it
    // frees pending handlers, which may hold the last reference to a session, and ~Session uses
    // all three.
    net::io_context ioc;
    WorkerPool pool;
    // Points at the public member of HttpServer, so a function assigned after construction is
    // seen. I/O threads read it without a lock, so it should be set before run().
    std::function<void(HttpRequest&)>* resolveClient = nullptr;

    struct Listener {
        std::string name;
        const Router* router;
        TlsIdentity* tls;
        std::unique_ptr<tcp::acceptor> acceptor;
        std::unique_ptr<WorkerPool> pool;  // null: the shared pool
        std::string busyText = "busy, try again";
    };
    // Held by pointer because sessions and accept handlers keep references to a Listener, which
    // must stay put when the vector grows.
    std::vector<std::unique_ptr<Listener>> listeners;

    explicit Impl(HttpLimits l) : limits(l), ioc(std::max(1, l.ioThreads)), pool(l.workers, l.queueLimit) {}

    void list(LiveConnection& c) {
        std::lock_guard<std::mutex> lock(readingMutex);
        // A connection already listed keeps its place, so its age counts from when it began
        // waiting, not from its latest step.
        if (c.listed) return;
        c.at = reading.insert(reading.end(), c.weak_from_this());
        c.listed = true;
    }
    void unlist(LiveConnection& c) {
        std::lock_guard<std::mutex> lock(readingMutex);
        if (!c.listed) return;
        reading.erase(c.at);
        c.listed = false;
    }
    // Makes room for one more connection; false when none could be closed.
    bool makeRoom() {
        // Declared outside the locked block: if this turns out to be the last reference, ~Session
        // runs here and calls unlist(), which takes the same mutex.
        std::shared_ptr<LiveConnection> victim;
        {
            std::lock_guard<std::mutex> lock(readingMutex);
            while (!reading.empty() && !victim) {
                victim = reading.front().lock();
                // The entry is removed just below, so the victim's own later unlist() must find
                // nothing to erase.
                if (victim) victim->listed = false;
                reading.pop_front();
            }
        }
        if (!victim) return false;
        // Only posts the close. The count drops when the victim is destroyed, so it can stand
        // slightly above the limit for a moment.
        victim->evict();
        return true;
    }

    void accept(Listener& l);
};

namespace {

std::string peerAddress(const tcp::socket& s) {
    boost::system::error_code ec;
    const tcp::endpoint ep = s.remote_endpoint(ec);
    if (ec) return "unknown";
    const net::ip::address a = ep.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return a.to_v6().to_v4().to_string();
    return a.to_string();
}

// One connection: reads a request, hands it to its route, writes the reply, and again.
template <class Stream>
class Session final : public LiveConnection {
  public:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    Session(HttpServer::Impl& server, HttpServer::Impl::Listener& listener, tcp::socket socket,
            std::shared_ptr<ssl::context> tls)
        : server_(server), listener_(listener), tls_(std::move(tls)), stream_(make(std::move(socket), tls_)) {
        peer_ = peerAddress(beast::get_lowest_layer(stream_).socket());
    }
    // Runs on whichever thread drops the last reference, an I/O thread or a worker; unlist() locks
    // and the counter is atomic for that reason.
    ~Session() override {
        server_.unlist(*this);
        --server_.open;
    }

    // Separate from the constructor because list() and shared() need the shared pointer that owns
    // this object, which does not exist until make_shared has finished.
    void start() {
        server_.list(*this);
        if constexpr (kTls) {
            // The handshake gets a deadline of its own; awaitRequest() then sets a fresh one.
            lowest().expires_after(server_.limits.requestTimeout);
            stream_.async_handshake(ssl::stream_base::server, [self = shared()](beast::error_code ec) {
                if (ec) return self->closeNow();
                self->awaitRequest(true);
            });
        } else {
            awaitRequest(true);
        }
    }

    void evict() override {
        // Called from the thread that accepts another connection, so the close is posted to this
        // connection's strand rather than done here.
        net::post(stream_.get_executor(), [self = shared()] { self->closeNow(); });
    }

  private:
    static Stream make(tcp::socket socket, const std::shared_ptr<ssl::context>& tls) {
        if constexpr (kTls)
            return Stream(beast::tcp_stream(std::move(socket)), *tls);
        else
            return Stream(std::move(socket));
    }
    std::shared_ptr<Session> shared() { return std::static_pointer_cast<Session>(shared_from_this()); }
    // The TCP layer under the optional TLS one; timeouts and the socket belong to it.
    beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

    // Waits for the first byte of the next request: a new connection as long as a request may
    // take, a kept-alive one for the idle timeout.
    void awaitRequest(bool first) {
        if (buffer_.size() > 0) return startRequest();  // pipelined: the next request is here
        server_.list(*this);
        lowest().expires_after(first ? server_.limits.requestTimeout : server_.limits.idleTimeout);
        // Reads raw bytes instead of a header so that the idle timeout ends with the first byte,
        // where startRequest() sets the request deadline.
        stream_.async_read_some(buffer_.prepare(4096),
                                [self = shared()](beast::error_code ec, std::size_t n) {
                                    if (ec) return self->closeNow();
                                    self->buffer_.commit(n);
                                    self->startRequest();
                                });
    }

    void startRequest() {
        // Changes nothing after a wait, but a pipelined request skipped the listing in
        // awaitRequest() and gets it here.
        server_.list(*this);
        lowest().expires_after(server_.limits.requestTimeout);  // the whole request, header and body
        // A parser serves a single message, so each request gets a new one.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_.limits.headerBytes));
        // The route is unknown until the header is read, so the router's largest body is allowed
        // for now; onHeader() narrows it.
        parser_->body_limit(std::max<std::uint64_t>(listener_.router->largestBody(), 1));
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
    }

    // A refusal from the HTTP layer itself; the connection closes after it.
    void refuse(int status, const char* text) {
        // Replies as HTTP/1.1 with keep-alive off, since the request's own version and wishes may
        // not have been read yet.
        HttpResponse res;
        res.reply(status, text);
        res.close = true;
        write(std::move(res), 11, false);
    }

    // Turns the parsed header into req_, picks the route and decides how the body is read. Every
    // refusal here closes the connection, because the rest of the request may still be on its way.
    void onHeader(beast::error_code ec) {
        if (ec == http::error::header_limit) {
            // A request line longer than the whole header allows (the parser never got past it)
            // is a too-long address.
            return parser_->get().target().empty() ? refuse(414, "request target too long")
                                                   : refuse(431, "request header too large");
        }
        if (ec == http::error::body_limit) return refuse(413, "request body too large");
        if (ec) {
            // The client left, stalled past the deadline or was evicted, so the connection is
            // closed without a reply.
            if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == net::error::eof ||
                ec == net::error::operation_aborted || ec == net::error::connection_reset)
                return closeNow();
            return refuse(400, "malformed request");
        }
        auto& head = parser_->get();
        std::size_t fields = 0;
        // Repeated names count each time: with the default limit of 100, a header holding one name
        // 101 times is refused.
        for (auto it = head.begin(); it != head.end(); ++it) ++fields;
        if (fields > server_.limits.headerFields) return refuse(431, "too many request header fields");

        // Starts from an empty request so that nothing of the previous one on this connection,
        // such as its query or body, carries over.
        req_ = HttpRequest{};
        req_.method = std::string(head.method_string());
        req_.target = std::string(head.target());
        req_.version = head.version() == 10 ? 10 : 11;
        if (head.version() != 10 && head.version() != 11) return refuse(505, "HTTP version not supported");
        keepAlive_ = head.keep_alive();
        head_ = req_.method == "HEAD";
        for (const auto& f : head)
            req_.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        // Only a target that is a path is accepted; an absolute URL or "*" gets 400.
        if (req_.target.empty() || req_.target[0] != '/') return refuse(400, "bad request target");
        // The split comes before decoding, so an encoded %3F in the path does not start a query.
        // For "/a?x=%31", q is 2, the path is made from "/a" and the query stays undecoded as
        // "x=%31".
        const auto q = req_.target.find('?');
        if (q != std::string::npos) req_.query = req_.target.substr(q + 1);
        const auto path = PercentDecode(std::string_view(req_.target).substr(0, q));
        if (!path) return refuse(400, "bad request target");
        req_.path = *path;
        req_.peer = peer_;
        req_.client = peer_;
        req_.secure = kTls;
        req_.listener = listener_.name;
        // Called after the defaults are in place, so it can overwrite them, and before routing.
        if (server_.resolveClient && *server_.resolveClient) (*server_.resolveClient)(req_);

        match_ = listener_.router->match(req_.method, req_.path, req_.matches);
        // Without a route the limit is 0, so an unmatched request that declares a body of 5 bytes
        // gets 413 from the next check, while one with no body goes on to dispatch().
        const std::size_t limit = match_.route ? match_.route->bodyLimit : 0;
        if (const auto length = parser_->content_length(); length && *length > limit)
            return refuse(413, "request body too large");
        if (parser_->is_done()) return dispatch();
        if (!match_.route) return dispatch();  // answered without reading a body; closes after
        // Holds the route's limit for a chunked body, which declares no length and so passed the
        // check above; readBody() sees the error when it grows too large.
        parser_->body_limit(std::max<std::uint64_t>(limit, 1));
        // A large body (a level text) on a slow link gets longer, at 64 KiB/s at least; the small
        // bodies of the API keep the plain deadline.
        const std::uint64_t declared = parser_->content_length().value_or(limit);
        // Replaces the deadline, counting from now. With the default 5 s, a declared 1 MiB gives
        // 1048576 / 65536 = 16 more, 21 s in all. A chunked body is given the time for the route's
        // whole limit.
        if (declared > 64 * 1024)
            lowest().expires_after(server_.limits.requestTimeout +
                                   std::chrono::seconds(declared / (64 * 1024)));
        // Such a client may hold its body back until it gets this interim reply, so reading starts
        // after it is written. The size checks come first, so a declared body that is too large is
        // not invited.
        if (EqualsIgnoreCase(req_.header("Expect"), "100-continue") && req_.version == 11) {
            // Kept in a member because async_write does not copy the bytes, which must live until
            // the write completes.
            continue_ = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
            net::async_write(stream_, net::buffer(*continue_),
                             [self = shared()](beast::error_code ec, std::size_t) {
                                 if (ec) return self->closeNow();
                                 self->readBody();
                             });
            return;
        }
        readBody();
    }

    void readBody() {
        http::async_read(stream_, buffer_, *parser_, [self = shared()](beast::error_code ec, std::size_t) {
            if (ec == http::error::body_limit) return self->refuse(413, "request body too large");
            // A body that breaks off, stalls or is malformed ends the connection without a reply.
            if (ec) return self->closeNow();
            self->dispatch();
        });
    }

    // Runs the matched handler on this I/O thread or on a pool, or lets the router answer when no
    // route matched. It is reached once the request needs no more reading.
    void dispatch() {
        // From here the client is waiting for the server, so this connection may no longer be
        // closed to make room.
        server_.unlist(*this);
        // No timeout applies while the handler works; write() sets the next one.
        lowest().expires_never();
        // Taken before the parser is reset, because the unrouted branch needs it.
        const bool bodyUnread = !parser_->is_done();
        if (parser_->is_done()) req_.body = std::move(parser_->get().body());
        parser_.reset();
        const Router& router = *listener_.router;
        const int version = req_.version;
        if (!match_.route) {
            HttpResponse res;
            router.unrouted(match_, req_, res);
            // Body bytes left unread would otherwise be parsed as the next request.
            res.close = res.close || bodyUnread;
            return write(std::move(res), version, keepAlive_);
        }
        const Route& route = *match_.route;
        if (route.runs == Runs::Inline) {
            req_.onIoThread = true;
            HttpResponse res = deferrable(router, version);
            router.run(route, req_, res);
            // The handler will answer later through `sender`; writing here too would send a second
            // reply.
            if (res.deferred) return;
            if (!res.rest) return write(std::move(res), version, keepAlive_);
            // The handler found it would block: the rest of its work goes to the pool.
            return toPool([self = shared(), &router, &route, version, rest = std::move(res.rest)] {
                // The second half gets a fresh response, and it too may be deferred.
                HttpResponse more = self->deferrable(router, version);
                router.run(route, self->req_, more, rest);
                if (!more.deferred) self->post(std::move(more), version);
            });
        }
        // The lambda's session reference keeps req_ alive while the job waits and runs. The worker
        // only posts the reply and does not write it.
        toPool([self = shared(), &router, &route, version] {
            HttpResponse res = self->deferrable(router, version);
            router.run(route, self->req_, res);
            if (!res.deferred) self->post(std::move(res), version);
        });
    }

    void toPool(std::function<void()> job) {
        WorkerPool& pool = listener_.pool ? *listener_.pool : server_.pool;
        // Also fails while the pool is stopping. This runs on the connection's I/O thread, so the
        // 503 is written directly, and the connection can stay open because the body has been
        // read.
        if (!pool.post(std::move(job))) {
            HttpResponse busy;
            busy.reply(503, listener_.busyText);
            busy.set("Retry-After", "1");
            write(std::move(busy), req_.version, keepAlive_);
        }
    }

    // Hands a reply made on another thread to this connection's I/O thread.
    void post(HttpResponse res, int version) {
        // Going through the stream's executor keeps the write from running at the same time as
        // another handler of this connection.
        net::post(stream_.get_executor(), [self = shared(), res = std::move(res), version]() mutable {
            self->write(std::move(res), version, self->keepAlive_);
        });
    }

    // A reply whose handler may finish it later, from any thread. The request stays as it is
    // meanwhile: the next one on this connection is read only after this one's reply is written.
    HttpResponse deferrable(const Router& router, int version) {
        HttpResponse res;
        // The captured session stays alive as long as a copy of `sender` does. It is to be called
        // once per request, since every call queues a write.
        res.sender = [self = shared(), &router, version](HttpResponse done) {
            router.finish(self->req_, done);
            self->post(std::move(done), version);
        };
        return res;
    }

    void write(HttpResponse res, int version, bool keepAlive) {
        // Needed for refusals, which come here without passing through dispatch().
        server_.unlist(*this);
        auto msg = std::make_shared<http::response<http::string_body>>();
        msg->version(version);
        msg->result(static_cast<unsigned>(res.status));
        // insert() adds a line instead of replacing one, so a handler can send the same header
        // name several times.
        for (auto& [k, v] : res.headers) msg->insert(k, v);
        close_ = res.close || !keepAlive;
        msg->keep_alive(!close_);
        // These statuses carry no body, so no Content-Length is set either.
        if (res.status == 204 || res.status == 304 || res.status < 200) {
            msg->body().clear();
        } else if (head_) {
            // HEAD gets the length the body would have had, but not the body.
            msg->content_length(res.body.size());
        } else {
            msg->body() = std::move(res.body);
            msg->content_length(msg->body().size());
        }
        // Cleared at once: the next request may be refused before onHeader() sets it, and that
        // refusal needs its text.
        head_ = false;
        // The asynchronous write refers to the message without copying it, so it is held here
        // until the handler resets it.
        reply_ = msg;
        lowest().expires_after(server_.limits.writeTimeout);
        http::async_write(stream_, *reply_, [self = shared()](beast::error_code ec, std::size_t) {
            self->reply_.reset();
            if (ec) return self->closeNow();
            if (self->close_) return self->closeGracefully();
            self->awaitRequest(false);
        });
    }

    // After the last reply: end our side, and read (and drop) what the client still sends for a
    // moment, so that its unread request does not reset the connection before it has the reply.
    void closeGracefully() {
        if constexpr (kTls) {
            // Allows the closing TLS exchange one second; the connection is closed whatever its
            // outcome.
            lowest().expires_after(std::chrono::seconds(1));
            stream_.async_shutdown([self = shared()](beast::error_code) { self->closeNow(); });
        } else {
            beast::error_code ec;
            lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
            // One deadline for the whole drain: drain() does not renew it, so a client that keeps
            // sending is cut off after 2 s or once more than 1 MiB has been dropped.
            lowest().expires_after(std::chrono::seconds(2));
            drain();
        }
    }
    void drain() {
        buffer_.clear();
        stream_.async_read_some(buffer_.prepare(16384),
                                [self = shared()](beast::error_code ec, std::size_t n) {
                                    self->drained_ += n;
                                    if (ec || self->drained_ > 1024 * 1024) return self->closeNow();
                                    self->drain();
                                });
    }

    // Closing cancels pending operations, whose handlers then see an error and release the
    // session. Calling it again is harmless: the shutdown error is ignored.
    void closeNow() {
        server_.unlist(*this);
        beast::error_code ec;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ec);
        lowest().close();
    }

    HttpServer::Impl& server_;
    HttpServer::Impl::Listener& listener_;
    // Declared before stream_, which is built from it and must be destroyed first.
    std::shared_ptr<ssl::context> tls_;  // kept alive for the connection's life
    Stream stream_;
    std::string peer_;
    // Holds at most 64 KiB and outlives each parser, so bytes read past one request are there for
    // the next.
    beast::flat_buffer buffer_{64 * 1024};
    std::optional<http::request_parser<http::string_body>> parser_;
    HttpRequest req_;
    Router::Match match_;
    // keepAlive_ is what the client asked for; close_ is what the current reply decided; head_
    // marks a HEAD request.
    bool keepAlive_ = true, head_ = false, close_ = false;
    std::shared_ptr<http::response<http::string_body>> reply_;
    std::shared_ptr<std::string> continue_;
    std::size_t drained_ = 0;
};

}  // namespace

void HttpServer::Impl::accept(Listener& l) {
    // Each accepted socket gets its own strand, so a connection's handlers do not overlap even
    // with several I/O threads.
    l.acceptor->async_accept(net::make_strand(ioc), [this, &l](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            // The acceptor was closed or cancelled, so the accept loop ends here.
            if (ec == net::error::operation_aborted) return;
            // Out of descriptors or memory for a moment: wait a little instead of spinning.
            LogRepeated("accept", "cannot accept a connection: " + ec.message());
            auto timer = std::make_shared<net::steady_timer>(ioc, std::chrono::milliseconds(50));
            // The handler captures the timer to keep it alive until it fires.
            timer->async_wait([this, &l, timer](beast::error_code) { accept(l); });
            return;
        }
        if (open.load() >= limits.maxConnections && !makeRoom()) {
            LogRepeated("connections full", "connection refused: " + std::to_string(open.load()) +
                                                " connections open and none waiting to be closed");
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            // Raised before the session exists because ~Session lowers it.
            ++open;
            if (l.tls) {
                // Picked per connection, so a reload takes effect from the next accepted one.
                auto ctx = l.tls->impl_->current();
                std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(*this, l, std::move(socket),
                                                                                std::move(ctx))
                    ->start();
            } else {
                std::make_shared<Session<beast::tcp_stream>>(*this, l, std::move(socket), nullptr)->start();
            }
        }
        // Asks for the next connection only now, so one accept is pending per listener.
        accept(l);
    });
}

HttpServer::HttpServer(HttpLimits limits) : impl_(std::make_unique<Impl>(limits)) {
    impl_->resolveClient = &resolveClient;
}

HttpServer::~HttpServer() {
    // Stops the I/O first, then waits for running handlers. Replies they still post are not sent;
    // they are freed with the io_context. run() must have returned before this.
    stop();
    stopWorkers();
}

void HttpServer::stopWorkers() {
    impl_->pool.stop();
    for (auto& l : impl_->listeners)
        if (l->pool) l->pool->stop();
}

int HttpServer::listen(const std::string& name, const std::string& host, int port, const Router& router,
                       std::string& error, TlsIdentity* tls, const PoolLimits* ownPool) {
    boost::system::error_code ec;
    // "[::1]" as written in HOST:PORT is the address ::1.
    std::string bare =
        host.size() > 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
    // Mapped by hand because make_address() takes only literal addresses and looks up no names.
    if (bare == "localhost") bare = "127.0.0.1";
    const net::ip::address address = net::ip::make_address(bare, ec);
    if (ec) {
        error = "\"" + host + "\" is not an IP address";
        return -1;
    }
    auto l = std::make_unique<Impl::Listener>();
    l->name = name;
    l->router = &router;
    l->tls = tls;
    l->acceptor = std::make_unique<tcp::acceptor>(net::make_strand(impl_->ioc));
    const tcp::endpoint ep(address, static_cast<unsigned short>(port));
    // Each later step runs only if ec is still clear, so the message reports the first failure.
    l->acceptor->open(ep.protocol(), ec);
    // Address reuse for quick restarts, but no port sharing: a second server on a port in use
    // must fail, not split the traffic silently.
    if (!ec) l->acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) l->acceptor->bind(ep, ec);
    if (!ec) l->acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + host + ":" + std::to_string(port) + " (" + ec.message() + ")";
        return -1;
    }
    // Comes after the bind so that a failed listen() starts no threads.
    if (ownPool) {
        l->pool = std::make_unique<WorkerPool>(ownPool->workers, ownPool->queueLimit);
        l->busyText = ownPool->busyText;
    }
    // Read back from the socket, which gives the real port when 0 was asked for.
    const int bound = l->acceptor->local_endpoint().port();
    impl_->listeners.push_back(std::move(l));
    return bound;
}

bool HttpServer::run() {
    // Accepts are queued before any thread enters ioc.run(), which would return at once without
    // work.
    for (auto& l : impl_->listeners) impl_->accept(*l);
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread serves too: ioThreads = 2 adds one thread.
    for (int i = 1; i < std::max(1, impl_->limits.ioThreads); ++i)
        threads.emplace_back([this] { impl_->ioc.run(); });
    bool ok = true;
    try {
        impl_->ioc.run();
    } catch (const std::exception& e) {
        LogLine(std::string("the HTTP layer failed: ") + e.what());
        ok = false;
        // Makes the other threads leave ioc.run(), so that the joins below can finish.
        impl_->ioc.stop();
    }
    for (auto& t : threads) t.join();
    return ok;
}

void HttpServer::stop() {
    // Returns without waiting; handlers that have not started yet are left unrun.
    impl_->ioc.stop();
}

std::size_t HttpServer::openConnections() const {
    return impl_->open.load();
}

}  // namespace server
