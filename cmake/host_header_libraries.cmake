# For a cross build: the header-only libraries (JSON, UTF-8, command line) come from the build
# machine's Debian packages. Their own CMake packages add -isystem /usr/include, which would mix
# glibc's headers into a Windows build, so the build gets a folder holding links to only these
# headers and defines the targets itself.
set(_vorantis_host_headers "${PROJECT_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${_vorantis_host_headers}")
foreach(_entry nlohmann:nlohmann CLI:CLI utf8cpp/utf8.h:utf8.h utf8cpp/utf8:utf8)
    string(REPLACE ":" ";" _pair "${_entry}")
    list(GET _pair 0 _from)
    list(GET _pair 1 _to)
    if(NOT EXISTS "/usr/include/${_from}")
        message(FATAL_ERROR "/usr/include/${_from} not found: scripts/setup-debian.sh installs it")
    endif()
    file(CREATE_LINK "/usr/include/${_from}" "${_vorantis_host_headers}/${_to}" SYMBOLIC)
endforeach()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
add_library(utf8cpp INTERFACE IMPORTED)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
foreach(_target nlohmann_json::nlohmann_json utf8cpp CLI11::CLI11)
    set_target_properties(${_target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_vorantis_host_headers}")
endforeach()
