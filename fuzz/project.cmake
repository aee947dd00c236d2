# Hooked into the game's own project by scripts/fuzz (CMAKE_PROJECT_Tetherfront_INCLUDE), so that the fuzz
# targets link the very libraries the game builds; the default build never sees them.
cmake_language(EVAL CODE "cmake_language(DEFER CALL include [[${CMAKE_CURRENT_LIST_DIR}/targets.cmake]])")
