// A skeleton description as an asset (files ending in ".skeleton.json" in a bundle or the built-in
// resources): the parsed, immutable skeleton data that skeleton components and widgets share.
// Thread rule: main thread only. Lifetime: an asset; the data it hands out lives as long as the
// last holder of the shared pointer.
#pragma once

#include "engine/assets/Asset.h"
#include "engine/skeleton/SkeletonData.h"

#include <memory>
#include <string>
#include <string_view>

namespace engine {

class SkeletonAsset final : public Asset {
public:
    static constexpr AssetType TYPE = AssetType::Skeleton;

    SkeletonAsset(std::string name, std::shared_ptr<const SkeletonData> data, size_t sourceBytes)
        : Asset(TYPE, std::move(name)), m_Data(std::move(data)), m_SourceBytes(sourceBytes) {}

    // Reads the description with the skeleton reader's bounds; throws SkeletonJsonError naming source.
    static std::unique_ptr<SkeletonAsset> Read(std::string name, std::string_view json, std::string_view source);

    const std::shared_ptr<const SkeletonData>& Data() const { return m_Data; }
    size_t ByteSize() const override { return m_SourceBytes; }

private:
    std::shared_ptr<const SkeletonData> m_Data;
    size_t m_SourceBytes = 0;
};

} // namespace engine
