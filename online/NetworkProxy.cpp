#include "online/NetworkProxy.h"

#include "online/ApiReplies.h"
#include "online/VQ_DataServices.h"
#include "platform/core/Log.h"
#include "platform/net/UriEscape.h"

namespace {

// The kind of the last failed transfer of any proxy: a failure is logged when its kind differs
// from the one before, so an API that stays down writes its reason once, not at every send.
bd::HttpFailure g_LastFailureLogged = bd::HttpFailure::None;

// The failure's reason for the log, written into `text`: its kind and the client's detail, made
// one safe line with the access key taken out should it ever appear in it. `detail` is kept room
// for the copy of the detail, so that a failure repeated at every check allocates nothing.
void FailureText(const bd::HttpRequest& request, std::string& detail, std::string& text) {
    detail.assign(request.error());
    const std::string& key = VQ_DataServices::s_EduKey;
    if (!key.empty())
        for (std::size_t at = detail.find(key); at != std::string::npos; at = detail.find(key, at))
            detail.replace(at, key.size(), "***");
    text.assign(bd::describe(request.failure()));
    if (!detail.empty()) {
        text += " (";
        AppendLogSafe(text, detail, 200);
        text += ')';
    }
}

}  // namespace

void NetworkProxy::ForgetLoggedFailure() {
    g_LastFailureLogged = bd::HttpFailure::None;
}

void NetworkProxy::Reset() {
    isDone = false;
    checkForErrors = true;
    jsonResponse.reset();
    decodedJsonRequest.reset();
    retryDelay = 1;
    requestCount = 0;
    i_Sends = 0;
    i_LastStatusCode = 0;
    s_LastStatusLine.clear();
    s_LastFailure.clear();
    _Form.clear();
}

std::optional<std::string> NetworkProxy::GetJsonResponse() const {
    if (isDone) return jsonResponse;
    return std::nullopt;
}

bd::Routine NetworkProxy::GetResponseFromRequest(std::string apiKey, QueryString parameters, bool doReload) {
    return CO_Run(std::move(apiKey), std::move(parameters), nullptr, doReload);
}

bd::Routine NetworkProxy::RequestWithPost(std::string apiKey, bd::HttpForm form, bool doReload) {
    _Form = std::move(form);
    return CO_Run(std::move(apiKey), QueryString{}, &_Form, doReload);
}

bool NetworkProxy::BeginRequest() {
    isDone = false;
    jsonResponse.reset();
    decodedJsonRequest.reset();
    apiUri = baseUri ? *baseUri : VQ_DataServices::s_ApiUri;

    if (VQ_DataServices::s_EduKey.empty()) {
        bd::Log::info("EDUKEY IS NULL!");
        return false;
    }
    // The headers and the URL are written into the proxy's kept room (a reused proxy allocates
    // nothing for them).
    _Headers["eduKey"] = VQ_DataServices::s_EduKey;  // only ever this one header
    return true;
}

std::shared_ptr<bd::HttpRequest> NetworkProxy::Send(const std::string& apiKey, const QueryString& parameters,
                                                    const bd::HttpForm* form, bool retry) {
    ++i_Sends;
    if (!http_) return nullptr;
    s_UrlText.assign(*apiUri);
    s_UrlText += apiKey;
    if (form) {
        s_Url.clear();
        bd::appendEscapedUri(s_Url, s_UrlText);
        return http_->postForm(s_Url, *form, _Headers);
    }
    s_UrlText += retry ? "?ed=" : "?";
    s_Url.clear();
    bd::appendEscapedUri(s_Url, s_UrlText);
    s_Url += parameters.wire();
    return http_->get(s_Url, _Headers);
}

