# Debian ships Recast/Detour without CMake package files; this gives imported targets
# RecastNavigation::Recast, ::Detour and ::DetourCrowd.
find_path(RecastNavigation_INCLUDE_DIR NAMES DetourNavMesh.h PATH_SUFFIXES recastnavigation)
find_library(RecastNavigation_Recast_LIBRARY NAMES Recast)
find_library(RecastNavigation_Detour_LIBRARY NAMES Detour)
find_library(RecastNavigation_DetourCrowd_LIBRARY NAMES DetourCrowd)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(RecastNavigation
  REQUIRED_VARS RecastNavigation_INCLUDE_DIR RecastNavigation_Recast_LIBRARY
                RecastNavigation_Detour_LIBRARY RecastNavigation_DetourCrowd_LIBRARY)

if(RecastNavigation_FOUND)
  foreach(_lib Recast Detour DetourCrowd)
    if(NOT TARGET RecastNavigation::${_lib})
      add_library(RecastNavigation::${_lib} UNKNOWN IMPORTED)
      set_target_properties(RecastNavigation::${_lib} PROPERTIES
        IMPORTED_LOCATION "${RecastNavigation_${_lib}_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${RecastNavigation_INCLUDE_DIR}")
    endif()
  endforeach()
  target_link_libraries(RecastNavigation::DetourCrowd INTERFACE RecastNavigation::Detour)
endif()
mark_as_advanced(RecastNavigation_INCLUDE_DIR RecastNavigation_Recast_LIBRARY
                 RecastNavigation_Detour_LIBRARY RecastNavigation_DetourCrowd_LIBRARY)
