/*
 * Ties an asset to its bundle by a weak reference, which does not keep the bundle alive.
 */
#include "engine/assets/Asset.h"

#include "engine/assets/AssetBundle.h"

namespace engine {

void Asset::SetBundle(AssetBundle* bundle) { m_Bundle = WeakRef<AssetBundle>(bundle); }

} // namespace engine
