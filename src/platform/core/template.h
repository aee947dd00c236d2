#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/core/math.h"
#include "platform/core/scene_object.h"

namespace tf::engine {

class SceneObject;
class Transform;

// A tree of objects and components that Instantiate copies. Files provide most of them; code can
// build one with CodeTemplate.
class TemplateAsset {
public:
    explicit TemplateAsset(std::string name) : _name(std::move(name)) {}
    virtual ~TemplateAsset() = default;
    const std::string& Name() const { return _name; }
    // Builds the copy under `parent` (nullptr: a root of the active scene) with the template's local pose,
    // without waking it; returns its root. Called inside an engine load batch.
    virtual SceneObject* Build(Transform* parent) const = 0;

private:
    std::string _name;
};

class CodeTemplate final : public TemplateAsset {
public:
    CodeTemplate(std::string name, std::function<void(SceneObject& root)> populate)
        : TemplateAsset(std::move(name)), _populate(std::move(populate)) {}
    SceneObject* Build(Transform* parent) const override;

private:
    std::function<void(SceneObject&)> _populate;
};

// A template whose root carries a component of type T (the `...Template` fields of components).
template <class T>
class Template {
public:
    Template() = default;
    Template(std::shared_ptr<const TemplateAsset> asset) : _asset(std::move(asset)) {}  // NOLINT
    explicit operator bool() const { return static_cast<bool>(_asset); }
    const TemplateAsset* Asset() const { return _asset.get(); }
    const std::shared_ptr<const TemplateAsset>& Shared() const { return _asset; }

private:
    std::shared_ptr<const TemplateAsset> _asset;
};

// Copies the template under `parent`; Awake and OnEnable of the copy run inside the call.
SceneObject* Instantiate(const TemplateAsset& asset, Transform* parent = nullptr);
// The same, placed at a world pose.
SceneObject* Instantiate(const TemplateAsset& asset, const Vector3& position, const Quaternion& rotation,
                         Transform* parent = nullptr);

// The copy's root component of type T.
template <class T>
T* Instantiate(const Template<T>& t, Transform* parent = nullptr) {
    if (!t) return nullptr;
    SceneObject* root = Instantiate(*t.Asset(), parent);
    return root ? root->GetComponent<T>() : nullptr;
}
template <class T>
T* Instantiate(const Template<T>& t, const Vector3& position, const Quaternion& rotation,
               Transform* parent = nullptr) {
    if (!t) return nullptr;
    SceneObject* root = Instantiate(*t.Asset(), position, rotation, parent);
    return root ? root->GetComponent<T>() : nullptr;
}

}  // namespace tf::engine
