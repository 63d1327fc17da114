# Libraries the command-line host and its tests link, by the same target
# names on both builds: CLI11::CLI11, nlohmann_json::nlohmann_json and
# qv_sndfile (libsndfile); on Linux also qv_pictures (cairo, fontconfig and
# FFTW, which the win32 build has none of).
#
# Linux takes Debian's packages. The win32 tree takes the header-only ones
# from the build machine's /usr/include and builds libsndfile, with the
# Ogg, Vorbis, FLAC and Opus libraries its FLAC and Ogg formats need, from
# Debian's source packages (scripts/debian-source.sh) for this toolchain:
# static, into ${CMAKE_BINARY_DIR}/third-party, once per build tree.
if(NOT WIN32)
  find_package(CLI11 CONFIG REQUIRED)
  find_package(nlohmann_json CONFIG REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QV_SNDFILE REQUIRED IMPORTED_TARGET GLOBAL sndfile)
  pkg_check_modules(QV_PICTURES REQUIRED IMPORTED_TARGET GLOBAL cairo fontconfig fftw3f)
  add_library(qv_sndfile INTERFACE)
  target_link_libraries(qv_sndfile INTERFACE PkgConfig::QV_SNDFILE)
  add_library(qv_pictures INTERFACE)
  target_link_libraries(qv_pictures INTERFACE PkgConfig::QV_PICTURES)
  return()
endif()

# Only their own folders go on the cross compiler's include path, as system
# headers so that their warnings cannot fail our build.
find_path(QV_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(QV_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(qv_staged ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${qv_staged})
file(CREATE_LINK ${QV_CLI11_DIR}/CLI ${qv_staged}/CLI SYMBOLIC)
file(CREATE_LINK ${QV_JSON_DIR}/nlohmann ${qv_staged}/nlohmann SYMBOLIC)
foreach(qv_target CLI11::CLI11 nlohmann_json::nlohmann_json)
  add_library(${qv_target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${qv_target} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${qv_staged}
    INTERFACE_INCLUDE_DIRECTORIES ${qv_staged})
endforeach()

include(ExternalProject)
set(qv_third_party ${CMAKE_BINARY_DIR}/third-party)
set(qv_prefix ${qv_third_party}/install)
set(qv_packages libogg libvorbis flac opus libsndfile)
ExternalProject_Add(qv_debian_sources
  PREFIX ${qv_third_party}/fetch
  DOWNLOAD_COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/debian-source.sh ${qv_third_party}/src ${qv_packages}
  CONFIGURE_COMMAND ""
  BUILD_COMMAND ""
  INSTALL_COMMAND "")

# The product's code generation (SSE2 maths, never fast-math), so that a
# sample converts to the same bits as in the Linux build.
set(qv_flags "-O2 -msse2 -mfpmath=sse")
set(qv_jobs $ENV{CMAKE_BUILD_PARALLEL_LEVEL})
if(NOT qv_jobs)
  cmake_host_system_information(RESULT qv_jobs QUERY NUMBER_OF_LOGICAL_CORES)
endif()
# pkg-config sees only what was built here, never the build machine's libraries.
set(qv_env ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${qv_prefix}/lib/pkgconfig --unset=PKG_CONFIG_PATH)

# qv_third_party_cmake(<package> LIBRARIES <names...> [DEPENDS <steps...>]
#                      [C_FLAGS <flags>] [OPTIONS <-D...>])
function(qv_third_party_cmake package)
  cmake_parse_arguments(T "" "C_FLAGS" "LIBRARIES;DEPENDS;OPTIONS" ${ARGN})
  set(libraries "")
  foreach(library ${T_LIBRARIES})
    list(APPEND libraries ${qv_prefix}/lib/lib${library}.a)
  endforeach()
  ExternalProject_Add(qv_${package}
    PREFIX ${qv_third_party}/build/${package}
    SOURCE_DIR ${qv_third_party}/src/${package}
    DOWNLOAD_COMMAND ""
    DEPENDS qv_debian_sources ${T_DEPENDS}
    CONFIGURE_COMMAND ${qv_env} ${CMAKE_COMMAND} -G ${CMAKE_GENERATOR} -S <SOURCE_DIR> -B <BINARY_DIR>
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
      "-DCMAKE_C_FLAGS=${qv_flags} ${T_C_FLAGS}" -DBUILD_SHARED_LIBS=OFF
      -DCMAKE_INSTALL_PREFIX=${qv_prefix} -DCMAKE_INSTALL_LIBDIR=lib
      -DCMAKE_PREFIX_PATH=${qv_prefix} -DCMAKE_FIND_ROOT_PATH=${qv_prefix}
      ${T_OPTIONS}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${qv_jobs}
    INSTALL_COMMAND ${CMAKE_COMMAND} --install <BINARY_DIR>
    BUILD_BYPRODUCTS ${libraries}
    LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)
endfunction()

qv_third_party_cmake(libogg LIBRARIES ogg
  OPTIONS -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF)
qv_third_party_cmake(libvorbis LIBRARIES vorbis vorbisenc DEPENDS qv_libogg)
qv_third_party_cmake(flac LIBRARIES FLAC DEPENDS qv_libogg
  OPTIONS -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF
    -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF)
# Opus's release ships no complete CMake build; its autotools build it is.
ExternalProject_Add(qv_opus
  PREFIX ${qv_third_party}/build/opus
  SOURCE_DIR ${qv_third_party}/src/opus
  DOWNLOAD_COMMAND ""
  DEPENDS qv_debian_sources
  CONFIGURE_COMMAND ${qv_env} <SOURCE_DIR>/configure --host=i686-w64-mingw32 --prefix=${qv_prefix}
    --disable-shared --enable-static --disable-doc --disable-extra-programs
    CC=${CMAKE_C_COMPILER} CFLAGS=${qv_flags}
  BUILD_COMMAND make -j${qv_jobs}
  INSTALL_COMMAND make install
  BUILD_BYPRODUCTS ${qv_prefix}/lib/libopus.a
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)
# FLAC's headers declare its functions for a DLL unless told the library is static.
qv_third_party_cmake(libsndfile LIBRARIES sndfile DEPENDS qv_libvorbis qv_flac qv_opus C_FLAGS -DFLAC__NO_DLL
  OPTIONS -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DENABLE_CPACK=OFF
    -DENABLE_MPEG=OFF -DINSTALL_PKGCONFIG_MODULE=OFF)

add_library(qv_sndfile INTERFACE)
target_include_directories(qv_sndfile SYSTEM INTERFACE ${qv_prefix}/include)
# In link order; FLAC is built with the stack protector, whose runtime is libssp.
target_link_libraries(qv_sndfile INTERFACE
  ${qv_prefix}/lib/libsndfile.a ${qv_prefix}/lib/libFLAC.a ${qv_prefix}/lib/libvorbisenc.a
  ${qv_prefix}/lib/libvorbis.a ${qv_prefix}/lib/libopus.a ${qv_prefix}/lib/libogg.a ssp)
add_dependencies(qv_sndfile qv_libsndfile)
