// Remote images: the cache look-up, one fetch per URL however many widgets wait for it, and
// setting the fetched texture on each waiting widget.
#include "Core/assets/ResourceManager.h"
#include "engine/core/Log.h"

#include "Core/config/GameConfig.h"
#include "Core/utils/Utils.h"
#include "engine/net/TextureFetch.h"
#include "engine/ui/RawImage.h"

// A cached texture is set at once. Otherwise the widget joins the URL's waiting list, and only the
// first one starts a fetch: three calls before the image arrives make one fetch and three entries.
void ResourceManager::DownloadActiveRawImage(engine::WeakRef<engine::RawImage> rawImage, const std::string& imageUrl) {
    const std::string url = GameConfig::DownloadActiveUrl + imageUrl;
    if (engine::Texture* cached = DownloadRawImage.Find(url)) {
        engine::Log::Error("字典有");
        // The weak reference yields null once the widget is gone, and the call then does nothing.
        if (engine::RawImage* widget = rawImage.Get()) widget->SetTexture(cached);
        return;
    }
    engine::Log::Error("字典没有");
    if (auto waiting = m_ImagesInFlight.find(url); waiting != m_ImagesInFlight.end()) {
        waiting->second.push_back(rawImage);
        return;
    }
    // Listed before the routine starts, because FinishImageFetch serves just the widgets it finds
    // in the list.
    m_ImagesInFlight[url].push_back(rawImage);
    try {
        Utils::StartCoroutine(DownloadAndSetImage(rawImage, url));
    } catch (...) {
        // If the start fails the entry must go, or later requests for this URL would wait for a
        // fetch that never runs.
        m_ImagesInFlight.erase(url);
        throw;
    }
}

// The URL is taken by value, so it lives in the routine's frame and the guard's reference to it
// holds across the wait.
engine::Routine ResourceManager::DownloadAndSetImage(engine::WeakRef<engine::RawImage> /*rawImage: waits in the list*/,
                                                     std::string url) {
    // A routine stopped with its host must not leave its URL marked as fetching.
    struct InFlight {
        ResourceManager& self;
        const std::string& url;
        bool finished = false;
        ~InFlight() {
            if (!finished) self.m_ImagesInFlight.erase(url);
        }
    } inFlight{*this, url};

    engine::TextureFetch fetch(url);
    co_await fetch;
    // From here FinishImageFetch removes the entry, so the guard must leave it alone.
    inFlight.finished = true;
    if (fetch.Error().empty()) {
        // Cached before the widgets are served, so a request made during that step finds the
        // texture.
        engine::Texture& texture = DownloadRawImage.Insert(url, fetch.MakeTexture());
        FinishImageFetch(url, &texture, {});
    } else {
        FinishImageFetch(url, nullptr, fetch.Error());
    }
}

void ResourceManager::FinishImageFetch(const std::string& url, engine::Texture* texture, const std::string& error) {
    auto found = m_ImagesInFlight.find(url);
    if (found == m_ImagesInFlight.end()) return;
    // The list is moved out and its entry erased first; a new request for the same URL during the
    // loop cannot then change the vector being walked.
    std::vector<engine::WeakRef<engine::RawImage>> waiting = std::move(found->second);
    m_ImagesInFlight.erase(found);
    for (auto& widget : waiting) {
        // On failure the widgets keep the texture they had, and one line is logged per waiting
        // entry.
        if (!texture) {
            engine::Log::Info("Failed to download image: " + engine::Log::Quote(error, 512));
            continue;
        }
        engine::RawImage* raw = widget.Get();
        if (!raw) continue;
        raw->SetTexture(texture);
        raw->SetNativeSize();
        engine::Log::Info("Image downloaded and set successfully.");
    }
}
