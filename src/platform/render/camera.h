#pragma once
#include <cstdint>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace tf::engine {

namespace io {
template <class T>
class TypeBuilder;
}

// Extra pictures a camera renders besides its image; flags combine.
enum class DepthTextureMode : std::uint8_t { None = 0, Depth = 1, DepthNormals = 2, MotionVectors = 4 };
constexpr DepthTextureMode operator|(DepthTextureMode a, DepthTextureMode b) {
    return static_cast<DepthTextureMode>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr DepthTextureMode operator&(DepthTextureMode a, DepthTextureMode b) {
    return static_cast<DepthTextureMode>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
constexpr bool HasFlag(DepthTextureMode mode, DepthTextureMode flag) { return (mode & flag) == flag; }

// A view into the world from its object's transform.
class Camera final : public Component {
public:
    // The first live camera marked main, in creation order; null when there is none.
    static Camera* Main();

    Vector3 Forward() const;
    Vector3 Right() const;
    float FieldOfView() const { return _fieldOfView; }  // vertical, degrees
    void SetFieldOfView(float degrees) { _fieldOfView = degrees; }
    // The narrowest the picture may be across, degrees (0: no limit). A tall window widens the vertical
    // field instead, so that a phone held upright sees as much to the sides as the level needs.
    float MinHorizontalFieldOfView() const { return _minHorizontalFieldOfView; }
    void SetMinHorizontalFieldOfView(float degrees) { _minHorizontalFieldOfView = degrees; }
    // The vertical field of view for a picture `aspect` (width / height) wide.
    float VerticalFieldOfView(float aspect) const;
    bool IsMain() const { return _isMain; }
    void SetMain(bool main) { _isMain = main; }
    DepthTextureMode GetDepthTextureMode() const { return _depthTextureMode; }
    void SetDepthTextureMode(DepthTextureMode mode) { _depthTextureMode = mode; }

    static void Describe(io::TypeBuilder<Camera>& t);

protected:
    // A live camera is listed with its engine, so that Main() needs no scene search.
    void OnEnable() override;
    void OnDisable() override;

private:
    float _fieldOfView = 60.0f;
    float _minHorizontalFieldOfView = 0.0f;
    bool _isMain = true;
    DepthTextureMode _depthTextureMode = DepthTextureMode::None;
};

// The live cameras of an engine, in creation order.
class CameraSet {
public:
    void Add(Camera* c);
    void Remove(Camera* c);
    Camera* Main() const;

private:
    std::vector<Ref<Camera>> _live;  // Refs: an object ended without its hooks must not dangle here
};

// A place the main camera can be: its own transform's pose. The live one is chosen by the brain.
class VirtualCamera final : public Component {
public:
    int Priority() const { return _priority; }
    void SetPriority(int p) { _priority = p; }
    // Grows each time a virtual camera becomes live in this engine: the later one wins a priority tie.
    std::uint64_t EnableOrder() const { return _enableOrder; }

    static void Describe(io::TypeBuilder<VirtualCamera>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    int _priority = 10;
    std::uint64_t _enableOrder = 0;
};

// The live virtual cameras of an engine, in the order they became live.
class VirtualCameraSet {
public:
    void Add(VirtualCamera* c);
    void Remove(VirtualCamera* c);
    // Highest priority; a tie goes to the one enabled most recently. Null when none is live.
    VirtualCamera* Live() const;
    std::uint64_t NextOrder() { return ++_order; }

private:
    std::vector<VirtualCamera*> _cameras;
    std::uint64_t _order = 0;
};

// Sits on the main camera's object and moves it to the live virtual camera, blending from the previous
// pose over `_defaultBlendTime` seconds of game time (eased in and out) whenever the live camera changes.
// Runs in LateUpdate, after the virtual cameras' followers have moved them.
class CameraBrain final : public Component {
public:
    float DefaultBlendTime() const { return _defaultBlendTime; }
    void SetDefaultBlendTime(float seconds) { _defaultBlendTime = seconds < 0.0f ? 0.0f : seconds; }

    // The camera the brain goes to (live as soon as it wins, even while the blend toward it runs).
    VirtualCamera* ActiveVirtualCamera() const { return _active.Get(); }
    bool IsBlending() const { return _blending; }
    // 0 at the start of a blend, 1 once it is done (and when not blending).
    float BlendProgress() const;

    static void Describe(io::TypeBuilder<CameraBrain>& t);

protected:
    void LateUpdate() override;

private:
    float _defaultBlendTime = 2.0f;  // seconds

    Ref<VirtualCamera> _active;
    bool _blending = false;
    float _blendDuration = 0.0f, _blendElapsed = 0.0f;
    Vector3 _fromPosition{0.0f};
    Quaternion _fromRotation = IdentityRotation();
};

}  // namespace tf::engine
