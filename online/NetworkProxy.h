// One call of the game's HTTP API. A caller makes a fresh proxy (always through
// std::make_shared) for every call and runs one of its request routines as a timed routine. The
// routine builds the URL, attaches the access-key header, sends, reads the status line, waits
// and retries when the server rate-limits (sends at 0, 1, 3, 7 and 15 s, giving up at 31 s), and
// publishes the reply body.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "online/QueryString.h"
#include "platform/net/HttpClient.h"
#include "platform/routine/Routine.h"

class NetworkProxy : public std::enable_shared_from_this<NetworkProxy> {
  public:
    // Sends through `http`, the caller's engine's client (null: every send fails as unsent).
    explicit NetworkProxy(bd::HttpClient* http) : http_(http) {}

    bool isDone = false;                      // the request finished, with or without a result
    bool checkForErrors = true;               // not consulted
    std::optional<std::string> apiUri;        // copied from the settings at the start
    std::optional<std::string> jsonResponse;  // the published reply body (absent until published)
    // The base address to use in place of the API's (the daily challenge's own versioned one).
    std::optional<std::string> baseUri;

    // GET of endpoint `apiKey` with the query `parameters`.
    bd::Routine GetResponseFromRequest(std::string apiKey, QueryString parameters, bool doReload);
    // POST of a form to endpoint `apiKey`.
    bd::Routine RequestWithPost(std::string apiKey, bd::HttpForm form, bool doReload);
    // The published body once the request is done; absent before, and for ever after a request
    // that finished without a result.
    std::optional<std::string> GetJsonResponse() const;

    // The request is over and nothing was published (a 403, retries given up): callers that
    // wait for a reply stop waiting and treat it as "no reply".
    bool FinishedWithoutResult() const { return isDone && !jsonResponse; }
    // Status line of the last reply (empty when none arrived).
    const std::string& LastStatusLine() const { return s_LastStatusLine; }
    // The numeric status of the last reply; 0 when none arrived. What it means for a report is
    // ReadReportVerdict's matter.
    int LastStatusCode() const { return i_LastStatusCode; }
    // The last send got no HTTP reply at all (refused, timed out, cut short, too large...).
    bool GotNoReply() const { return i_Sends > 0 && s_LastStatusLine.empty(); }
    // Why the last send got no reply, fit for the log (never the key); empty after a reply.
    const std::string& LastFailure() const { return s_LastFailure; }
    int SendCount() const { return i_Sends; }

    // A transfer failure is logged when its kind differs from the last one logged (by any
    // proxy); this forgets that one, so the next failure is logged whatever its kind.
    static void ForgetLoggedFailure();

    // Back to the state of a fresh proxy, keeping the room of its texts, so that a caller that
    // checks again and again can send through one proxy (only when no request routine of it runs).
    void Reset();

    // What a give-up with doReload does: a full reload of the game at its main menu.
    static inline std::function<void()> s_ReloadGame;

  private:
    bd::HttpClient* http_ = nullptr;
    // The request routine behind both calls above: sends, retries on the schedule, publishes.
    bd::Routine CO_Run(std::string apiKey, QueryString parameters, const bd::HttpForm* form, bool doReload);
    // CO_Run's steps, the work between two of its waits. What a reply's status line leads to:
    enum class Next { Publish, Finish, Retry };
    // Starts a request afresh: false (logged) when there is no access key to send with.
    bool BeginRequest();
    // One send of the request (a retry marks a GET's query); null when there is no client.
    std::shared_ptr<bd::HttpRequest> Send(const std::string& apiKey, const QueryString& parameters,
                                          const bd::HttpForm* form, bool retry);
    // Takes in a finished transfer: its body once, its status, why it got no reply (logged once a kind).
    void ReadReply(const bd::HttpRequest& request);
    // Classifies the status line and sets the retry schedule for what comes next.
    Next NextAfter(const std::string& status);
    // Publishes the body kept from the reply and ends the request.
    void Publish();
    // After the last retry: reloads the game (doReload) or ends without a result.
    void GiveUp(bool doReload);
    // The next send on the rate limit's schedule (the delay doubles).
    std::shared_ptr<bd::HttpRequest> Retry(const std::string& apiKey, const QueryString& parameters,
                                           const bd::HttpForm* form);
    std::optional<std::string> decodedJsonRequest;
    int retryDelay = 1;
    int requestCount = 0;
    int i_Sends = 0;
    int i_LastStatusCode = 0;
    std::string s_LastStatusLine;
    std::string s_LastFailure;
    bd::HttpForm _Form;
    // Kept room for each send: the headers, the URL before and after escaping, the failure's
    // detail and the published body's log line.
    bd::HttpHeaders _Headers;
    std::string s_UrlText;
    std::string s_Url;
    std::string s_FailureDetail;
    std::string s_LogLine;
};
