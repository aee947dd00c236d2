# The browser build's libraries, under the same target names the native build finds on the system.
#
# Compiled libraries (Bullet, Recast/Detour, SQLite, Dear ImGui) are built for wasm from Debian's own source
# packages, fetched once with `apt-get source` into TF_WEB_SOURCES (under the build folder, so a second build
# reuses them) and compiled here as part of the tree. Header-only libraries (glm, nlohmann-json, fmt, spdlog,
# date, CLI11, stb) are taken from the system's /usr/include through a folder that holds only them, so that
# emcc never sees the host's C library headers.
# The engine catches what game code throws (a component's fault must not stop the game): C++ exceptions on.
# Debian's emscripten ships its runtime libraries for the JavaScript-based form only.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# Wasm's 128-bit SIMD is linked in; which code is compiled for it is chosen per library (CMakeLists.txt):
# the rope solver's four-lane SSE2 path, built through emscripten's SSE emulation, gives the native
# build's bits. Not everywhere: vectorised by the compiler, Bullet and Recast part from the native match
# (Level 8's autopilot match differs after a minute), so they and the rest stay scalar.
add_link_options(-msimd128)
# The compiler warns of the coroutine library's old home, which the stand-in <coroutine> below is built on.
add_compile_options(-Wno-deprecated-experimental-coroutine)
# Stand-ins for standard headers that this libc++ lacks (see each).
include_directories(SYSTEM BEFORE "${CMAKE_SOURCE_DIR}/src/app/web/compat")

set(TF_WEB_SOURCES "${CMAKE_BINARY_DIR}/_debian" CACHE PATH "Where Debian's source packages are kept for the web build")

