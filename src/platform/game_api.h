#pragma once
// What the game logic sees of the engine layer: every header of it, and its names brought into
// namespace tf one by one, so that game code reads `Ref<Rope>`, `Time::DeltaTime()`, `Log::Info`.
#include "platform/core/core.h"
#include "platform/core/curve.h"
#include "platform/io/registry.h"

namespace tf {
using engine::AnimationCurve;
using engine::Application;
using engine::Color;
using engine::Color32;
using engine::Component;
using engine::Connection;
using engine::ConnectionList;
using engine::Destroy;
using engine::DontDestroyOnLoad;
using engine::Engine;
using engine::Event;
using engine::FindObjectOfType;
using engine::FindObjectsOfType;
using engine::Instantiate;
using engine::NextFrame;
using engine::Quaternion;
using engine::Random;
using engine::Ref;
using engine::Routine;
using engine::RoutineHandle;
using engine::Scene;
using engine::SceneManager;
using engine::SceneObject;
using engine::Singleton;
using engine::SingletonBase;
using engine::Template;
using engine::Time;
using engine::Transform;
using engine::Vector2;
using engine::Vector3;
using engine::WaitForSeconds;
using engine::WaitUntil;
namespace Log = engine::Log;
namespace io = engine::io;
}  // namespace tf
