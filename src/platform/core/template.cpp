/*
 * Turns templates into scene objects. Both Instantiate overloads go through BuildCopy, which runs
 * the asset's Build between BeginBatch and EndBatch, so the copy is complete and placed before it
 * wakes.
 */
#include "platform/core/template.h"

#include "platform/core/engine.h"

namespace tf::engine {

SceneObject* CodeTemplate::Build(Transform* parent) const {
    SceneObject* root = SceneObject::Create(Name(), parent);
    // An empty function is allowed and leaves just the bare root.
    if (_populate) _populate(*root);
    return root;
}

namespace {
// Builds a copy inside a load batch. A template that throws leaves nothing behind: what it had built
// is destroyed before it could wake.
SceneObject* BuildCopy(const TemplateAsset& asset, Transform* parent, const Vector3* position,
                       const Quaternion* rotation) {
    Engine& e = Engine::Require();
    // A reference to the live list, so it shows what Build adds. With 3 siblings before, a failed
    // build's new root is at index 3, where the cleanup starts.
    auto& siblings = parent ? parent->GetObject().Children() : e.ActiveScene().Roots();
    const std::size_t before = siblings.size();
    e.BeginBatch();
    SceneObject* root = nullptr;
    try {
        root = asset.Build(parent);
        // Rotation is dereferenced on the strength of position alone: pass both or neither.
        if (root && position) root->GetTransform().SetPositionAndRotation(*position, *rotation);
    } catch (...) {
        // Collected first, so destroying one cannot disturb the walk over siblings.
        std::vector<Ref<SceneObject>> partial;
        for (std::size_t i = before; i < siblings.size(); ++i) partial.emplace_back(siblings[i].get());
        for (auto& p : partial) e.Destroy(p.Get());
        e.EndBatch();
        const std::string what = "Instantiate of template \"" + asset.Name() + "\"";
        e.ReportException(nullptr, what.c_str());
        return nullptr;
    }
    e.EndBatch();
    return root;
}
}  // namespace

SceneObject* Instantiate(const TemplateAsset& asset, Transform* parent) {
    return BuildCopy(asset, parent, nullptr, nullptr);
}

SceneObject* Instantiate(const TemplateAsset& asset, const Vector3& position, const Quaternion& rotation,
                         Transform* parent) {
    return BuildCopy(asset, parent, &position, &rotation);
}

}  // namespace tf::engine