# The apt configuration of this machine, read for its archive and suite but never changed: a private sources
# file and list folder hold the deb-src entry.
function(_tf_apt_prepare)
  set(_apt "${TF_WEB_SOURCES}/apt")
  if(EXISTS "${_apt}/ready")
    return()
  endif()
  file(MAKE_DIRECTORY "${_apt}/lists/partial")
  set(_lines "")
  file(GLOB _deb822 /etc/apt/sources.list.d/*.sources)
  foreach(_f ${_deb822})
    file(STRINGS "${_f}" _entries)
    set(_uris "")
    set(_suites "")
    set(_components "")
    set(_key "")
    # A blank line ends an entry.
    list(APPEND _entries "")
    foreach(_l IN LISTS _entries)
      if(_l MATCHES "^URIs:[ \t]*(.*)$")
        string(REPLACE " " ";" _uris "${CMAKE_MATCH_1}")
      elseif(_l MATCHES "^Suites:[ \t]*(.*)$")
        string(REPLACE " " ";" _suites "${CMAKE_MATCH_1}")
      elseif(_l MATCHES "^Components:[ \t]*(.*)$")
        set(_components "${CMAKE_MATCH_1}")
      elseif(_l MATCHES "^Signed-By:[ \t]*(.*)$")
        set(_key "${CMAKE_MATCH_1}")
      elseif(_l STREQUAL "" AND _uris AND _suites)
        foreach(_u ${_uris})
          foreach(_s ${_suites})
            if(_key)
              string(APPEND _lines "deb-src [signed-by=${_key}] ${_u} ${_s} ${_components}\n")
            else()
              string(APPEND _lines "deb-src ${_u} ${_s} ${_components}\n")
            endif()
          endforeach()
        endforeach()
        set(_uris "")
        set(_suites "")
        set(_key "")
      endif()
    endforeach()
  endforeach()
  if(EXISTS /etc/apt/sources.list)
    file(STRINGS /etc/apt/sources.list _old REGEX "^deb[ \t]")
    foreach(_l ${_old})
      string(REGEX REPLACE "^deb" "deb-src" _l "${_l}")
      string(APPEND _lines "${_l}\n")
    endforeach()
  endif()
  if(_lines STREQUAL "")
    message(FATAL_ERROR "no Debian archive found in /etc/apt/sources.list or /etc/apt/sources.list.d/*.sources")
  endif()
  file(WRITE "${_apt}/sources.list" "${_lines}")
  execute_process(COMMAND apt-get ${TF_APT_OPTIONS} update
                  RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "apt-get update for the source packages failed:\n${_err}")
  endif()
  file(TOUCH "${_apt}/ready")
endfunction()

set(TF_APT_OPTIONS -o "Dir::Etc::SourceList=${TF_WEB_SOURCES}/apt/sources.list" -o "Dir::Etc::SourceParts=/nonexistent"
    -o "Dir::State::Lists=${TF_WEB_SOURCES}/apt/lists" -o "Dir::Cache=${TF_WEB_SOURCES}/apt/cache" -q)

# Sets <var> to the unpacked source tree of Debian's source package `package` (Debian's patches applied).
function(tf_debian_source var package)
  set(_dir "${TF_WEB_SOURCES}/${package}")
  if(NOT EXISTS "${_dir}/.unpacked")
    _tf_apt_prepare()
    file(REMOVE_RECURSE "${_dir}")
    file(MAKE_DIRECTORY "${_dir}/download")
    message(STATUS "Fetching Debian's source package ${package}")
    execute_process(COMMAND apt-get ${TF_APT_OPTIONS} source --download-only ${package}
                    WORKING_DIRECTORY "${_dir}/download" RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
    file(GLOB _dsc "${_dir}/download/*.dsc")
    if(NOT _rc EQUAL 0 OR NOT _dsc)
      message(FATAL_ERROR "apt-get source ${package} failed:\n${_err}")
    endif()
    # apt has checked every file against the archive's signed index; dpkg-source only unpacks and patches.
    execute_process(COMMAND dpkg-source --no-check -x ${_dsc} "${_dir}/src"
                    RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "dpkg-source could not unpack ${_dsc}:\n${_err}")
    endif()
    file(TOUCH "${_dir}/.unpacked")
  endif()
  set(${var} "${_dir}/src" PARENT_SCOPE)
endfunction()

# --- header-only libraries from the system ---------------------------------------------------------------
set(_hdr "${CMAKE_BINARY_DIR}/_system_headers")
file(MAKE_DIRECTORY "${_hdr}")
foreach(_d glm nlohmann fmt spdlog date CLI stb)
  if(NOT EXISTS "/usr/include/${_d}")
    message(FATAL_ERROR "/usr/include/${_d} is missing: run scripts/setup (the native build's packages)")
  endif()
  file(CREATE_LINK "/usr/include/${_d}" "${_hdr}/${_d}" SYMBOLIC)
endforeach()

function(_tf_headers target)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE "${_hdr}")
  if(ARGN)
    target_compile_definitions(${target} INTERFACE ${ARGN})
  endif()
endfunction()
_tf_headers(glm::glm)
_tf_headers(nlohmann_json::nlohmann_json)
_tf_headers(CLI11::CLI11)
# No compiled fmt or spdlog for wasm: both in their header-only form (Debian's spdlog uses the external fmt).
_tf_headers(fmt::fmt FMT_HEADER_ONLY=1)
_tf_headers(spdlog::spdlog SPDLOG_HEADER_ONLY=1 SPDLOG_FMT_EXTERNAL=1 FMT_HEADER_ONLY=1)
add_library(Threads::Threads INTERFACE IMPORTED GLOBAL)  # one thread in a page

# stb's implementations, from the same headers the native build's libstb was made of.
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/_stb/stb.c" CONTENT
     "#define STB_IMAGE_IMPLEMENTATION\n#include <stb/stb_image.h>\n#define STB_IMAGE_WRITE_IMPLEMENTATION\n#include <stb/stb_image_write.h>\n")
enable_language(C)
add_library(stb STATIC "${CMAKE_BINARY_DIR}/_stb/stb.c")
target_include_directories(stb SYSTEM PUBLIC "${_hdr}")
target_compile_options(stb PRIVATE -w)

# --- Bullet: its three one-file builds of the parts we use ----------------------------------------------
tf_debian_source(_bullet bullet)
add_library(tf_web_bullet STATIC "${_bullet}/src/btLinearMathAll.cpp" "${_bullet}/src/btBulletCollisionAll.cpp"
            "${_bullet}/src/btBulletDynamicsAll.cpp")
target_include_directories(tf_web_bullet PRIVATE "${_bullet}/src")
target_compile_options(tf_web_bullet PRIVATE -w)
set(BULLET_INCLUDE_DIRS "${_bullet}/src")
set(BULLET_LIBRARIES tf_web_bullet)

# --- Recast/Detour ------------------------------------------------------------------------------------------
tf_debian_source(_recast recastnavigation)
foreach(_lib Recast Detour DetourCrowd)
  file(GLOB _s "${_recast}/${_lib}/Source/*.cpp")
  add_library(tf_web_${_lib} STATIC ${_s})
  target_include_directories(tf_web_${_lib} PRIVATE "${_recast}/Recast/Include" "${_recast}/Detour/Include"
                             "${_recast}/DetourCrowd/Include")
  target_compile_options(tf_web_${_lib} PRIVATE -w)
  add_library(RecastNavigation::${_lib} INTERFACE IMPORTED GLOBAL)
  target_link_libraries(RecastNavigation::${_lib} INTERFACE tf_web_${_lib})
  target_include_directories(RecastNavigation::${_lib} SYSTEM INTERFACE "${_recast}/${_lib}/Include")
endforeach()
target_link_libraries(RecastNavigation::DetourCrowd INTERFACE RecastNavigation::Detour)

# --- SQLite: the one-file build made from Debian's source tree by its own tools (native, needs tclsh) -----
tf_debian_source(_sqlite sqlite3)
set(_amalg "${TF_WEB_SOURCES}/sqlite3/amalgamation")
if(NOT EXISTS "${_amalg}/sqlite3.c")
  message(STATUS "Making SQLite's one-file source")
  file(MAKE_DIRECTORY "${_amalg}")
  # The host's compiler builds SQLite's generator tools; emcc must not be the one.
  execute_process(COMMAND env -u CC -u CXX CC=cc "${_sqlite}/configure" --disable-tcl
                  WORKING_DIRECTORY "${_amalg}" RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
  if(_rc EQUAL 0)
    execute_process(COMMAND make sqlite3.c WORKING_DIRECTORY "${_amalg}" RESULT_VARIABLE _rc OUTPUT_QUIET
                    ERROR_VARIABLE _err)
  endif()
  if(NOT _rc EQUAL 0 OR NOT EXISTS "${_amalg}/sqlite3.c")
    message(FATAL_ERROR "could not make sqlite3.c from Debian's sources (is tclsh installed? scripts/setup-web):\n${_err}")
  endif()
endif()
add_library(tf_web_sqlite STATIC "${_amalg}/sqlite3.c")
target_include_directories(tf_web_sqlite SYSTEM PUBLIC "${_amalg}")
# One thread, no extensions to load; exclusive locking keeps the write-ahead log's index in the heap, since a
# page has no shared memory between processes to put it in.
target_compile_definitions(tf_web_sqlite PRIVATE SQLITE_THREADSAFE=0 SQLITE_OMIT_LOAD_EXTENSION
                           SQLITE_DEFAULT_LOCKING_MODE=1 SQLITE_DQS=0)
target_compile_options(tf_web_sqlite PRIVATE -w)
add_library(SQLite::SQLite3 ALIAS tf_web_sqlite)

# --- Dear ImGui with its OpenGL ES 3 backend (WebGL 2) ---------------------------------------------------------
tf_debian_source(_imgui imgui)
add_library(tf_web_imgui STATIC "${_imgui}/imgui.cpp" "${_imgui}/imgui_draw.cpp" "${_imgui}/imgui_tables.cpp"
            "${_imgui}/imgui_widgets.cpp" "${_imgui}/backends/imgui_impl_opengl3.cpp")
target_include_directories(tf_web_imgui SYSTEM PUBLIC "${_imgui}")
target_compile_definitions(tf_web_imgui PUBLIC IMGUI_IMPL_OPENGL_ES3)
target_compile_options(tf_web_imgui PRIVATE -w)
