// The level data's source, the level builder's two start-up routines: the download routine checks
// the connection, asks the operator's API which level text is live (the level-data query) and
// brings it through the fetch step, or falls back to the built-in text; the guard loads the
// built-in text if nothing has started loading three seconds after start. They are members of
// VQ_LevelGenerator (which starts them when it wakes and owns what they load into) and live here,
// with the other online services they are made of.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "levels/VQ_LevelGenerator.h"
#include "online/ApiReplies.h"
#include "online/Endpoint.h"
#include "online/LiveLevelText.h"
#include "online/NetworkProxy.h"
#include "online/QueryString.h"
#include "online/VQ_DataServices.h"
#include "platform/core/GameClock.h"
#include "platform/core/Log.h"
#include "platform/core/Services.h"
#include "session/VQ_GameplayManager.h"

bd::Routine VQ_LevelGenerator::CO_DownloadLevelText() {
    if (i_LoadDataAtFrame != kLoadAsUsual) {
        while (static_cast<std::int64_t>(bd::required(services().clock).frameCount()) < i_LoadDataAtFrame)
            co_await bd::NextFrame{};
        VO_ErrorInDynamicDataLoad();
        co_return;
    }
    VQ_DataServices* ds = VQ_DataServices::instance;
    if (!ds) co_return;  // the guard loads the built-in data
    co_await bd::WaitFor{ds->startRoutine(ds->CO_InternetCheck())};
    if (!ds->b_InternetAvailable) {
        VO_ErrorInDynamicDataLoad();
        co_return;
    }
    std::string downPath = s_LevelDataPath;
    int version = 0;
    const VQ_GameplayManager* gm = VQ_GameplayManager::instance;
    if (!gm || !gm->b_BypassJsonCheck) {
        QueryString params;
        params.add("a", VQ_DataServices::s_GameID).add("b", "1").add("c", VQ_DataServices::s_AppVersion);
        auto proxy = std::make_shared<NetworkProxy>(services().http);
        co_await bd::WaitFor{
            startRoutine(proxy->GetResponseFromRequest(std::string(Endpoint::LevelSource), params, false))};
        if (proxy->jsonResponse && !proxy->jsonResponse->empty()) {
            const std::optional<LevelDownloadData> data = ReadLevelDownloadReply(*proxy->jsonResponse);
            if (!data) co_return;  // the guard loads the built-in data
            version = data->d;
            downPath = data->e;
        }
    }
    _ChosenLevelDataPath = downPath;
    _ChosenLevelDataVersion = version;
    // The fetch step: a named location and version bring that text (or its kept copy); anything
    // that fails, or a version refused before, leaves the built-in text.
    if (!LiveLevelText::Wanted(services().saves, downPath, version)) {
        VO_ErrorInDynamicDataLoad();
        co_return;
    }
    auto fetched = std::make_shared<LiveLevelText::Result>();
    co_await bd::WaitFor{
        startRoutine(LiveLevelText::CO_Fetch(services().saves, services().http, downPath, version, fetched))};
    if (!fetched->text) {
        VO_ErrorInDynamicDataLoad();
        co_return;
    }
    if (!LiveLevelText::Loads(fetched->text->text)) {
        LiveLevelText::MarkRefused(services().saves, downPath, version);
        VO_ErrorInDynamicDataLoad();
        co_return;
    }
    bd::Log::info("Level Text File Successfully downloaded. Preprocessing...");
    _LevelTextFile = fetched->text;
    if (!VO_LoadLevelData().ok) VO_ErrorInDynamicDataLoad();
}

bd::Routine VQ_LevelGenerator::CO_LevelLoadTimeOut() {
    co_await bd::WaitSeconds{3.f};
    if (!b_LevelDataLoading) {
        stopRoutine(co_LevelDownload);
        VO_ErrorInDynamicDataLoad();
    }
}
