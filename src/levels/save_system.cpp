/*
 * Keeps level progress and yes/no flags as integers in the engine's preference store. Savers write
 * the value as given, with no range check, and the level loaders share one helper that supplies
 * the default for an absent key.
 */
#include "levels/save_system.h"

#include "platform/services/prefs.h"

namespace tf {

namespace {
using engine::Prefs;

int LoadOr(std::string_view key, int fallback) {
    return Prefs::HasKey(key) ? Prefs::GetInt(key) : fallback;
}
}  // namespace

void SaveSystem::SaveLevelsProgression(int index) {
    Prefs::SetInt(LevelKey, index);
}
int SaveSystem::LoadLevelsProgression() {
    return LoadOr(LevelKey, FirstLevel);
}
void SaveSystem::SaveLevelNumber(int index) {
    Prefs::SetInt(LevelNumber, index);
}
int SaveSystem::LoadLevelNumber() {
    return LoadOr(LevelNumber, FirstLevel);
}
void SaveSystem::ResetLevelNumber() {
    Prefs::SetInt(LevelNumber, FirstLevel);
}
void SaveSystem::SaveLevel(int index) {
    Prefs::SetInt(Level, index);
}
int SaveSystem::LoadLevel() {
    return LoadOr(Level, FirstLevel);
}
void SaveSystem::SaveLevelLoop(int index) {
    Prefs::SetInt(LevelLoop, index);
}
// Defaults to 0, where the other three level values default to FirstLevel, which is 1.
int SaveSystem::LoadLevelLoop() {
    return LoadOr(LevelLoop, 0);
}

void CustomPrefs::SetBool(std::string_view key, bool value) {
    Prefs::SetInt(key, value ? IntIfTrueValue : IntIfFalseValue);
}

// An absent key reads as 0 and so as false, which is how the analytics code recognises a first
// start.
bool CustomPrefs::GetBool(std::string_view key) {
    return Prefs::GetInt(key, IntIfFalseValue) == IntIfTrueValue;
}

}  // namespace tf