void NetworkProxy::ReadReply(const bd::HttpRequest& request) {
    if (!decodedJsonRequest) {
        if (IsValidUtf8(request.body()))
            decodedJsonRequest = request.body();
        else
            bd::Log::info("COULDNT DECODE RESPONSE! Reason: the body is not valid UTF-8 text");
    }
    s_LastStatusLine = request.statusLine();
    i_LastStatusCode = request.hasResponse() ? request.statusCode() : 0;
    if (request.hasResponse()) {
        s_LastFailure.clear();
        g_LastFailureLogged = bd::HttpFailure::None;
    } else {
        FailureText(request, s_FailureDetail, s_LastFailure);
        if (request.failure() != g_LastFailureLogged) {
            g_LastFailureLogged = request.failure();
            bd::Log::warning("API request got no reply: " + s_LastFailure);
        }
    }
}

NetworkProxy::Next NetworkProxy::NextAfter(const std::string& status) {
    const ApiStatus kind = ClassifyStatusLine(status);
    if (kind == ApiStatus::NoStatus) {
        bd::Log::info("STATUS NOT FOUND");
        retryDelay = 1;
        requestCount = 0;
        return Next::Publish;
    }
    if (kind == ApiStatus::Ok) {
        retryDelay = 1;
        return Next::Publish;
    }
    if (kind == ApiStatus::Forbidden) {
        bd::Log::info("Logging out due to 403");
        retryDelay = 1;
        requestCount = 0;
        return Next::Finish;
    }
    if (kind == ApiStatus::RateLimited) return Next::Retry;
    bd::Log::info("UNKNOWN STATUS:" + LogSafe(status));
    retryDelay = 1;
    requestCount = 0;
    return Next::Publish;
}

void NetworkProxy::Publish() {
    jsonResponse = decodedJsonRequest;
    // The body is the server's text: one line, escaped and cut, whatever it holds.
    s_LogLine.clear();
    if (jsonResponse) AppendLogSafe(s_LogLine, *jsonResponse);
    bd::Log::info(s_LogLine);
    isDone = true;
}

void NetworkProxy::GiveUp(bool doReload) {
    if (doReload) {
        bd::Log::info("Request count exceeded! Reloading App...");
        if (s_ReloadGame) s_ReloadGame();
        retryDelay = 1;
        isDone = true;
    } else {
        retryDelay = 1;
        requestCount = 0;
        jsonResponse.reset();
        isDone = true;
    }
}

std::shared_ptr<bd::HttpRequest> NetworkProxy::Retry(const std::string& apiKey, const QueryString& parameters,
                                                     const bd::HttpForm* form) {
    retryDelay *= 2;
    decodedJsonRequest.reset();
    bd::Log::info("Retrying Request!");
    std::shared_ptr<bd::HttpRequest> request = Send(apiKey, parameters, form, true);
    isDone = false;
    ++requestCount;
    return request;
}

// The routine's waits are all here: for the reply, a frame after each outcome, and the
// rate limit's delay before a retry.
bd::Routine NetworkProxy::CO_Run(std::string apiKey, QueryString parameters, const bd::HttpForm* form,
                                 bool doReload) {
    const std::shared_ptr<NetworkProxy> self = shared_from_this();  // lives as long as the routine
    if (!BeginRequest()) co_return;
    std::shared_ptr<bd::HttpRequest> request = Send(apiKey, parameters, form, false);
    ++requestCount;

    for (;;) {
        if (isDone) co_return;
        if (request) co_await bd::waitFor(request);
        if (!request) {
            bd::Log::info("Response is null!");
            isDone = false;
            co_return;
        }
        ReadReply(*request);
        const Next next = NextAfter(request->statusLine());
        if (next == Next::Publish) {
            Publish();
            co_await bd::NextFrame{};
            continue;
        }
        if (next == Next::Finish) {
            isDone = true;
            co_await bd::NextFrame{};
            continue;
        }
        // Rate limited: wait, then retry or give up.
        co_await bd::WaitSeconds{static_cast<float>(retryDelay)};
        if (requestCount > 4)
            GiveUp(doReload);
        else
            request = Retry(apiKey, parameters, form);
        co_await bd::NextFrame{};
    }
}
