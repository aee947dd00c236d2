/*
 * Small helpers for a level scene: a label with the scene's name, a button that reloads the scene,
 * and a switch for the camera's depth texture.
 */
#include "levels/level_ui.h"

#include "platform/render/camera.h"

namespace tf {

void LevelCountView::Describe(io::TypeBuilder<LevelCountView>& t) {
    t.Field("_levelView", &LevelCountView::_levelView);
}

void LevelCountView::OnEnable() {
    if (_levelView) _levelView->SetText(SceneManager::ActiveScene().Name());
}

void RestartButton::OnButtonClicked() {
    SceneManager::LoadScene(SceneManager::ActiveScene().BuildIndex());
}

void FixMobileDepth::Awake() {
    auto* camera = GetComponent<engine::Camera>();
    if (!camera) return;
    // Combined with the present flags, since setting Depth alone would clear the others.
    camera->SetDepthTextureMode(camera->GetDepthTextureMode() | engine::DepthTextureMode::Depth);
}

}  // namespace tf
